/*
 * Builds the programs' QApplication. The constructor installs Qt's Chinese texts. notify turns an
 * exception from any event handler into an error box shown through the current Dialogs. The
 * settings paths pass the program's own path to settingsfile::locate: through Qt once the
 * application exists, or through the /proc/self/exe link before that.
 */
#include "Application.h"

#include "Dialogs.h"
#include "SettingsFile.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    installQtTranslations(*this);
}

bool Application::installQtTranslations(QCoreApplication &app)
{
    // qt_zh_CN loads qtbase's texts and those of the other Qt modules that have them.
    auto *translator = new QTranslator(&app);
    // The translator is a child of app, so one that fails to load is deleted at once rather than
    // kept until app ends.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        Dialogs::current().messageBox(QString::fromLocal8Bit(e.what()), applicationName(), MsgIcon::Error);
    } catch (...) {
        Dialogs::current().messageBox(QString(), applicationName(), MsgIcon::Error);
    }
    // Reached only after an exception: the event counts as unhandled and the loop goes on with the
    // next one.
    return false;
}

QString Application::settingsPath()
{
    return settingsfile::locate(applicationFilePath());
}

QString Application::settingsPathBeforeStart()
{
    const QFileInfo program(QStringLiteral("/proc/self/exe"));
    // canonicalFilePath follows the link to the running executable; where the link is missing the
    // path is empty.
    return program.isSymLink() ? settingsfile::locate(program.canonicalFilePath()) : QString();
}
