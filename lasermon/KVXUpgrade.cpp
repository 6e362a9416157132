// The pop-up menu's "机器升级": the scanner's firmware is upgraded with mcuflash, which needs the
// serial port to itself. So this program closes its port first, starts mcuflash and tells the
// user which port to pick there (mcuflash names ports by their device).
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
    if (!QProcess::startDetached(tool.absoluteFilePath(), {})) {
        Dialogs::current().messageBox(QStringLiteral("无法启动升级程序 mcuflash：\n%1")
                                          .arg(QDir::toNativeSeparators(tool.absoluteFilePath())),
                                      windowTitle(), MsgIcon::Error);
        return;
    }
    QString text = wasOpen ? QStringLiteral("已关闭本程序的串口 COM%1，并启动升级程序 mcuflash。\n").arg(com)
                           : QStringLiteral("已启动升级程序 mcuflash。\n");
    text += device.isEmpty() ? QStringLiteral("请在 mcuflash 中选择扫描仪所接的串口。")
                             : QStringLiteral("请在 mcuflash 中选择串口 %1（即本程序的 COM%2）。").arg(device).arg(com);
    text += QStringLiteral("\n升级完成并关闭 mcuflash 后，再在本程序中打开串口。");
    Dialogs::current().messageBox(text, windowTitle(), MsgIcon::Information);
}
