// The controls of the settings page (notebook page 1 "Set"): the log memo on the left and, on
// the right, the three collapsible panels with the command buttons and their values.
#include "CategoryPanel.h"
#include "KVXDlg.h"
#include "LineRates.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Width in pixels that the log memo keeps; the scroll area beside it takes whatever room is left,
// because it gets the row's only stretch.
constexpr int kLogWidth = 352;
// Longest command text accepted in EditSendLaser, applied with setMaxLength, so typing or pasting
// stops at 100 characters.
constexpr int kEditMaxChars = 100;
// Items of both DO trigger boxes in this order, so each type's place here is its index in the box;
// index 0 is the one shown first.
const char *const kTriggerTypes[] = {"常开", "常闭", "正脉冲", "负脉冲"};

// Sets the object name and hands back the same pointer with its own type, so a widget can be
// created, named and stored in one expression; the name lets findChild look it up later.
template <class T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The default text is read as UTF-8, as are the captions in button() and unit(), because the
// literals hold Chinese text.
QLineEdit *edit(QWidget *parent, const char *name, const char *text)
{
    return named(new QLineEdit(QString::fromUtf8(text), parent), name);
}

QPushButton *button(QWidget *parent, const char *name, const char *caption)
{
    return named(new QPushButton(QString::fromUtf8(caption), parent), name);
}

QComboBox *triggerTypeBox(QWidget *parent, const char *name)
{
    // Both DO boxes are built here, so they always list the same types in the same order.
    auto *box = named(new QComboBox(parent), name);
    for (const char *item : kTriggerTypes)
        box->addItem(QString::fromUtf8(item));
    box->setCurrentIndex(0);
    return box;
}

// The unit of a value, shown right of its box.
QLabel *unit(QWidget *parent, const char *text)
{
    return new QLabel(QString::fromUtf8(text), parent);
}

// One row of a panel: the value controls share the room, the button keeps a fixed width. A
// unit label keeps its own width.
void addRow(QGridLayout *grid, int row, std::initializer_list<QWidget *> values, QPushButton *action)
{
    // The value controls go into a nested row in column 0: edits and combo boxes get stretch 1 and
    // share the spare width equally, while a label, found by qobject_cast, gets stretch 0. For
    // example, the min/max row splits its width between the two edits, and each "cm" stays at its
    // text width.
    auto *cells = new QHBoxLayout;
    for (QWidget *value : values)
        cells->addWidget(value, qobject_cast<QLabel *>(value) ? 0 : 1);
    grid->addLayout(cells, row, 0);
    // Every action button is at least 130 pixels wide, so a short caption does not make its column
    // narrower than a long one.
    action->setMinimumWidth(130);
    grid->addWidget(action, row, 1);
}

QGridLayout *panelGrid(CategoryPanel *panel)
{
    // The grid is installed as the layout of the panel's content widget, the same widget that the
    // rows' controls were created under.
    auto *grid = new QGridLayout(panel->content());
    grid->setContentsMargins(8, 6, 8, 8);
    // Only column 0 stretches, so widening the window widens the values and leaves the buttons at
    // their own width.
    grid->setColumnStretch(0, 1);
    return grid;
}

} // namespace

