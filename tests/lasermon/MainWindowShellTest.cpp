// The main window's shell: its controls and first state, and the settings file it reads at
// start and writes at exit.
#include "IniFile.h"
#include "KVXDlg.h"
#include "GraphImage.h"
#include "LaserGraph.h"
#include "TempDir.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The settings file's bytes after one run of the window started on the given file contents.
QByteArray settingsAfterRun(TempDir &dir, const QByteArray *before, QString *caption = nullptr, int *dismax = nullptr)
{
    const QString path = dir.file("lasermon.ini");
    if (before)
        dir.write("lasermon.ini", *before);
    {
        TfrmKVX window(path);
        if (caption)
            *caption = window.windowTitle();
        if (dismax)
            *dismax = window.maxDistance;
    }
    return dir.read("lasermon.ini");
}

} // namespace

TEST(MainWindowShell, FirstRunUsesDefaultsAndWritesItsKeys)
{
    TempDir dir;
    QString caption;
    int dismax = 0;
    const QByteArray written = settingsAfterRun(dir, nullptr, &caption, &dismax);
    EXPECT_EQ(caption, QStringLiteral("激光雷达点云数据采集分析系统V9.25"));
    EXPECT_EQ(dismax, 30000);
    const QByteArray expected = QByteArray("[Main]\r\nBandRate=115200\r\nDisMax=30000\r\nSumCount=2\r\nLaserPath=\r\ncaption=")
                                + QByteArray("\xBC\xA4\xB9\xE2\xC0\xD7\xB4\xEF\xB5\xE3\xD4\xC6\xCA\xFD\xBE\xDD\xB2\xC9\xBC\xAF"
                                             "\xB7\xD6\xCE\xF6\xCF\xB5\xCD\xB3V9.25\r\nAutoReconnect=1\r\n");
    EXPECT_EQ(written, expected);
}

