// TFrmMain: the right-hand column with the download commands: the one-key upgrade panel above,
// the manual commands below, the mode rule that enables one group or the other, and the wiring
// of their buttons.
#include "main.h"

#include "Dialogs.h"
#include "FormControls.h"
#include "LoaderFrames.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Fixed widths for the baud lists, the address and length edits, and the size lists.
constexpr int kBaudListWidth = 72;
constexpr int kAddressWidth = 56;
constexpr int kSizeListWidth = 52;

// Built from the same loader::kBaudTexts as ComboBox2, so an index chosen here matches the port's
// baud list.
QStringList baudTexts()
{
    QStringList texts;
    for (const char *text : loader::kBaudTexts)
        texts << QLatin1String(text);
    return texts;
}

// The texts are one-based, from "1" to loader::kPageCount, so item index 0 shows page "1".
QStringList pageTexts()
{
    QStringList texts;
    for (int page = 1; page <= loader::kPageCount; ++page)
        texts << QString::number(page);
    return texts;
}

// Both cbDataToWhere and cbReadWhereData use this order. cbCodeSelect lists only FLASH and IFB, so
// its index 1 means IFB, while index 1 here means XDATA.
QStringList areaTexts()
{
    return {QStringLiteral("FLASH"), QStringLiteral("XDATA"), QStringLiteral("IFB")};
}

// Returns the widget with its own type, so the result can be assigned straight to a typed member
// such as a QComboBox pointer.
template <typename W>
W *withWidth(W *widget, int pixels)
{
    widget->setFixedWidth(pixels);
    return widget;
}

// Stacks the given layouts top to bottom; addLayout makes the new layout their parent.
QVBoxLayout *rows(std::initializer_list<QLayout *> layouts)
{
    auto *layout = new QVBoxLayout;
    for (QLayout *line : layouts)
        layout->addLayout(line);
    return layout;
}

} // namespace

// Zero margins, with a stretch at the end, keep both panels packed at the top of the right-hand
// column.
QWidget *TFrmMain::CreateDownloadColumn()
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel(CreateUpgradeControls()));
    layout->addWidget(panel(CreateManualControls()));
    layout->addStretch();
    auto *column = new QWidget;
    column->setLayout(layout);
    return column;
}

QLayout *TFrmMain::CreateUpgradeControls()
{
    // CheckBox1 starts checked, which means one-key mode.
    CheckBox1 = checkBox("CheckBox1", QStringLiteral("一键升级"), true);
    Button20 = button("Button20", QStringLiteral("一键升级"));
    CheckBox5 = checkBox("CheckBox5", QStringLiteral("校验晶振"), false);
    cbVerify = checkBox("cbVerify", QStringLiteral("写入后校验"), true);
    cbVerify->setToolTip(QStringLiteral("写完Flash后读回并与文件比较"));
    btnStop = button("btnStop", QStringLiteral("停止"));
    btnStop->setToolTip(QStringLiteral("停止正在进行的升级或写数据"));
    pbProgress = named(new QProgressBar, "pbProgress");
    // Range 0 to 1 with value 0 and an empty format shows an empty bar with no text. ShowProgress
    // later sets the range to max(total, 1).
    pbProgress->setRange(0, 1);
    pbProgress->setValue(0);
    pbProgress->setFormat(QString());
    pbProgress->setAlignment(Qt::AlignCenter);
    Button18 = button("Button18", QStringLiteral("选择将写入的Xdata文件"));
    Edit7 = readOnlyEdit("Edit7", QStringLiteral("还没有选择Xdata文件"));
    Button19 = button("Button19", QStringLiteral("选择将写入的Flash文件"));
    Edit8 = readOnlyEdit("Edit8", QStringLiteral("还没有选择Flash文件"));
    lblMcuBaud = label("lblMcuBaud", QStringLiteral("设置MCU的波特率值"));
    // Initial item 0, the first text of kBaudTexts.
    ComboBox7 = withWidth(pickList("ComboBox7", baudTexts(), 0), kBaudListWidth);
    return rows({row({CheckBox1, Button20, btnStop}), row({CheckBox5, cbVerify}), row({Button18, Edit7}),
                 row({Button19, Edit8}), row({lblMcuBaud, ComboBox7}), row({pbProgress})});
}

