// The pop-up menu's "机器升级": the scanner's firmware is upgraded with mcuflash, which needs the
// serial port to itself. So this program closes its port first, tells the user what happens, and
// then starts mcuflash with the port's device, which mcuflash lists and chooses when it opens.
#include "KVXDlg.h"

#include "ComPorts.h"
#include "Dialogs.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStackedWidget>

namespace {

QString DefaultUpgradeTool()
{
    const QDir here(QCoreApplication::applicationDirPath());
    const QString beside = here.filePath(QStringLiteral("mcuflash"));
    const QString buildTree = here.filePath(QStringLiteral("../mcuflash/mcuflash"));
    return QFileInfo(beside).isExecutable() || !QFileInfo(buildTree).isExecutable() ? beside
                                                                                     : QDir::cleanPath(buildTree);
}

} // namespace

void TfrmKVX::mniUpgradeClick()
{
    if (upgradeToolPath.isEmpty())
        upgradeToolPath = DefaultUpgradeTool();
    const QFileInfo tool(upgradeToolPath);
    if (!tool.isFile() || !tool.isExecutable()) {
        Dialogs::current().messageBox(QStringLiteral("未找到升级程序 mcuflash（应安装在本程序旁边）：\n%1")
                                          .arg(QDir::toNativeSeparators(upgradeToolPath)),
                                      windowTitle(), MsgIcon::Error);
        return;
    }
    const int com = portNumber;
    const QString device = com > 0 ? comports::devicePath(com, IniFile(settingsPath())) : QString();
    const bool wasOpen = port != nullptr;
    if (wasOpen)
        btnComConnectClick(); // closes the port as the connect button does, pages included
    // Told before mcuflash's window comes up and covers this one.
    QString text = wasOpen ? QStringLiteral("已关闭本程序的串口 COM%1。\n").arg(com) : QString();
    text += device.isEmpty() ? QStringLiteral("按“确定”后启动升级程序 mcuflash，请在其中选择扫描仪所接的串口。")
                             : QStringLiteral("按“确定”后启动升级程序 mcuflash，其中已选好串口 %1（即本程序的 COM%2）。")
                                   .arg(device)
                                   .arg(com);
    text += QStringLiteral("\n升级完成并关闭 mcuflash 后，再在本程序中打开串口。");
    Dialogs::current().messageBox(text, windowTitle(), MsgIcon::Information);
    const QStringList arguments = device.isEmpty() ? QStringList() : QStringList{device};
    if (!QProcess::startDetached(tool.absoluteFilePath(), arguments)) {
        Dialogs::current().messageBox(QStringLiteral("无法启动升级程序 mcuflash：\n%1")
                                          .arg(QDir::toNativeSeparators(tool.absoluteFilePath())),
                                      windowTitle(), MsgIcon::Error);
        return;
    }
}