void TfrmKVX::BuildSetPage()
{
    // The log never wraps and always shows both scroll bars, so long lines scroll sideways and the
    // memo's layout never shifts when a bar appears.
    mmoLog = named(new QPlainTextEdit(pageSet), "mmoLog");
    mmoLog->setFixedWidth(kLogWidth);
    mmoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *scroll = new QScrollArea(pageSet);
    // With a resizable widget, the panel column follows the scroll area's width and only scrolls
    // vertically once the panels are taller than the page.
    scroll->setWidgetResizable(true);
    auto *group = new QWidget(scroll);
    auto *stack = new QVBoxLayout(group);
    lblSetSource = named(new QLabel(group), "lblSetSource");
    // Neither line moves the controls below it when its text changes or it comes and goes: the
    // source line keeps one line of height, the reminder keeps its room while hidden.
    lblSetSource->setWordWrap(false);
    lblSaveReminder = named(new QLabel(QStringLiteral("设置已发送到扫描仪，按“保存参数”才会保存在扫描仪中（否则断电后恢复原值）。"), group),
                            "lblSaveReminder");
    lblSaveReminder->setWordWrap(true);
    lblSaveReminder->setStyleSheet(QStringLiteral("color: navy; font-weight: bold"));
    QSizePolicy keepRoom = lblSaveReminder->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    lblSaveReminder->setSizePolicy(keepRoom);
    lblSaveReminder->setVisible(false);
    stack->addWidget(lblSetSource);
    stack->addWidget(lblSaveReminder);
    catMachine = named(new CategoryPanel(QStringLiteral("机器信息"), group), "catMachine");
    catBasic = named(new CategoryPanel(QStringLiteral("基本参数"), group), "catBasic");
    catProgram = named(new CategoryPanel(QStringLiteral("可编程参数"), group), "catProgram");
    stack->addWidget(catMachine);
    stack->addWidget(catBasic);
    stack->addWidget(catProgram);
    // The trailing stretch keeps the panels packed at the top when they collapse, instead of
    // spreading them over the height.
    stack->addStretch(1);
    scroll->setWidget(group);

    QWidget *machine = catMachine->content();
    EditSendLaser = edit(machine, "EditSendLaser", "#st");
    EditSendLaser->setMaxLength(kEditMaxChars);
    btnSendLazser = button(machine, "btnSendLazser", "发送");
    btnRead = button(machine, "btnRead", "读取设置");
    btnSaveSet = button(machine, "btnSaveSet", "保存参数");
    // The button's own font is copied and only its weight is changed, so the size and family stay
    // the same as the other buttons.
    QFont bold = btnSaveSet->font();
    bold.setBold(true);
    btnSaveSet->setFont(bold);
    btnSaveSet->setStyleSheet(QStringLiteral("color: navy"));
    QGridLayout *grid = panelGrid(catMachine);
    addRow(grid, 0, {EditSendLaser}, btnSendLazser);
    addRow(grid, 1, {btnRead}, btnSaveSet);

    QWidget *basic = catBasic->content();
    edtMin = edit(basic, "edtMin", "30");
    edtMax = edit(basic, "edtMax", "1500");
    btnMinMax = button(basic, "btnMinMax", "最近最远距离");
    edtAverage = edit(basic, "edtAverage", "2");
    btnAverage = button(basic, "btnAverage", "平均数");
    cbbBand = named(new QComboBox(basic), "cbbBand");
    // The rate box is editable, so a rate can be typed, but with NoInsert a typed value is never
    // added to the list.
    cbbBand->setEditable(true);
    cbbBand->setInsertPolicy(QComboBox::NoInsert);
    // Every rate the scanner may be set to and report, the same as the port dialog accepts.
    for (const int rate : linerates::kAccepted)
        cbbBand->addItem(QString::number(rate));
    btnBand = button(basic, "btnBand", "波特率");
    grid = panelGrid(catBasic);
    addRow(grid, 0, {edtMin, unit(basic, "cm"), edtMax, unit(basic, "cm")}, btnMinMax);
    addRow(grid, 1, {edtAverage, unit(basic, "次")}, btnAverage);
    addRow(grid, 2, {cbbBand, unit(basic, "bps")}, btnBand);

    QWidget *program = catProgram->content();
    edtTrigStart = edit(program, "edtTrigStart", "100");
    edtTrigEnd = edit(program, "edtTrigEnd", "300");
    btnTrigDistance = button(program, "btnTrigDistance", "设置距离区间");
    cbbDO1 = triggerTypeBox(program, "cbbDO1");
    cbbDO2 = triggerTypeBox(program, "cbbDO2");
    btnTrigType = button(program, "btnTrigType", "(DO1/2)触发方式");
    edtTrigTime = edit(program, "edtTrigTime", "100");
    btnTrigTime = button(program, "btnTrigTime", "脉冲时间");
    grid = panelGrid(catProgram);
    addRow(grid, 0, {edtTrigStart, unit(program, "cm"), edtTrigEnd, unit(program, "cm")}, btnTrigDistance);
    addRow(grid, 1, {cbbDO1, cbbDO2}, btnTrigType);
    addRow(grid, 2, {edtTrigTime, unit(program, "ms")}, btnTrigTime);

    // Called only after every value control above exists, since resetting the page touches them.
    ResetSetPage();

    // Creating the layout with pageSet as parent installs it on the page; the log keeps its fixed
    // width and the scroll area gets stretch 1.
    auto *row = new QHBoxLayout(pageSet);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(mmoLog);
    row->addWidget(scroll, 1);
}

// Reads the button pointers that BuildSetPage stores, so it has to run after that method.
void TfrmKVX::WireSetPage()
{
    const std::pair<QPushButton *, void (TfrmKVX::*)()> handlers[] = {
        {btnSendLazser, &TfrmKVX::btnSendLazserClick}, {btnRead, &TfrmKVX::btnReadClick},
        {btnSaveSet, &TfrmKVX::btnSaveSetClick},       {btnMinMax, &TfrmKVX::btnMinMaxClick},
        {btnAverage, &TfrmKVX::btnAverageClick},       {btnBand, &TfrmKVX::btnBandClick},
        {btnTrigDistance, &TfrmKVX::btnTrigDistanceClick}, {btnTrigType, &TfrmKVX::btnTrigTypeClick},
        {btnTrigTime, &TfrmKVX::btnTrigTimeClick},
    };
    for (const auto &[button, handler] : handlers)
        connect(button, &QPushButton::clicked, this, handler);
    connect(btnSetPage, &QToolButton::clicked, this, &TfrmKVX::btnSetPageClick);
    // Single-shot: each start gives one timeout, and a start while it is still running restarts
    // the wait, so a burst of starts ends in a single call to rateChangeTimerTimer.
    rateChangeTimer = new QTimer(this);
    rateChangeTimer->setSingleShot(true);
    connect(rateChangeTimer, &QTimer::timeout, this, &TfrmKVX::rateChangeTimerTimer);
}
