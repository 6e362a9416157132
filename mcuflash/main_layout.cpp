// TFrmMain: the controls, their names, initial values and places. The terminal takes the left
// and middle columns; the download commands take the right-hand column (main_layout_download.cpp).
#include "main.h"

#include "FormControls.h"
#include "LoaderFrames.h"
#include "SwitchPictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 887;
constexpr int kClientHeight = 556;
constexpr int kLeftColumnWidth = 190;
constexpr int kMiddleColumnWidth = 330;
const QColor kMoneyGreen(0xC0, 0xDC, 0xC0);
const QColor kLogText(0x00, 0x80, 0x00);

// Qt tries the families in the given order, so the list works on systems that lack the first
// names. The 12-pixel size does not change with the screen's point-to-pixel scale.
QFont songTi(const QStringList &families)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(12);
    return font;
}

} // namespace

void TFrmMain::CreateControls()
{
    // Set on the window before any control exists, so every child inherits this font unless it
    // sets its own, as Memo3 does.
    setFont(songTi({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei")}));
    // Each Create call assigns the member pointers that the layouts below use, so the calls must
    // come first. CreateLogControls returns no layout because its widgets are placed one by one in
    // the middle column.
    QLayout *port = CreatePortControls();
    QLayout *receive = CreateReceiveControls();
    QLayout *send = CreateSendControls();
    QLayout *counters = CreateCounterControls();
    CreateLogControls();

    auto *leftColumn = new QVBoxLayout;
    leftColumn->setContentsMargins(0, 0, 0, 0);
    for (QLayout *group : {port, receive, send, counters})
        leftColumn->addWidget(panel(group));
    // The stretch keeps the four groups packed at the top of the left column.
    leftColumn->addStretch();

    auto *middleColumn = new QVBoxLayout;
    middleColumn->setContentsMargins(0, 0, 0, 0);
    // Stretch factor 1 lets the receive area take whatever height the middle column has left after
    // the fixed-height Memo2 (64) and Memo3 (104).
    middleColumn->addWidget(Memo1, 1);
    middleColumn->addLayout(row({lblSend}, {btnSend, btnStopSend, Button1}));
    middleColumn->addWidget(Memo2);
    middleColumn->addLayout(row({Button3, edSendFile, Button4}));
    middleColumn->addLayout(row({lblLog}, {CheckBox3, Button9, Button12}));
    middleColumn->addWidget(Memo3);

    auto *client = new QWidget;
    client->setFixedSize(kClientWidth, kClientHeight);
    client->setAutoFillBackground(true);
    QPalette background = client->palette();
    background.setColor(QPalette::Window, kMoneyGreen);
    client->setPalette(background);
    auto *columns = new QHBoxLayout(client);
    columns->setContentsMargins(8, 8, 8, 8);
    columns->addWidget(fixedWidth(leftColumn, kLeftColumnWidth));
    columns->addWidget(fixedWidth(middleColumn, kMiddleColumnWidth));
    // Stretch factor 1 gives the download column all the width the two fixed columns leave.
    columns->addWidget(CreateDownloadColumn(), 1);
    setCentralWidget(client);
    // With SetFixedSize the window keeps its contents' size hint, which is the fixed client, so
    // the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QLayout *TFrmMain::CreatePortControls()
{
    lblPort = label("lblPort", QStringLiteral("端  口"));
    ComboBox1 = named(new QComboBox, "ComboBox1");
    lblBaud = label("lblBaud", QStringLiteral("波特率"));
    ComboBox2 = named(new QComboBox, "ComboBox2");
    // These are the same loader::kBaudTexts, in the same order, that fill ComboBox7 and
    // cbSetMCUBaudRate, so an item index names the same rate in all three lists.
    for (const char *text : loader::kBaudTexts)
        ComboBox2->addItem(QLatin1String(text));
    btnSwitch = button("btnSwitch", QStringLiteral("打开串口"));
    ImageOff = named(new QLabel, "ImageOff");
    ImageOff->setPixmap(SwitchPicture(false));
    ImageOn = named(new QLabel, "ImageOn");
    ImageOn->setPixmap(SwitchPicture(true));
    // Only ImageOff shows at start; both pictures share one grid cell.
    ImageOn->hide();
    auto *grid = new QGridLayout;
    grid->addWidget(lblPort, 0, 0);
    grid->addWidget(ComboBox1, 0, 1, 1, 2);
    grid->addWidget(lblBaud, 1, 0);
    grid->addWidget(ComboBox2, 1, 1, 1, 2);
    grid->addWidget(btnSwitch, 2, 0, 1, 2);
    grid->addWidget(ImageOff, 2, 2); // one cell: one picture shows at a time
    grid->addWidget(ImageOn, 2, 2);
    return grid;
}

QLayout *TFrmMain::CreateReceiveControls()
{
    Memo1 = named(new QPlainTextEdit, "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cbRecHex = checkBox("cbRecHex", QStringLiteral("十六进制显示"), true);
    cbAutoClean = checkBox("cbAutoClean", QStringLiteral("自动清空"), false);
    CheckBox4 = checkBox("CheckBox4", QStringLiteral("显示接收到的数据"), true);
    Button6 = button("Button6", QStringLiteral("清空接收区"));
    BtnSaveData = button("BtnSaveData", QStringLiteral("保存数据"));
    BtnChangeDir = button("BtnChangeDir", QStringLiteral("更改路径"));
    // The default folder is COMRec under the user's home folder, written with a trailing slash.
    edPath = readOnlyEdit("edPath", QDir::homePath() + QStringLiteral("/COMRec/"));
    QVBoxLayout *options = column({cbRecHex, cbAutoClean, CheckBox4, Button6});
    options->addLayout(row({BtnSaveData, BtnChangeDir}));
    options->addWidget(edPath);
    return options;
}

QLayout *TFrmMain::CreateSendControls()
{
    lblSend = label("lblSend", QStringLiteral("Data send:"));
    Memo2 = named(new QPlainTextEdit, "Memo2");
    // With false, Tab types a tab character into the send area instead of moving focus to the next
    // control.
    Memo2->setTabChangesFocus(false);
    Memo2->setFixedHeight(64);
    btnSend = button("btnSend", QStringLiteral("手动发送"));
    // The send button starts disabled.
    btnSend->setEnabled(false);
    btnStopSend = button("btnStopSend", QStringLiteral("停止发送"));
    btnStopSend->hide(); // shown while a long send goes out
    Button1 = button("Button1", QStringLiteral("清空发送区"));
    Button3 = button("Button3", QStringLiteral("选择发送文件"));
    edSendFile = readOnlyEdit("edSendFile", QStringLiteral("还没有选择文件"));
    Button4 = button("Button4", QStringLiteral("发送文件"));
    cbsendHex = checkBox("cbsendHex", QStringLiteral("十六进制发送"), true);
    cbAutoSend = checkBox("cbAutoSend", QStringLiteral("自动发送"), false);
    lblPeriod = label("lblPeriod", QStringLiteral("自动发送周期"));
    SpinEdit1 = named(new QSpinBox, "SpinEdit1");
    // The period is in milliseconds and can never be 0. The default of 1000 sends once a second
    // while auto send is on.
    SpinEdit1->setRange(1, 100000000);
    SpinEdit1->setValue(1000);
    lblMs = label("lblMs", QStringLiteral("毫秒"));
    CheckBox2 = checkBox("CheckBox2", QStringLiteral("显示发送的数据"), false);
    QVBoxLayout *options = column({cbsendHex, cbAutoSend});
    QHBoxLayout *period = row({lblPeriod, SpinEdit1, lblMs});
    period->setSpacing(4);
    options->addLayout(period);
    options->addWidget(CheckBox2);
    cbLogToFile = checkBox("cbLogToFile", QStringLiteral("记录到文件"), false);
    cbLogToFile->setToolTip(QStringLiteral("把收到和发出的数据连同时间记录到保存目录下的ComLog文件，直到取消"));
    options->addWidget(cbLogToFile);
    return options;
}

QLayout *TFrmMain::CreateCounterControls()
{
    edRx = readOnlyEdit("edRx", QStringLiteral("Rx:0"));
    edTx = readOnlyEdit("edTx", QStringLiteral("Tx:0"));
    Button5 = button("Button5", QStringLiteral("计数清零"));
    return column({edRx, edTx, Button5});
}

void TFrmMain::CreateLogControls()
{
    lblLog = label("lblLog", QStringLiteral("Log:"));
    CheckBox3 = checkBox("CheckBox3", QStringLiteral("显示log信息"), true);
    Button9 = button("Button9", QStringLiteral("清空Log"));
    Button12 = button("Button12", QStringLiteral("清空All"));
    Memo3 = named(new QPlainTextEdit, "Memo3");
    Memo3->setReadOnly(true);
    // This fixed height, with Memo2's, leaves the rest of the middle column to Memo1.
    Memo3->setFixedHeight(104);
    // Memo3 overrides the window font with its own fallback list at the same 12-pixel size.
    Memo3->setFont(songTi({QStringLiteral("NSimSun"), QStringLiteral("新宋体"),
                           QStringLiteral("WenQuanYi Micro Hei Mono")}));
    QPalette logPalette = Memo3->palette();
    logPalette.setColor(QPalette::Text, kLogText);
    Memo3->setPalette(logPalette);
}