QLayout *TFrmMain::CreateManualControls()
{
    Button11 = button("Button11", QStringLiteral("握手发起"));
    Button10 = button("Button10", QStringLiteral("测试波特率"));
    BtnUnlock = button("BtnUnlock", QStringLiteral("解锁"));
    BtnSetMcuBaudRate = button("BtnSetMcuBaudRate", QStringLiteral("设置MCU的波特率"));
    cbSetMCUBaudRate = withWidth(pickList("cbSetMCUBaudRate", baudTexts(), 0), kBaudListWidth);
    BtnErCode = button("BtnErCode", QStringLiteral("擦除"));
    cbCodeSelect = pickList("cbCodeSelect", {QStringLiteral("FLASH"), QStringLiteral("IFB")}, 0);
    Button15 = button("Button15", QStringLiteral("擦除Page"));
    ComboBox6 = pickList("ComboBox6", pageTexts(), 0);
    Button2 = button("Button2", QStringLiteral("选择写入的数据文件"));
    Edit2 = readOnlyEdit("Edit2", QStringLiteral("还没有选择数据文件"));
    lblWriteAddress = label("lblWriteAddress", QStringLiteral("设置写首地址:"));
    // Address edits start as hexadecimal text "0x0000". The read length Edit4 starts as the
    // decimal "128".
    Edit1 = withWidth(lineEdit("Edit1", QStringLiteral("0x0000")), kAddressWidth);
    // Item 0 writes from the chosen file; item 1 writes from the send area.
    ComboBox3 = pickList("ComboBox3", {QStringLiteral("从文件发送"), QStringLiteral("从发送区发送")}, 0);
    cbDataToWhere = pickList("cbDataToWhere", areaTexts(), 0);
    BtnWriteData = button("BtnWriteData", QStringLiteral("写数据"));
    BtnEnableRead = button("BtnEnableRead", QStringLiteral("使能读MCU数据"));
    cbReadWhereData = pickList("cbReadWhereData", areaTexts(), 0);
    BtnReadData = button("BtnReadData", QStringLiteral("读数据"));
    lblReadAddress = label("lblReadAddress", QStringLiteral("设置读首地址:"));
    Edit3 = withWidth(lineEdit("Edit3", QStringLiteral("0x0000")), kAddressWidth);
    lblReadLength = label("lblReadLength", QStringLiteral("设置读数据长度"));
    Edit4 = withWidth(lineEdit("Edit4", QStringLiteral("128")), kAddressWidth);
    Button7 = button("Button7", QStringLiteral("保存读出的数据到文件"));
    Button8 = button("Button8", QStringLiteral("更改路径"));
    Edit5 = readOnlyEdit("Edit5", QDir::homePath() + QStringLiteral("/COMRec/"));
    lblFunctionAddress = label("lblFunctionAddress", QStringLiteral("设置函数地址:"));
    Edit6 = withWidth(lineEdit("Edit6", QStringLiteral("0x0000")), kAddressWidth);
    BtnXdataFunc = button("BtnXdataFunc", QStringLiteral("调用Xdata里的函数"));
    // Initial index 2 selects "32k" here; for ComboBox5 index 3 selects "2k".
    ComboBox4 = withWidth(pickList("ComboBox4", {QStringLiteral("8k"), QStringLiteral("16k"), QStringLiteral("32k")}, 2),
                          kSizeListWidth);
    ComboBox5 = withWidth(pickList("ComboBox5", {QStringLiteral("512"), QStringLiteral("1k"), QStringLiteral("1.5k"),
                                                 QStringLiteral("2k")},
                                   3),
                          kSizeListWidth);
    Button13 = button("Button13", QStringLiteral("设置Ram和Flash的大小"));
    Button16 = button("Button16", QStringLiteral("晶振校验"));
    Button14 = button("Button14", QStringLiteral("升级结束"));
    return rows({
        row({Button11, Button10, BtnUnlock}),
        row({BtnSetMcuBaudRate, cbSetMCUBaudRate}),
        row({BtnErCode, cbCodeSelect}, {Button15, ComboBox6}),
        row({Button2, Edit2}),
        row({lblWriteAddress, Edit1}, {ComboBox3}),
        row({cbDataToWhere}, {BtnWriteData}),
        row({BtnEnableRead}, {cbReadWhereData, BtnReadData}),
        row({lblReadAddress, Edit3}, {lblReadLength, Edit4}),
        row({Button7, Button8}),
        row({Edit5}),
        row({lblFunctionAddress, Edit6}, {BtnXdataFunc}),
        row({ComboBox4, ComboBox5}, {Button13}),
        row({Button16}, {Button14}),
    });
}

