// The main window's shell: its controls and first state, and the settings file it reads at
// start and writes at exit.
#include "IniFile.h"
#include "KVXDlg.h"
#include "GraphImage.h"
#include "LaserGraph.h"
#include "TempDir.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The settings file's bytes after one run of the window started on the given file contents.
QByteArray settingsAfterRun(TempDir &dir, const QByteArray *before, QString *caption = nullptr, int *dismax = nullptr)
{
    const QString path = dir.file("lasermon.ini");
    if (before)
        dir.write("lasermon.ini", *before);
    {
        // The inner scope destroys the window before the file is read back, because the settings
        // are written only as the window goes away; reading inside the scope would return just
        // what was there before.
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
    // The Main section is compared byte for byte, with its CRLF line ends and the caption exactly
    // as stored, so any change in key order, line ending or the caption's bytes fails here.
    const QByteArray expected = QByteArray("[Main]\r\nBandRate=115200\r\nDisMax=30000\r\nSumCount=2\r\nLaserPath=\r\ncaption=")
                                + QByteArray("\xBC\xA4\xB9\xE2\xC0\xD7\xB4\xEF\xB5\xE3\xD4\xC6\xCA\xFD\xBE\xDD\xB2\xC9\xBC\xAF"
                                             "\xB7\xD6\xCE\xF6\xCF\xB5\xCD\xB3V9.25\r\nAutoReconnect=1\r\n");
    // Section "Main" as the original program writes it; what the user last looked at and
    // connected to follows in a section of its own.
    EXPECT_EQ(written.left(expected.size()), expected);
    // A blank line, then the View section: zoom and port default to 0, the distance scale to 1.
    EXPECT_EQ(written.mid(expected.size()), "\r\n[View]\r\nTimeZoom=0\r\nTimeZoomByUser=0\r\nDistScale=1\r\nComPort=0\r\n");
}

// The settings written at exit into a folder that has gone: the failure is told on standard
// error with the file's path, not passed over.
TEST(MainWindowShell, SettingsThatCannotBeSavedAtExitAreTold)
{
    // Static because QtMessageHandler is a plain function pointer: only a lambda without captures
    // converts to it, so the list cannot be a captured local.
    static QStringList warnings;
    warnings.clear();
    TempDir dir;
    // The folder exists while the window is built, so start-up sees a usable path; it is removed
    // before the window is destroyed, so only the write at exit can fail.
    ASSERT_TRUE(QDir().mkpath(dir.file("gone")));
    const QString path = dir.file("gone/lasermon.ini");
    auto window = std::make_unique<TfrmKVX>(path);
    ASSERT_TRUE(QDir(dir.file("gone")).removeRecursively());
    // The handler is installed only around the destruction, so warnings from construction or
    // earlier tests are not counted, and the previous handler is restored right after.
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg)
            warnings << text;
    });
    // Destroying the window is what writes the settings, so the warning must come from here.
    window.reset();
    qInstallMessageHandler(before);
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    // The expected path uses native separators, so the check holds on Windows and on Linux.
    EXPECT_EQ(warnings[0], QStringLiteral("lasermon: the settings could not be saved to ") + QDir::toNativeSeparators(path));
}

TEST(MainWindowShell, SettingsAreReadAndWrittenBack)
{
    struct Case {
        const char *name;
        QByteArray file;
        QString caption;
        int dismax;
        // The start of the written file: a key already in the file keeps its place and the missing
        // keys follow, as caption leading the round-trip case shows; empty skips this byte check.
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
            EXPECT_EQ(written.left(c.expectedKeys.size()), c.expectedKeys);
        }
        const IniFile after(dir.file("lasermon.ini"));
        // DisMax is checked as written as well as read: "far" does not parse and comes back as the
        // default 30000, while 5000 is kept.
        EXPECT_EQ(after.readInteger("Main", "DisMax", -1), c.dismax);
        EXPECT_EQ(after.readString("Main", "caption", ""), c.caption);
    }
    // Values that were numbers come back unchanged; "stat" is read but never written or changed.
    TempDir dir;
    // A second run covers keys the cases leave out, including a zero SumCount and a path value.
    const QByteArray file = "[Main]\r\nBandRate=9600\r\nSumCount=0\r\nLaserPath=/data/run.Zip\r\nstat=hello\r\n";
    settingsAfterRun(dir, &file);
    const IniFile after(dir.file("lasermon.ini"));
    EXPECT_EQ(after.readInteger("Main", "BandRate", -1), 9600);
    EXPECT_EQ(after.readInteger("Main", "SumCount", -1), 0);
    EXPECT_EQ(after.readString("Main", "LaserPath", ""), "/data/run.Zip");
    // Keys already in the file keep their order, stat among them, and the keys the window adds
    // follow in the order it writes them.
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
        // Set before the window is destroyed, so this becomes the LaserPath written at exit.
        window.laserPath = path;
    }
    // The line feeds must not split the value into lines of its own: otherwise the text after them
    // would read as a Ports section with a COM7 key.
    EXPECT_TRUE(IniFile(settings).keys("Ports").isEmpty()) << dir.read("lasermon.ini").toStdString();
    TfrmKVX again(settings);
    // Reading back has to restore the line feeds, so the path survives a full round trip.
    EXPECT_EQ(again.laserPath, path);
}

