#include "Application.h"

#include "Dialogs.h"
#include "SettingsFile.h"

#include <exception>

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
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
    return false;
}

QString Application::settingsPath()
{
    return settingsfile::locate(applicationFilePath());
}
