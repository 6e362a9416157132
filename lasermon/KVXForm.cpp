// The controls of the main window, built as its form lays them out: tool bar, readout panel,
// notebook (graph, settings and an unused page), history bar and status bar, the actions, the
// acquisition timer and the graph's pop-up menu.
#include "GraphImage.h"
#include "KVXDlg.h"
#include "ToolPictures.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Fixed pixel widths of the ten status-bar panels, in left-to-right order; BuildStatusBar gives
// entry i to panel i, so this list and the panel texts there must both grow if kStatusPanels does.
const std::array<int, TfrmKVX::kStatusPanels> TfrmKVX::kStatusPanelWidths = {100, 60, 150, 150, 350,
                                                                             190, 60, 18,  80,  50};

namespace {

// Makes one icon-only tool button owned by the bar: a fixed 43×42 size holding a 32×32 picture
// taken by its toolpictures index. The object name and hint text come from the caller. The pointer
// is returned so the form can keep it for later connects and for enabling.
QToolButton *addToolButton(QToolBar *bar, const char *name, int picture, const QString &hint)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(43, 42);
    button->setIconSize(QSize(32, 32));
    button->setIcon(toolpictures::picture(picture));
    button->setToolTip(hint);
    bar->addWidget(button);
    return button;
}

} // namespace

// Order matters here: the widgets go up first, then the actions and timer. The pop-up menu is
// built before WireHandlers because WireHandlers looks up the menu's actions by object name
// through pm1.
void TfrmKVX::BuildForm()
{
    setObjectName(QStringLiteral("frmKVX"));
    setWindowTitle(QStringLiteral("激光雷达点云数据采集分析系统V9.25"));
    resize(1100, 771);

    BuildToolBar();

    auto *client = new QWidget(this);
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    pnlDisplayMessage = new QFrame(client);
    pnlDisplayMessage->setObjectName(QStringLiteral("pnlDisplayMessage"));
    pnlDisplayMessage->setFrameShape(QFrame::StyledPanel);
    LabelGraphData = new QLabel(pnlDisplayMessage);
    LabelGraphData->setObjectName(QStringLiteral("LabelGraphData"));
    QFont readoutFont = LabelGraphData->font();
    readoutFont.setPointSize(24);
    LabelGraphData->setFont(readoutFont);
    (new QHBoxLayout(pnlDisplayMessage))->addWidget(LabelGraphData);
    column->addWidget(pnlDisplayMessage);

    nbMain = new QStackedWidget(client);
    nbMain->setObjectName(QStringLiteral("nbMain"));
    // The page is created without a parent; adding it to nbMain below reparents it to the stacked
    // widget.
    pnlGragh = new QWidget;
    pnlGragh->setObjectName(QStringLiteral("Graph"));
    Image2 = new GraphImage(pnlGragh);
    Image2->setObjectName(QStringLiteral("Image2"));
    // Events for the graph page reach the form's eventFilter before the page handles them.
    pnlGragh->installEventFilter(this);
    pageSet = new QWidget;
    pageSet->setObjectName(QStringLiteral("Set"));
    BuildSetPage();
    pagePower = new QWidget;
    pagePower->setObjectName(QStringLiteral("Power"));
    // The insertion order gives the page indices: graph 0, settings 1, power 2.
    nbMain->addWidget(pnlGragh);
    nbMain->addWidget(pageSet);
    nbMain->addWidget(pagePower);
    // Stretch factor 1 gives the notebook all spare height, while the readout panel above and the
    // history bar below keep their natural height.
    column->addWidget(nbMain, 1);

    pnlBottom = new QFrame(client);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *bottomRow = new QHBoxLayout(pnlBottom);
    bottomRow->setContentsMargins(2, 2, 2, 2);
    scrlbrHisLog = new QScrollBar(Qt::Horizontal, pnlBottom);
    scrlbrHisLog->setObjectName(QStringLiteral("scrlbrHisLog"));
    btnLogPrev = new QPushButton(QStringLiteral("上一个"), pnlBottom);
    btnLogPrev->setObjectName(QStringLiteral("btnLogPrev"));
    btnLogNext = new QPushButton(QStringLiteral("下一个"), pnlBottom);
    btnLogNext->setObjectName(QStringLiteral("btnLogNext"));
    // The history buttons start disabled, so they cannot be clicked before any history exists.
    btnLogPrev->setEnabled(false);
    btnLogNext->setEnabled(false);
    bottomRow->addWidget(scrlbrHisLog, 1);
    bottomRow->addWidget(btnLogPrev);
    bottomRow->addWidget(btnLogNext);
    column->addWidget(pnlBottom);

    setCentralWidget(client);
    BuildStatusBar();

    ConnectAction = new QAction(this);
    ConnectAction->setObjectName(QStringLiteral("ConnectAction"));
    DisconnectAction = new QAction(this);
    DisconnectAction->setObjectName(QStringLiteral("DisconnectAction"));
    tmrComport = new QTimer(this);
    tmrComport->setObjectName(QStringLiteral("tmrComport"));
    // Fires every 150 ms once started; it is created stopped here, and its timeout is connected in
    // WireHandlers.
    tmrComport->setInterval(150);
    BuildPopupMenu();
    WireHandlers();
}

