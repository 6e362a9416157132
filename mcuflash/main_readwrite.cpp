// TFrmMain: writing to the loader's memory (images from a file, or the send area in one frame),
// the image packets, reading memory back, and saving what was read.
#include "main.h"

#include "Comm.h"
#include "Dialogs.h"
#include "HexText.h"
#include "LoaderFrames.h"
#include "MemoLines.h"
#include "NumberEntry.h"
#include "TerminalText.h"
#include "Tick.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <stdexcept>

namespace {

constexpr int kMaxReadLength = 255;

void message(const QString &text)
{
    Dialogs::current().messageBox(text, QApplication::applicationName(), MsgIcon::None);
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()).toLocal8Bit().toStdString());
    return file.readAll();
}

// Names of the areas in the progress bar, by area code - 1.
const QString kAreaNames[] = {QStringLiteral("写Flash"), QStringLiteral("写Xdata"), QStringLiteral("写IFB")};

const QString kWriteLogs[] = {QStringLiteral("write flash!"), QStringLiteral("write xdata!"),
                              QStringLiteral("write IFB!")};

} // namespace

void TFrmMain::Button2Click()
{
    if (const auto path = Dialogs::current().openFile(QString(), BinFileFilter(), QString()))
        Edit2->setText(*path);
}

// The data file must exist even when the send area is the source. A file is written as an image
// from address 0, whatever the start address says.
void TFrmMain::BtnWriteDataClick()
{
    if (!PortOpened() || !AddressAccepted(Edit1))
        return;
    Link.FrameSent = true;
    const uint16_t start = ParseHexAddress(Edit1->text());
    if (!QFileInfo(Edit2->text()).isFile()) {
        message(QStringLiteral("指定的文件不存在\r请重新选择要发送的数据文件！"));
        Button2->setFocus();
        return;
    }
    if (ComboBox3->currentIndex() == 1) {
        WriteFromSendArea(start);
        return;
    }
    const int area = cbDataToWhere->currentIndex();
    StartImageTransfer(loader::Area(area + 1), Edit2->text(), kWriteLogs[area]);
}

// One WriteMem frame holds at most 250 data bytes; a longer send area is refused.
void TFrmMain::WriteFromSendArea(uint16_t start)
{
    if (cbsendHex->isChecked() && !SendAreaIsHex())
        return;
    const QByteArray data = SendAreaBytes(LinesText(Memo2), cbsendHex->isChecked());
    if (data.size() > loader::kMaxWriteData) {
        message(QStringLiteral("发送区的数据不应大于250个字节！"));
        Memo2->setFocus();
        return;
    }
    const QByteArray frame = loader::WriteMemFrame(loader::Area(cbDataToWhere->currentIndex() + 1), start, data);
    SendFrame(frame);
    ExpectAnswer(frame, QStringLiteral("写数据"));
}

// Reads the file, makes the area's image of it and sends its first packet; an image the area
// cannot take is refused with a log line.
void TFrmMain::StartImageTransfer(loader::Area area, const QString &path, const QString &logText)
{
    const QByteArray file = readWholeFile(path);
    AddLog(QStringLiteral("file size: ") + QString::number(file.size()) + QStringLiteral("bytes"));
    AddLog(logText);
    const image::ImageBuild build = image::BuildImage(area, file);
    if (!build.image) {
        AddLog(build.refusal);
        return;
    }
    Transfer.Load(*build.image);
    Link.Writing = true;
    transferStartTick_ = tick::now();
    SendPacket(0);
}

// Packet k of the image, written to the port directly (image packets are not counted in Tx);
// past the last packet the transfer ends. The packet is handed to the port before it is logged
// and shown, so the line does not wait for the text areas.
void TFrmMain::SendPacket(int k)
{
    const QString area = kAreaNames[std::clamp(Transfer.PacketArea - 1, 0, 2)];
    if (k >= Transfer.PacketCount) {
        Link.Writing = false;
        ShowProgress(area, Transfer.PacketCount, Transfer.PacketCount);
        return;
    }
    Link.FrameSent = true;
    const QByteArray frame = Transfer.PacketFrame(k);
    WritePacket(frame);
    ExpectAnswer(frame, QStringLiteral("写入第") + QString::number(k) + QStringLiteral("包"));
    ShowProgress(area, k, Transfer.PacketCount);
    AddLog(QStringLiteral("PC :写入第") + QString::number(k) + QStringLiteral("包（128bytes）数据。。"));
    ShowSent(BytesToHex(frame));
}

bool TFrmMain::WritePacket(const QByteArray &frame)
{
    if (Comm1->Queued() == 0)
        sendTotal_ = 0;
    if (!Comm1->WriteCommData(frame))
        return false;
    Queue(frame, false);
    return true;
}

// The reply stands alone in the cleared receive area; it is compared with the image written
// last, from the address this read started at.
void TFrmMain::BtnReadDataClick()
{
    if (!PortOpened() || !AddressAccepted(Edit3))
        return;
    const int length = ParseInteger(Edit4->text());
    if (length > kMaxReadLength || length < 0) {
        message(length < 0 ? QStringLiteral("读取数据的长度不能小于0，请重新设置")
                           : QStringLiteral("读取数据的长度应该小于255个字节，请重新设置"));
        Edit4->setFocus();
        return;
    }
    const uint16_t start = ParseHexAddress(Edit3->text());
    Manual.ReadVerify = true;
    Manual.ReadStart = start;
    SendCommand(loader::ReadMemFrame(loader::Area(cbReadWhereData->currentIndex() + 1), start, uint8_t(length)),
                QStringLiteral("从MCU读数据 "));
    Memo1->clear();
}

void TFrmMain::Button7Click()
{
    const QString name = SaveReceiveArea(Edit5->text(), QStringLiteral("ReadData"));
    Dialogs::current().messageBox(name + QStringLiteral("\r\r\t") + QStringLiteral("已保存"), QStringLiteral("读取的数据"),
                                  MsgIcon::Warning);
}

void TFrmMain::Button8Click()
{
    if (const auto folder = BrowseFolder(QStringLiteral("请选择要保存读取数据的目录")))
        Edit5->setText(*folder);
}
