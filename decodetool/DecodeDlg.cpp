/*
 * Builds the fixed-size decode window in code and wires its three buttons. One button shows the
 * reference listing in mmo1. The other two read the hex text in edt1 or edt2 as 3 or 4 bytes and
 * show packetexplain's explanation of them. Each decode click goes first through ReadTyped, which
 * reports unreadable input and stops, and then through ShowExplanation, which adds a note on any
 * text typed after the bytes.
 */
#include "DecodeDlg.h"

#include "Dialogs.h"
#include "PacketExplain.h"
#include "ReferenceListing.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace {

const QString kFontFamily = QStringLiteral("Tahoma");
// The packets the fields start with, also the examples of how to type one.
const QString kDefault3Bytes = QStringLiteral("70 01 9F");
const QString kDefault4Bytes = QStringLiteral("30 09 00 80");
constexpr int kTabChars = 8;

// The font is sized in pixels rather than points, so the fixed widget geometry below always fits
// its text.
QFont pixelFont(int pixels)
{
    QFont font(kFontFamily);
    font.setPixelSize(pixels);
    return font;
}

// Names and positions a child in one call and returns it, so each widget is created, placed and
// stored on one line.
template <class T> T *placed(T *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

} // namespace

TfrmDecode::TfrmDecode(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDecode"));
    setWindowTitle(QStringLiteral("Quarvel激光数据解析工具"));
    // Fixed size, with only a title and a close button: the children are placed at absolute
    // coordinates and never laid out again.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    setFixedSize(730, 516);
    setFont(pixelFont(11));

    mmo1 = placed(new QPlainTextEdit(this), "mmo1", 0, 0, 730, 409);
    mmo1->setReadOnly(true);
    mmo1->setFont(pixelFont(13));
    // A tab in the listing is as wide as eight average characters of mmo1's own font.
    mmo1->setTabStopDistance(mmo1->fontMetrics().averageCharWidth() * kTabChars);
    mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edt1 = placed(new QLineEdit(kDefault3Bytes, this), "edt1", 24, 440, 257, 21);
    btn3Bytes = placed(new QPushButton(QStringLiteral("3字节解析"), this), "btn3Bytes", 320, 438, 81, 25);
    edt2 = placed(new QLineEdit(kDefault4Bytes, this), "edt2", 24, 472, 257, 21);
    btn4Bytes = placed(new QPushButton(QStringLiteral("4字节解析"), this), "btn4Bytes", 320, 469, 81, 25);
    btn1 = placed(new QPushButton(QStringLiteral("显示源码"), this), "btn1", 496, 438, 75, 25);
    // With auto-default off, pressing Enter in a line edit does not click any of these buttons.
    for (QPushButton *button : {btn3Bytes, btn4Bytes, btn1})
        button->setAutoDefault(false);

    connect(btn3Bytes, &QPushButton::clicked, this, &TfrmDecode::btn3BytesClick);
    connect(btn4Bytes, &QPushButton::clicked, this, &TfrmDecode::btn4BytesClick);
    connect(btn1, &QPushButton::clicked, this, &TfrmDecode::btn1Click);
}

void TfrmDecode::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only shows that the program makes call FormShow, so the window is not re-centred and the
    // listing is not reset when the window system re-shows it, for example after a restore from
    // minimised.
    if (!event->spontaneous())
        FormShow();
}

void TfrmDecode::FormShow()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize area = screen->size();
        const QSize window = frameGeometry().size();
        // Centres the outer frame on the primary screen by halving the space left over on each
        // axis.
        move((area.width() - window.width()) >> 1, (area.height() - window.height()) >> 1);
    }
    btn1Click();
}

void TfrmDecode::btn1Click()
{
    mmo1->clear();
    // The listing's CRLF line ends become plain LF before the text is added.
    mmo1->appendPlainText(packetexplain::referenceListing().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    mmo1->moveCursor(QTextCursor::Start); // the listing is read from its first line
}

void TfrmDecode::ShowLines(const QStringList &lines)
{
    mmo1->clear();
    for (const QString &line : lines)
        mmo1->appendPlainText(line);
}

// The explanation of the bytes read, then a note on what was typed after them.
void TfrmDecode::ShowExplanation(QStringList lines, const QString &typed, int count)
{
    if (const QString note = packetexplain::unreadTail(typed, count); !note.isEmpty())
        lines << QString() << note;
    ShowLines(lines);
}

std::optional<std::vector<uint8_t>> TfrmDecode::ReadTyped(const QString &text, int count, const QString &tooShort,
                                                           const QString &example)
{
    using namespace packetexplain;
    // When the text is long enough but a byte is bad, only mmo1 reports the problem and readBytes
    // below returns nothing, so no message box appears.
    const QString wrong = unreadableByte(text, count);
    if (!wrong.isEmpty())
        ShowLines({wrong, QStringLiteral("每个字节写两位十六进制数，字节之间用空格隔开，例如 ") + example});
    // A text that is too short gets a message box as well, which repeats the wrong-byte line.
    if (text.size() < minimumChars(count)) {
        Dialogs::current().messageBox(tooShort + QLatin1Char('\n') + wrong, windowTitle(), MsgIcon::Warning);
        return std::nullopt;
    }
    return readBytes(text, count);
}

void TfrmDecode::btn3BytesClick()
{
    if (const auto bytes = ReadTyped(edt1->text(), 3, QStringLiteral("三个字节用空格隔开"), kDefault3Bytes))
        ShowExplanation(packetexplain::explainThreeBytes((*bytes)[0], (*bytes)[1], (*bytes)[2]), edt1->text(), 3);
}

void TfrmDecode::btn4BytesClick()
{
    if (const auto bytes = ReadTyped(edt2->text(), 4, QStringLiteral("四个字节用空格隔开"), kDefault4Bytes))
        ShowExplanation(packetexplain::explainFourBytes((*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]), edt2->text(), 4);
}