// Every connection here needs the widgets BuildForm has already made. The zoom buttons and graph
// mouse signals are wired in WireGraphHandlers. The reconnect and port-opening timers are created
// here with no interval set. mniFitDistance and mniFitTime get no connection in this method.
void TfrmKVX::WireHandlers()
{
    connect(tmrComport, &QTimer::timeout, this, &TfrmKVX::tmrComportTimer);
    connect(btnPauseDisplay, &QToolButton::clicked, this, &TfrmKVX::btnPauseDisplayClick);
    connect(btnResetBase, &QToolButton::clicked, this, &TfrmKVX::btnResetBaseClick);
    connect(btnComConnect, &QToolButton::clicked, this, &TfrmKVX::btnComConnectClick);
    connect(ConnectAction, &QAction::triggered, this, &TfrmKVX::ConnectActionExecute);
    connect(DisconnectAction, &QAction::triggered, this, &TfrmKVX::DisconnectActionExecute);
    WireGraphHandlers();
    connect(btnOpenSaveLogFile, &QToolButton::clicked, this, &TfrmKVX::btnOpenSaveLogFileClick);
    connect(btnOpenFile, &QToolButton::clicked, this, &TfrmKVX::btnOpenFileClick);
    connect(btnLogPrev, &QPushButton::clicked, this, &TfrmKVX::btnLogPrevClick);
    connect(btnLogNext, &QPushButton::clicked, this, &TfrmKVX::btnLogNextClick);
    connect(scrlbrHisLog, &QScrollBar::valueChanged, this, &TfrmKVX::scrlbrHisLogChange);
    // The actions are found by the object names set in BuildPopupMenu; a name that differs there
    // yields a null sender, and the connect then does nothing.
    connect(pm1->findChild<QAction *>(QStringLiteral("mniExportText")), &QAction::triggered, this,
            &TfrmKVX::mniN3Click);
    connect(pm1->findChild<QAction *>(QStringLiteral("mniSetPara")), &QAction::triggered, this,
            &TfrmKVX::mniSetParaClick);
    connect(pm1->findChild<QAction *>(QStringLiteral("mniDecode")), &QAction::triggered, this,
            &TfrmKVX::mniDecodeClick);
    // Connected to toggled rather than triggered so the handler receives the new checked state;
    // this works because BuildPopupMenu makes the action checkable.
    connect(pm1->findChild<QAction *>(QStringLiteral("mniAutoReconnect")), &QAction::toggled, this,
            &TfrmKVX::mniAutoReconnectClick);
    connect(pm1->findChild<QAction *>(QStringLiteral("mniUpgrade")), &QAction::triggered, this,
            &TfrmKVX::mniUpgradeClick);
    reconnectTimer = new QTimer(this);
    connect(reconnectTimer, &QTimer::timeout, this, &TfrmKVX::TryReconnect);
    portOpeningTimer = new QTimer(this);
    connect(portOpeningTimer, &QTimer::timeout, this, &TfrmKVX::PortOpeningTimer);
    WireSetPage();
    BuildKeyCommands();
}

