/*
 * Wraps QApplication so an exception thrown while an event is delivered shows an error box instead
 * of ending the program, and names the settings file after the program.
 */
#include "Application.h"

#include "Dialogs.h"

#include <QFileInfo>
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
    const QFileInfo program(applicationFilePath());
    // Example: /opt/x/mcuflash gives /opt/x/mcuflash.ini.
    return program.absolutePath() + QLatin1Char('/') + program.completeBaseName() + QStringLiteral(".ini");
}
