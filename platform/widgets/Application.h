// The application object of the programs. An exception that reaches the event loop is shown
// in a message box with its text, and the program goes on, as the Windows tools did; an
// exception of an unknown type is shown with an empty text. Qt's own texts (file dialogs,
// standard buttons) are in Chinese like the programs' own.
#pragma once

#include <QApplication>

class Application : public QApplication {
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The settings file of the running program: its path with the extension ".ini", or the same
    // name in the user's configuration folder for an installed program (see SettingsFile.h).
    static QString settingsPath();
    // The same before the application object exists, where the system tells the program's path
    // (as Qt finds it); empty where it does not.
    static QString settingsPathBeforeStart();

    // Loads Qt's own Chinese translations (from Qt's translations package) into app; false when
    // they are not installed, and Qt's texts then stay English.
    static bool installQtTranslations(QCoreApplication &app);
};
