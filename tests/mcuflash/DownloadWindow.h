// The window on a pseudo terminal for the download tests: its port is the terminal's device,
// named in the tool's settings file (with the loader's codes); the test plays the loader on the
// other side, feeds chunks to the receive event and reads what the tool put on the line.
#pragma once

#include "HexText.h"
#include "MemoLines.h"
#include "PtyPair.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "TempDir.h"
#include "main.h"

#include "Comm.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

class DownloadWindow : public ::testing::Test {
protected:
    DownloadWindow()
        : settingsPath(dir.write(QStringLiteral("mcuflash.ini"),
                                 "[Ports]\r\nSim=" + pty.devicePath().toLocal8Bit()
                                     + "\r\n[Loader]\r\nUnlockCode=A1 B2 C3 D4\r\nReadEnableCode=5A\r\n")),
          form(settingsPath, [] { return QStringList(); })
    {
    }

    void open()
    {
        form.btnSwitchClick();
        ASSERT_TRUE(form.Comm1->IsOpen());
    }
    void manualMode()
    {
        form.CheckBox1->setChecked(false);
        form.CheckBox1Click();
    }
    void receive(const QByteArray &chunk) { form.Comm1ReceiveData(chunk); }
    void receive(const char *hex) { receive(HexToBytes(QString::fromLatin1(hex))); }
    QStringList logLines() const { return LinesText(form.Memo3).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QString lastLog() const { return LastLineTail(form.Memo3); }
    // What the tool put on the line, as hexadecimal; nothing more may follow within a short wait.
    QString sentHex(int count)
    {
        const QByteArray bytes = pty.read(count);
        EXPECT_TRUE(pty.read(1, 50).isEmpty()) << "more bytes than expected on the line";
        return BytesToHex(bytes);
    }
    // Nothing on the line within a short wait.
    bool lineQuiet() { return pty.read(1, 100).isEmpty(); }

    TempDir dir;
    PtyPair pty;
    QString settingsPath;
    ScriptedDialogs dialogs;
    TFrmMain form;
};

// A valid frame around the bytes from Len on (the check code is added).
inline QByteArray loaderFrame(const char *fromLen)
{
    QByteArray bytes = QByteArray(1, char(0xFF)) + HexToBytes(QString::fromLatin1(fromLen));
    uint8_t check = 0;
    for (int i = 1; i < bytes.size(); ++i)
        check ^= uint8_t(bytes[i]);
    return bytes + char(check);
}