TEST(MainWindowShell, StartsWhereTheLastRunLeftTheViewAndThePort)
{
    struct Case {
        const char *name;
        QByteArray view;
        int timeZoom;
        float distScale;
        int port;
        // Zoom-in is off at -6 and zoom-out at 10, the two ends these cases reach; 99 is clamped
        // to 10, while a negative or too large scale, port 100 and text fall back to defaults.
        bool zoomInEnabled, zoomOutEnabled;
    } cases[] = {
        {"remembered", "[View]\r\nTimeZoom=3\r\nDistScale=0.25\r\nComPort=7\r\n", 3, 0.25f, 7, true, true},
        {"most magnified", "[View]\r\nTimeZoom=-6\r\n", -6, 1.0f, 0, false, true},
        {"out of range", "[View]\r\nTimeZoom=99\r\nDistScale=-2\r\nComPort=100\r\n", 10, 1.0f, 0, true, false},
        {"beyond the scale's bounds", "[View]\r\nDistScale=50\r\n", 0, TLaserGraph::kMaxDistScaleSet, 0, true, true},
        {"not numbers", "[View]\r\nTimeZoom=x\r\nDistScale=wide\r\nComPort=COM3\r\n", 0, 1.0f, 0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("lasermon.ini", c.view);
        {
            TfrmKVX window(dir.file("lasermon.ini"));
            EXPECT_EQ(window.graph->timeZoom(), c.timeZoom);
            // The view width follows the number of nodes the graph shows at the restored zoom.
            EXPECT_EQ(window.viewWidth, window.graph->GetViewNodes());
            EXPECT_FLOAT_EQ(window.graph->distScale(0), c.distScale);
            EXPECT_EQ(window.portNumber, c.port);
            EXPECT_EQ(window.panelText(1), QStringLiteral("%1,0").arg(c.timeZoom));
            EXPECT_EQ(window.ButtonTimeZoomUp->isEnabled(), c.zoomInEnabled);
            EXPECT_EQ(window.ButtonTimeZoomDown->isEnabled(), c.zoomOutEnabled);
            // One zoom-in and one scale-down before exit, so what is written differs from what was
            // read: "remembered" writes TimeZoom 2 and DistScale 0.225, and -6 stays -6 because
            // max(-7, -6) is -6.
            window.ButtonTimeZoomUpClick();
            window.btnZoomDownDis1Click();
        }
        const IniFile after(dir.file("lasermon.ini"));
        EXPECT_EQ(after.readInteger("View", "TimeZoom", 99), std::max(c.timeZoom - 1, -6));
        EXPECT_FLOAT_EQ(after.readString("View", "DistScale", "").toFloat(), c.distScale * 0.9f);
        EXPECT_EQ(after.readInteger("View", "ComPort", -1), c.port);
    }
}

TEST(MainWindowShell, AMaximumDistanceBelowItsDefaultShowsInPanel3)
{
    const std::pair<const char *, const char *> cases[] = {
        {"[Main]\r\nDisMax=800\r\n", "最大距离 800cm"},
        {"[Main]\r\nDisMax=30000\r\n", ""},
        {"[Main]\r\nDisMax=40000\r\n", ""},
    };
    // Panel 3 names the limit only when DisMax is below the default of 30000; equal or greater
    // leaves it empty.
    for (const auto &[file, panel] : cases) {
        TempDir dir;
        dir.write("lasermon.ini", file);
        TfrmKVX window(dir.file("lasermon.ini"));
        EXPECT_EQ(window.panelText(3), QString::fromUtf8(panel)) << file;
    }
}

TEST(MainWindowShell, StartsWithTheFormsControlsAndState)
{
    TempDir dir;
    dir.write("lasermon.ini", "[Main]\r\nstat=Site 4\r\n");
    TfrmKVX window(dir.file("lasermon.ini"));

    // The node store is allocated up front with room for a million nodes but holds none.
    EXPECT_EQ(window.nodes.capacity(), 1000000);
    EXPECT_TRUE(window.nodes.allocated());
    EXPECT_EQ(window.nodes.count(), 0);
    EXPECT_EQ(window.dataFormat, 3);
    EXPECT_EQ(window.port, nullptr);
    EXPECT_FALSE(window.showGraph);
    EXPECT_NE(window.graph, nullptr);
    EXPECT_NE(window.decoder, nullptr);
    // The polling timer already runs at 150 ms before any port is open.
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
    // Each of the ten toolbar buttons, in this order, has its hint and a fixed 43 by 42 size.
    for (int i = 0; i < hints.size(); ++i) {
        EXPECT_EQ(buttons[i]->toolTip(), hints[i]);
        EXPECT_EQ(buttons[i]->size(), QSize(43, 42));
    }

    // Panel 8 holds the build date, which changes from build to build, so nullptr skips its text
    // check and it is only required to be non-empty below; panel 9 shows the stat key read from
    // the file.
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
    EXPECT_EQ(menu, QStringList({"距离解析工具", "导出文本距离文件", "机器升级", "-", "设置参数", "-", "距离自动适配", "时间自动适配（一屏约10秒）", "断开后自动重连"}));
}

TEST(MainWindowShell, ResizeLaysTheGraphOutOverThePanelAndSetsTheViewWidth)
{
    TempDir dir;
    TfrmKVX window(dir.file("lasermon.ini"));
    for (const QSize size : {QSize(1100, 771), QSize(1500, 900), QSize(300, 200)}) {
        window.resize(size);
        window.show();
        // Processing events lets the layout apply the resize before the sizes are measured.
        QCoreApplication::processEvents();
        const QSize panel = window.pnlGragh->size();
        EXPECT_EQ(window.Image2->geometry(), QRect(QPoint(0, 0), panel));
        // The plot is the panel width less 50 pixels but never under 200: a 1000-pixel panel gives
        // 950, and a narrow window still gets at least 200.
        EXPECT_EQ(window.graph->plotWidth(), std::max(panel.width() - 50, 200));
        EXPECT_EQ(window.viewWidth, window.graph->plotWidth());
    }
}