// Only these four follow one-key mode. Edit7, Edit8, CheckBox5, cbVerify, btnStop and CheckBox1
// itself are in neither list, so the mode rule never disables them.
std::vector<QWidget *> TFrmMain::OneKeyControls() const
{
    return {Button20, Button18, Button19, ComboBox7};
}

// The counterpart list, enabled only in manual mode. Edit2 and Edit5 are not in it, so they keep
// whatever state they have.
std::vector<QWidget *> TFrmMain::ManualControls() const
{
    return {BtnSetMcuBaudRate, cbSetMCUBaudRate, Button10,      BtnUnlock,    BtnErCode,   cbCodeSelect,
            Button15,          ComboBox6,        Button2,       Edit1,        ComboBox3,   cbDataToWhere,
            BtnWriteData,      BtnEnableRead,    Edit3,         Edit4,        cbReadWhereData, BtnReadData,
            Button7,           Button8,          Edit6,         BtnXdataFunc, Button14,    Button11,
            Button13,          ComboBox4,        ComboBox5,     Button16};
}

// One-key mode enables the upgrade panel, manual mode the manual commands; CheckBox5, the
// read-back check box and the stop button stay enabled in both.
// A run going on keeps the one-key mode: the manual commands would talk into it.
void TFrmMain::CheckBox1Click()
{
    // The click has already toggled the box, so here "unchecked" means the user tried to leave
    // one-key mode during a run. setChecked emits no clicked signal, so re-checking the box does
    // not re-enter this handler.
    if (Upgrade.Running() && !CheckBox1->isChecked()) {
        CheckBox1->setChecked(true);
        ShowUpgradeGoingOn();
        return;
    }
    // The rule follows the box's current state, so a call with the state unchanged just applies
    // the same enabling again.
    const bool oneKey = CheckBox1->isChecked();
    for (QWidget *control : OneKeyControls())
        control->setEnabled(oneKey);
    for (QWidget *control : ManualControls())
        control->setEnabled(!oneKey);
}

void TFrmMain::ConnectDownloadHandlers()
{
    // Every pointer here must already be created by CreateDownloadColumn when this runs. A null
    // entry would leave that button without its handler.
    const std::pair<QAbstractButton *, void (TFrmMain::*)()> clicks[] = {
        {CheckBox1, &TFrmMain::CheckBox1Click},
        {Button20, &TFrmMain::Button20Click},
        {btnStop, &TFrmMain::btnStopClick},
        {Button18, &TFrmMain::Button18Click},
        {Button19, &TFrmMain::Button19Click},
        {Button11, &TFrmMain::Button11Click},
        {BtnSetMcuBaudRate, &TFrmMain::BtnSetMcuBaudRateClick},
        {Button10, &TFrmMain::Button10Click},
        {BtnUnlock, &TFrmMain::BtnUnlockClick},
        {BtnErCode, &TFrmMain::BtnErCodeClick},
        {Button15, &TFrmMain::Button15Click},
        {BtnEnableRead, &TFrmMain::BtnEnableReadClick},
        {BtnXdataFunc, &TFrmMain::BtnXdataFuncClick},
        {Button13, &TFrmMain::Button13Click},
        {Button16, &TFrmMain::Button16Click},
        {Button14, &TFrmMain::Button14Click},
        {Button2, &TFrmMain::Button2Click},
        {BtnWriteData, &TFrmMain::BtnWriteDataClick},
        {BtnReadData, &TFrmMain::BtnReadDataClick},
        {Button7, &TFrmMain::Button7Click},
        {Button8, &TFrmMain::Button8Click},
    };
    // All entries use clicked, which fires on user clicks but not on setChecked. Because the
    // window is the connection's context, the connections end when the window is destroyed.
    for (const auto &[control, handler] : clicks)
        connect(control, &QAbstractButton::clicked, this, handler);
}