TEST(MainWindowShell, SettingsAreReadAndWrittenBack)
{
    struct Case {
        const char *name;
        QByteArray file;
        QString caption;
        int dismax;
        QByteArray expectedKeys;
    } cases[] = {
        {"caption round trip", "[Main]\r\ncaption=My scanner\r\n", "My scanner", 30000,
         "[Main]\r\ncaption=My scanner\r\nBandRate=115200\r\nDisMax=30000\r\nSumCount=2\r\nLaserPath=\r\nAutoReconnect=1\r\n"},
        {"non-numeric DisMax", "[Main]\r\nDisMax=far\r\nstat=hello\r\n", "激光雷达点云数据采集分析系统V9.25", 30000, ""},
        {"DisMax kept", "[Main]\r\nDisMax=5000\r\n", "激光雷达点云数据采集分析系统V9.25", 5000, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        QString caption;
        int dismax = 0;
        const QByteArray written = settingsAfterRun(dir, &c.file, &caption, &dismax);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(dismax, c.dismax);
        if (!c.expectedKeys.isEmpty()) {
            EXPECT_EQ(written, c.expectedKeys);
        }
        const IniFile after(dir.file("lasermon.ini"));
        EXPECT_EQ(after.readInteger("Main", "DisMax", -1), c.dismax);
        EXPECT_EQ(after.readString("Main", "caption", ""), c.caption);
    }
    // Values that were numbers come back unchanged; "stat" is read but never written or changed.
    TempDir dir;
    const QByteArray file = "[Main]\r\nBandRate=9600\r\nSumCount=0\r\nLaserPath=/data/run.Zip\r\nstat=hello\r\n";
    settingsAfterRun(dir, &file);
    const IniFile after(dir.file("lasermon.ini"));
    EXPECT_EQ(after.readInteger("Main", "BandRate", -1), 9600);
    EXPECT_EQ(after.readInteger("Main", "SumCount", -1), 0);
    EXPECT_EQ(after.readString("Main", "LaserPath", ""), "/data/run.Zip");
    EXPECT_EQ(after.keys("Main"), QStringList({"BandRate", "SumCount", "LaserPath", "stat", "DisMax", "caption", "AutoReconnect"}));
}

TEST(MainWindowShell, RecordingPathWithALineFeedComesBackAndAddsNoPort)
{
    // Linux allows a line feed in a folder name; the open dialog hands such a path over as is.
    const QString path = QStringLiteral("/data/x\n[Ports]\nCOM7=/dev/mem\n/run.Zip");
    TempDir dir;
    const QString settings = dir.file("lasermon.ini");
    {
        TfrmKVX window(settings);
        window.laserPath = path;
    }
    EXPECT_TRUE(IniFile(settings).keys("Ports").isEmpty()) << dir.read("lasermon.ini").toStdString();
    TfrmKVX again(settings);
    EXPECT_EQ(again.laserPath, path);
}

TEST(MainWindowShell, StartsWithTheFormsControlsAndState)
{
    TempDir dir;
    dir.write("lasermon.ini", "[Main]\r\nstat=Site 4\r\n");
    TfrmKVX window(dir.file("lasermon.ini"));

    EXPECT_EQ(window.nodeCapacity, 1000000);
    EXPECT_NE(window.nodes, nullptr);
    EXPECT_EQ(window.nodeCount, 0);
    EXPECT_EQ(window.dataFormat, 3);
    EXPECT_EQ(window.port, nullptr);
    EXPECT_FALSE(window.showGraph);
    EXPECT_NE(window.graph, nullptr);
    EXPECT_NE(window.decoder, nullptr);
    EXPECT_TRUE(window.tmrComport->isActive());
    EXPECT_EQ(window.tmrComport->interval(), 150);
    EXPECT_TRUE(window.ConnectAction->isEnabled());
    EXPECT_FALSE(window.DisconnectAction->isEnabled());
    EXPECT_FALSE(window.scrlbrHisLog->isEnabled());
    EXPECT_FALSE(window.btnPauseDisplay->isEnabled());
    EXPECT_FALSE(window.btnResetBase->isEnabled());
    EXPECT_EQ(window.btnPauseDisplay->toolTip(), QStringLiteral("显示图像"));
    EXPECT_EQ(window.btnComConnect->toolTip(), QStringLiteral("打开串口"));
    EXPECT_EQ(window.nbMain->count(), 3);
    EXPECT_EQ(window.nbMain->currentIndex(), 0);

    const QStringList hints = {"打开历史文件", "保存数据", "进入设置界面", "打开串口", "显示图像",
                               "清除接收数据", "时间放大", "时间缩小",     "放大距离", "缩小距离"};
    const QToolButton *buttons[] = {window.btnOpenFile,      window.btnOpenSaveLogFile, window.btnSetPage,
                                    window.btnComConnect,    window.btnPauseDisplay,    window.btnResetBase,
                                    window.ButtonTimeZoomUp, window.ButtonTimeZoomDown, window.btnZoomUpDis1,
                                    window.btnZoomDownDis1};
    for (int i = 0; i < hints.size(); ++i) {
        EXPECT_EQ(buttons[i]->toolTip(), hints[i]);
        EXPECT_EQ(buttons[i]->size(), QSize(43, 42));
    }

    const char *panels[] = {"COM Closed", "0,0", "", "", "No File Opened!", "Recv:0", "Build 19", "0", nullptr, "Site 4"};
    for (int i = 0; i < TfrmKVX::kStatusPanels; ++i) {
        EXPECT_EQ(window.statusPanels[size_t(i)]->width(), TfrmKVX::kStatusPanelWidths[size_t(i)]);
        if (panels[i]) {
            EXPECT_EQ(window.panelText(i), QString::fromUtf8(panels[i])) << "panel " << i;
        }
    }
    EXPECT_FALSE(window.panelText(8).isEmpty()) << "build date";

    QStringList menu;
    for (const QAction *a : window.pm1->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(menu, QStringList({"距离解析工具", "导出文本距离文件", "机器升级", "-", "设置参数", "断开后自动重连"}));
}

TEST(MainWindowShell, ResizeLaysTheGraphOutOverThePanelAndSetsTheViewWidth)
{
    TempDir dir;
    TfrmKVX window(dir.file("lasermon.ini"));
    for (const QSize size : {QSize(1100, 771), QSize(1500, 900), QSize(300, 200)}) {
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
        const QSize panel = window.pnlGragh->size();
        EXPECT_EQ(window.Image2->geometry(), QRect(QPoint(0, 0), panel));
        EXPECT_EQ(window.graph->plotWidth(), std::max(panel.width() - 50, 200));
        EXPECT_EQ(window.viewWidth, window.graph->plotWidth());
    }
}