void TfrmKVX::BuildToolBar()
{
    using namespace toolpictures;
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    // The tool bar cannot be dragged away, and its buttons show only their pictures.
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btnOpenFile = addToolButton(ToolBar1, "btnOpenFile", OpenFile, QStringLiteral("打开历史文件"));
    btnOpenSaveLogFile = addToolButton(ToolBar1, "btnOpenSaveLogFile", Save, QStringLiteral("保存数据"));
    ToolBar1->addSeparator();
    btnSetPage = addToolButton(ToolBar1, "btnSetPage", SetPage, QStringLiteral("进入设置界面"));
    btnComConnect = addToolButton(ToolBar1, "btnComConnect", PortClosed, QStringLiteral("打开串口"));
    ToolBar1->addSeparator();
    btnPauseDisplay = addToolButton(ToolBar1, "btnPauseDisplay", Pause, QStringLiteral("停止图像"));
    btnResetBase = addToolButton(ToolBar1, "btnResetBase", ResetBase, QStringLiteral("清除接收数据"));
    // Pause and reset start disabled; with nothing received yet, there is nothing for them to act
    // on.
    btnPauseDisplay->setEnabled(false);
    btnResetBase->setEnabled(false);
    ToolBar1->addSeparator();
    ButtonTimeZoomUp = addToolButton(ToolBar1, "ButtonTimeZoomUp", TimeZoomIn, QStringLiteral("时间放大"));
    ButtonTimeZoomDown = addToolButton(ToolBar1, "ButtonTimeZoomDown", TimeZoomOut, QStringLiteral("时间缩小"));
    ToolBar1->addSeparator();
    btnZoomUpDis1 = addToolButton(ToolBar1, "btnZoomUpDis1", DistZoomIn, QStringLiteral("放大距离"));
    btnZoomDownDis1 = addToolButton(ToolBar1, "btnZoomDownDis1", DistZoomOut, QStringLiteral("缩小距离"));
    addToolBar(Qt::TopToolBarArea, ToolBar1);
}

void TfrmKVX::BuildStatusBar()
{
    // The initial text of each status panel, by index; the array length is tied to kStatusPanels,
    // so a panel added there needs an entry here.
    static const char *const designTexts[kStatusPanels] = {"", "", "", "", "No File Opened!", "Recv:0",
                                                           "Build 19", "0", "", ""};
    statMain = new QFrame(this);
    statMain->setObjectName(QStringLiteral("statMain"));
    auto *row = new QHBoxLayout(statMain);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Each panel is a sunken label of fixed width; its pointer goes into statusPanels, which
    // panelText and setPanelText index.
    for (int i = 0; i < kStatusPanels; ++i) {
        auto *panel = new QLabel(QLatin1String(designTexts[i]), statMain);
        panel->setFixedWidth(kStatusPanelWidths[size_t(i)]);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setIndent(2);
        statusPanels[size_t(i)] = panel;
        row->addWidget(panel);
    }
    // The trailing stretch takes any extra width, so the panels keep their fixed sizes and stay
    // packed at the left.
    row->addStretch(1);
    statMain->installEventFilter(this);
    auto *bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    // Stretch 1 lets the panel row fill the status bar's width.
    bar->addWidget(statMain, 1);
    setStatusBar(bar);
}

void TfrmKVX::BuildPopupMenu()
{
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    pm1->addAction(QStringLiteral("距离解析工具"))->setObjectName(QStringLiteral("mniDecode"));
    pm1->addAction(QStringLiteral("导出文本距离文件"))->setObjectName(QStringLiteral("mniExportText"));
    pm1->addAction(QStringLiteral("机器升级"))->setObjectName(QStringLiteral("mniUpgrade"));
    pm1->addSeparator();
    pm1->addAction(QStringLiteral("设置参数"))->setObjectName(QStringLiteral("mniSetPara"));
    pm1->addSeparator();
    pm1->addAction(QStringLiteral("距离自动适配"))->setObjectName(QStringLiteral("mniFitDistance"));
    pm1->addAction(QStringLiteral("时间自动适配（一屏约10秒）"))->setObjectName(QStringLiteral("mniFitTime"));
    // Auto-reconnect is the menu's only checkable item; its checked state is reported through
    // toggled.
    QAction *reconnect = pm1->addAction(QStringLiteral("断开后自动重连"));
    reconnect->setObjectName(QStringLiteral("mniAutoReconnect"));
    reconnect->setCheckable(true);
}

QString TfrmKVX::panelText(int panel) const
{
    // The index is not checked; callers must keep it in the range 0 to kStatusPanels−1.
    return statusPanels[size_t(panel)]->text();
}

void TfrmKVX::setPanelText(int panel, const QString &text)
{
    statusPanels[size_t(panel)]->setText(text);
}
