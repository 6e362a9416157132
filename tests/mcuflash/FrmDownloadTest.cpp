// The manual download commands of TFrmMain under the offscreen platform: the mode rule, the
// controls, every command's frame and log line, the address and length checks, writing images
// and the send area, reading back, following the loader's rate, and saving read data.
#include "DownloadWindow.h"
#include "AnswerTimeout.h"
#include "NumberEntry.h"
#include "WaitFor.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <termios.h>

namespace {

// Every test in this fixture starts with the one-key mode switched off, so the manual command
// buttons are enabled before any of them is clicked.
class McuFrmDownload : public DownloadWindow {
protected:
    // Runs the mode rule once with the check box cleared; the tests below rely on this state and
    // click commands without changing the mode themselves.
    McuFrmDownload() { manualMode(); }

    // The first packets of an image: acknowledged one by one, each Ack answered with the next.
    void acknowledge(int count)
    {
        // Each frame is loaderFrame("03 80 00 00"): length 03, code 80, result 00 00, and check 03
        // ^ 80 ^ 00 ^ 00 = 83. During an image write each such Ack makes the tool send the next
        // packet, so count Acks advance count packets.
        for (int i = 0; i < count; ++i)
            receive("FF 03 80 00 00 83");
    }
};

// The message every command shows when it is clicked while the port is closed.
const QString kPortClosed = QStringLiteral("请先打开串口！");

} // namespace

TEST_F(McuFrmDownload, ModeRuleEnablesOneGroupAndLeavesTheCrystalCheckAlone)
{
    // The controls of one-key mode; they must be enabled exactly when CheckBox1 is checked.
    const QStringList oneKey{"Button20", "Button18", "Button19", "ComboBox7"};
    const QStringList manual{
        "BtnSetMcuBaudRate", "cbSetMCUBaudRate", "Button10", "BtnUnlock",    "BtnErCode",       "cbCodeSelect",
        "Button15",          "ComboBox6",        "Button2",  "Edit1",        "ComboBox3",       "cbDataToWhere",
        "BtnWriteData",      "BtnEnableRead",    "Edit3",    "Edit4",        "cbReadWhereData", "BtnReadData",
        "Button7",           "Button8",          "Edit6",    "BtnXdataFunc", "Button14",        "Button11",
        "Button13",          "ComboBox4",        "ComboBox5", "Button16"};
    // The data file, the save path, the two image file edits and both check boxes must stay
    // enabled in either mode.
    const QStringList always{"CheckBox5", "CheckBox1", "Edit2", "Edit5", "Edit7", "Edit8"};
    // The fixture left the box cleared, so the first click checks it, the second clears it and the
    // third checks it again.
    for (const bool checked : {true, false, true}) {
        form.CheckBox1->click(); // the user's click toggles and runs the rule
        ASSERT_EQ(form.CheckBox1->isChecked(), checked);
        for (const QString &name : oneKey + manual + always) {
            const auto *control = form.findChild<QWidget *>(name);
            ASSERT_NE(control, nullptr) << name.toStdString();
            // A control is enabled when it belongs to the always group, or when its group matches
            // the mode. For example, BtnWriteData with the box checked gives false == true, so it
            // is disabled.
            const bool expected = always.contains(name) || (oneKey.contains(name) == checked);
            EXPECT_EQ(control->isEnabled(), expected) << name.toStdString() << " one-key " << checked;
        }
    }
}

TEST(McuFrmDownloadStart, StartsInOneKeyModeWithTheInitialValues)
{
    TempDir dir;
    ScriptedDialogs dialogs;
    // The settings file is named but never written, so the window starts from its built-in
    // defaults and has no port entry.
    TFrmMain form(dir.file(QStringLiteral("mcuflash.ini")), [] { return QStringList(); });
    EXPECT_TRUE(form.CheckBox1->isChecked());
    EXPECT_TRUE(form.Button20->isEnabled());
    EXPECT_FALSE(form.BtnWriteData->isEnabled());

    const std::pair<const char *, const char *> captions[] = {
        {"Button20", "一键升级"}, {"Button18", "选择将写入的Xdata文件"}, {"Button19", "选择将写入的Flash文件"},
        {"Button11", "握手发起"}, {"BtnSetMcuBaudRate", "设置MCU的波特率"}, {"Button10", "测试波特率"},
        {"BtnUnlock", "解锁"}, {"BtnErCode", "擦除"}, {"Button15", "擦除Page"}, {"Button2", "选择写入的数据文件"},
        {"BtnWriteData", "写数据"}, {"BtnEnableRead", "使能读MCU数据"}, {"BtnReadData", "读数据"},
        {"Button7", "保存读出的数据到文件"}, {"Button8", "更改路径"}, {"BtnXdataFunc", "调用Xdata里的函数"},
        {"Button13", "设置Ram和Flash的大小"}, {"Button16", "晶振校验"}, {"Button14", "升级结束"},
    };
    for (const auto &[name, caption] : captions) {
        const auto *button = form.findChild<QPushButton *>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), QString::fromUtf8(caption)) << name;
    }
    EXPECT_EQ(form.CheckBox1->text(), QStringLiteral("一键升级"));
    EXPECT_EQ(form.CheckBox5->text(), QStringLiteral("校验晶振"));
    EXPECT_FALSE(form.CheckBox5->isChecked());

    // Each entry gives an edit, its starting text and whether it is read-only. The paths and
    // placeholder texts are read-only; the addresses and the read length can be edited.
    const std::tuple<QLineEdit *, QString, bool> edits[] = {
        {form.Edit1, "0x0000", false}, {form.Edit2, "还没有选择数据文件", true}, {form.Edit3, "0x0000", false},
        {form.Edit4, "128", false}, {form.Edit5, QDir::homePath() + "/COMRec/", true}, {form.Edit6, "0x0000", false},
        {form.Edit7, "还没有选择Xdata文件", true}, {form.Edit8, "还没有选择Flash文件", true},
    };
    for (const auto &[edit, text, readOnly] : edits) {
        EXPECT_EQ(edit->text(), text) << edit->objectName().toStdString();
        EXPECT_EQ(edit->isReadOnly(), readOnly) << edit->objectName().toStdString();
    }

    const auto items = [](const QComboBox *list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    };
    // The index of a rate in this list is the byte sent in the set-rate frame and read from the
    // loader's rate reply. Index 4 is 9600, and index 8 is 115200.
    const QStringList bauds{"auto", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    const std::tuple<QComboBox *, QStringList, QString> lists[] = {
        {form.cbSetMCUBaudRate, bauds, "auto"},
        {form.ComboBox7, bauds, "auto"},
        {form.cbCodeSelect, {"FLASH", "IFB"}, "FLASH"},
        {form.ComboBox3, {"从文件发送", "从发送区发送"}, "从文件发送"},
        {form.cbDataToWhere, {"FLASH", "XDATA", "IFB"}, "FLASH"},
        {form.cbReadWhereData, {"FLASH", "XDATA", "IFB"}, "FLASH"},
        {form.ComboBox4, {"8k", "16k", "32k"}, "32k"},
        {form.ComboBox5, {"512", "1k", "1.5k", "2k"}, "2k"},
    };
    for (const auto &[list, texts, current] : lists) {
        EXPECT_EQ(items(list), texts) << list->objectName().toStdString();
        EXPECT_EQ(list->currentText(), current) << list->objectName().toStdString();
    }
    // The page list holds 1 through 32; the page-erase frame encodes the chosen page, not the
    // shown text.
    EXPECT_EQ(form.ComboBox6->count(), 32);
    EXPECT_EQ(form.ComboBox6->currentText(), QStringLiteral("1"));
    EXPECT_EQ(form.ComboBox6->itemText(31), QStringLiteral("32"));
    const std::pair<const char *, const char *> labels[] = {
        {"lblMcuBaud", "设置MCU的波特率值"}, {"lblWriteAddress", "设置写首地址:"}, {"lblReadAddress", "设置读首地址:"},
        {"lblReadLength", "设置读数据长度"}, {"lblFunctionAddress", "设置函数地址:"},
    };
    for (const auto &[name, caption] : labels)
        EXPECT_EQ(form.findChild<QLabel *>(QLatin1String(name))->text(), QString::fromUtf8(caption)) << name;
}

TEST_F(McuFrmDownload, EachCommandSendsItsFrameAndLogsIt)
{
    struct Case {
        void (TFrmMain::*click)();
        std::function<void(TFrmMain &)> setUp;
        const char *frame;
        const char *log;
    };
    const auto none = [](TFrmMain &) {};
    // Each frame is FF, a length covering the code and its parameters, then the check, which is
    // the XOR of every byte after FF. For "FF 02 01 04 07" that is 02 ^ 01 ^ 04 = 07. The unlock
    // bytes A1 B2 C3 D4 and the read-enable 5A come from the settings file. Page 32 becomes 7C 00,
    // that is (32 - 1) * 0x400.
    const Case cases[] = {
        {&TFrmMain::BtnSetMcuBaudRateClick, [](TFrmMain &f) { f.cbSetMCUBaudRate->setCurrentIndex(4); },
         "FF 02 01 04 07", "设置MCU波特率 "},
        {&TFrmMain::Button10Click, none, "FF 01 02 03", "测试波特率"},
        {&TFrmMain::BtnUnlockClick, none, "FF 05 03 A1 B2 C3 D4 02", "解锁 "},
        {&TFrmMain::BtnErCodeClick, none, "FF 02 05 00 07", "擦除 "},
        {&TFrmMain::BtnErCodeClick, [](TFrmMain &f) { f.cbCodeSelect->setCurrentIndex(1); }, "FF 02 05 01 06", "擦除 "},
        {&TFrmMain::Button15Click, none, "FF 03 0A 00 00 09", "擦除PAGE 1"},
        {&TFrmMain::Button15Click, [](TFrmMain &f) { f.ComboBox6->setCurrentIndex(31); }, "FF 03 0A 7C 00 75",
         "擦除PAGE 32"},
        {&TFrmMain::BtnEnableReadClick, none, "FF 02 09 5A 51", "使能读MCU数据"},
        {&TFrmMain::BtnXdataFuncClick, [](TFrmMain &f) { f.Edit6->setText("0x1234"); }, "FF 04 03 12 34 00 21",
         "调用Xdata里的函数 "},
        {&TFrmMain::Button13Click, none, "FF 02 0B 0E 07", "Set Flash to be 32k,RAM to be 2k"},
        {&TFrmMain::Button13Click,
         [](TFrmMain &f) {
             // Flash 8k and RAM 1.5k give the parameter 08, where the defaults of 32k and 2k give
             // 0E.
             f.ComboBox4->setCurrentIndex(0);
             f.ComboBox5->setCurrentIndex(2);
         },
         "FF 02 0B 08 01", "Set Flash to be 8k,RAM to be 1.5k"},
        {&TFrmMain::Button16Click, none, "FF 01 0B 0A", "晶振校验.."},
        {&TFrmMain::Button14Click, none, "FF 01 07 06", "升级结束.."},
        {&TFrmMain::BtnReadDataClick, none, "FF 05 08 01 00 00 80 8C", "从MCU读数据 "},
    };
    // CheckBox2 is set before any command is sent.
    open();
    form.CheckBox2->setChecked(true);
    int32_t tx = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        // Cleared before each click, so the check below proves that this command itself marked a
        // frame as sent.
        form.Link.FrameSent = false;
        c.setUp(form);
        (form.*c.click)();
        // Reads exactly the frame's length, then fails if any further byte arrives within the
        // short wait, so a doubled send cannot pass.
        EXPECT_EQ(sentHex(int(HexToBytes(QString::fromLatin1(c.frame)).size())), QLatin1String(c.frame));
        EXPECT_EQ(lastLog(), QString::fromUtf8(c.log));
        EXPECT_EQ(LastLineTail(form.Memo2), QLatin1String(c.frame)) << "shown in the send area";
        EXPECT_TRUE(form.Link.FrameSent);
        // TxCount adds up the bytes of every command frame. The last check compares it with this
        // running total once the port's queue is empty.
        tx += int32_t(HexToBytes(QString::fromLatin1(c.frame)).size());
        EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
        EXPECT_EQ(form.TxCount, tx);
    }
    // These flags are still set after every command has been run once.
    EXPECT_TRUE(form.Manual.BaudTesting);
    EXPECT_TRUE(form.Manual.ReadVerify);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(McuFrmDownload, HandshakeButtonStartsSyncBytes)
{
    open();
    form.Button11Click();
    EXPECT_TRUE(form.Link.Handshaking);
    EXPECT_TRUE(form.tmrSync->isActive());
    EXPECT_EQ(lastLog(), QStringLiteral("握手。。。"));
    EXPECT_FALSE(form.Link.FrameSent) << "no frame";
    // The periodic timer is stopped and its slot is called by hand, so exactly one sync byte 00
    // reaches the line.
    form.tmrSync->stop();
    form.tmrSyncTimer();
    EXPECT_EQ(sentHex(1), QStringLiteral("00"));
}

TEST_F(McuFrmDownload, EveryCommandNeedsAnOpenPort)
{
    // An existing image is set, so the write command can only be refused for the closed port.
    form.Edit2->setText(dir.write(QStringLiteral("image.bin"), QByteArray(10, 'x')));
    const std::vector<void (TFrmMain::*)()> commands = {
        &TFrmMain::Button11Click,     &TFrmMain::BtnSetMcuBaudRateClick, &TFrmMain::Button10Click,
        &TFrmMain::BtnUnlockClick,    &TFrmMain::BtnErCodeClick,         &TFrmMain::Button15Click,
        &TFrmMain::BtnEnableReadClick, &TFrmMain::BtnXdataFuncClick,     &TFrmMain::Button13Click,
        &TFrmMain::Button16Click,     &TFrmMain::Button14Click,          &TFrmMain::BtnWriteDataClick,
        &TFrmMain::BtnReadDataClick,
    };
    for (const auto command : commands)
        (form.*command)();
    // The thirteen commands give thirteen identical messages, one per click.
    EXPECT_EQ(dialogs.messages(), QStringList(int(commands.size()), kPortClosed));
    // With every command refused, nothing waits for a response, no sync timer runs, no byte is
    // counted and no log line is written.
    EXPECT_FALSE(form.Link.RoutesToResponse());
    EXPECT_FALSE(form.tmrSync->isActive());
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    EXPECT_EQ(form.TxCount, 0);
    EXPECT_TRUE(LinesText(form.Memo3).isEmpty());
}

TEST_F(McuFrmDownload, AddressEntriesAreCheckedBeforeAnythingIsSent)
{
    form.Edit2->setText(dir.write(QStringLiteral("image.bin"), QByteArray(10, 'x')));
    const QString prefix = QStringLiteral("函数地址应为\"0x\"开头的十六机制");
    const QString range = QStringLiteral("函数地址的范围为：0x0000 ~ 0xffff");
    struct Case {
        QLineEdit *edit;
        void (TFrmMain::*click)();
        const char *text;
        QString message;
    };
    // Only the write address adds a trailing space to the prefix message. "0X" in capitals passes
    // the prefix check. "0x00000" is refused for its range even though its value is zero, because
    // it has five hex digits.
    const Case cases[] = {
        {form.Edit1, &TFrmMain::BtnWriteDataClick, "1000", prefix + QLatin1Char(' ')},
        {form.Edit1, &TFrmMain::BtnWriteDataClick, "0x12345", range},
        {form.Edit3, &TFrmMain::BtnReadDataClick, "1000", prefix},
        {form.Edit3, &TFrmMain::BtnReadDataClick, "0X12345", range},
        {form.Edit6, &TFrmMain::BtnXdataFuncClick, "$1000", prefix},
        {form.Edit6, &TFrmMain::BtnXdataFuncClick, "0x00000", range},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        dialogs.shown.clear();
        c.edit->setText(QLatin1String(c.text));
        (form.*c.click)();
        EXPECT_EQ(dialogs.messages(), QStringList{c.message});
        EXPECT_FALSE(form.Link.FrameSent);
    }
    form.Edit6->setText(QStringLiteral("0xZZ"));
    // A prefix that is present but followed by non-hex digits is not reported in a box; the
    // conversion error leaves the click, and neither the line nor the log shows anything.
    EXPECT_THROW(form.BtnXdataFuncClick(), ConversionError);
    EXPECT_TRUE(lineQuiet());
    EXPECT_TRUE(LinesText(form.Memo3).isEmpty());
}

TEST_F(McuFrmDownload, FlashFileGoesOutAsPacketsOnePerAckFromAddressZero)
{
    // Each byte holds its own index mod 256, so every packet's payload can be told from the
    // others.
    QByteArray file(300, '\0');
    for (int i = 0; i < file.size(); ++i)
        file[i] = char(i);
    form.Edit2->setText(dir.write(QStringLiteral("flash.bin"), file));
    form.Edit1->setText(QStringLiteral("0x1000"));
    open();
    form.BtnWriteDataClick();
    // The write address 0x1000 is ignored for an image file: the first packet is addressed 0000,
    // as the header below shows.
    EXPECT_EQ(logLines(), (QStringList{"file size: 300bytes", "write flash!", "PC :写入第0包（128bytes）数据。。"}));
    // A packet is 136 bytes: FF, the length 85 (133 = five header bytes plus 128 data bytes), code
    // 06, target 01 for flash, the address high byte then low byte, the count 80, the 128 data
    // bytes and the check.
    const QByteArray first = pty.read(136);
    EXPECT_EQ(BytesToHex(first.left(7)), QStringLiteral("FF 85 06 01 00 00 80"));
    EXPECT_EQ(first.mid(7, 128), file.left(128));
    EXPECT_TRUE(lineQuiet()) << "the next packet waits for the Ack";
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    // Unlike command frames and the send area, image packets leave TxCount at zero.
    EXPECT_EQ(form.TxCount, 0) << "image packets are not counted";
    EXPECT_TRUE(form.Link.Writing);

    acknowledge(1);
    EXPECT_EQ(logLines().mid(3), (QStringList{"PC :写入第1包（128bytes）数据。。", "收到确认！"}));
    // The second packet starts at 0x0080; the log shows the next packet line, then the Ack line.
    EXPECT_EQ(BytesToHex(pty.read(136).left(7)), QStringLiteral("FF 85 06 01 00 80 80"));
    acknowledge(1);
    const QByteArray last = pty.read(136);
    EXPECT_EQ(BytesToHex(last.left(7)), QStringLiteral("FF 85 06 01 01 00 80"));
    // 300 - 256 = 44 bytes are left for the third packet at 0x0100, so it is padded with 128 - 44
    // = 84 zero bytes.
    EXPECT_EQ(last.mid(7, 128), file.mid(256) + QByteArray(84, '\0'));
    acknowledge(1);
    EXPECT_FALSE(form.Link.Writing);
    // The third Ack ends the write. The index then counts all three packets, and nothing more is
    // sent.
    EXPECT_EQ(form.Transfer.PacketIndex, 3);
    EXPECT_TRUE(lineQuiet());
}

TEST_F(McuFrmDownload, FailedAckStopsTheTransferWithoutResending)
{
    form.Edit2->setText(dir.write(QStringLiteral("flash.bin"), QByteArray(1000, 'x')));
    open();
    form.BtnWriteDataClick();
    pty.read(136);
    // Result byte 01 in place of 00 marks a failed Ack.
    receive(loaderFrame("03 80 01 00"));
    EXPECT_EQ(lastLog(), QStringLiteral("ret:失败！"));
    EXPECT_TRUE(lineQuiet());
    // After a failed Ack the tool sends no packet, yet the write stays open and the packet index
    // stays at 0.
    EXPECT_TRUE(form.Link.Writing);
    EXPECT_EQ(form.Transfer.PacketIndex, 0);
}

TEST_F(McuFrmDownload, XdataAndIfbImages)
{
    // The content varies with the position, so the offset each packet is taken from can be
    // checked.
    QByteArray big(65536, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 13 >> 3);
    form.Edit2->setText(dir.write(QStringLiteral("xdata.bin"), big));
    form.cbDataToWhere->setCurrentIndex(1);
    open();
    form.BtnWriteDataClick();
    EXPECT_EQ(logLines().mid(0, 2), (QStringList{"file size: 65536bytes", "write xdata!"}));
    // XDATA packets use code 04 and target 02, with addresses counting up from 0000 in steps of
    // 0x80.
    const char *headers[] = {"FF 85 04 02 00 00 80", "FF 85 04 02 00 80 80", "FF 85 04 02 01 00 80",
                             "FF 85 04 02 01 80 80", "FF 85 04 02 02 00 80", "FF 85 04 02 02 80 80"};
    for (int k = 0; k < 6; ++k) {
        const QByteArray packet = pty.read(136);
        EXPECT_EQ(BytesToHex(packet.left(7)), QLatin1String(headers[k]));
        // Each packet's data comes from file offset 0xF400 plus 128 per packet, while its address
        // starts at zero.
        EXPECT_EQ(packet.mid(7, 128), big.mid(0xF400 + k * 128, 128)) << k;
        acknowledge(1);
    }
    // The sixth Ack ends the XDATA write.
    EXPECT_FALSE(form.Link.Writing);

    form.Button9Click();
    form.cbDataToWhere->setCurrentIndex(2);
    form.Edit2->setText(dir.write(QStringLiteral("ifb.bin"), QByteArray(257, 'i')));
    // An IFB image of 257 bytes is refused after the size and target are logged, and nothing is
    // sent; the 256-byte image below is accepted.
    form.BtnWriteDataClick();
    EXPECT_EQ(logLines(), (QStringList{"file size: 257bytes", "write IFB!", "IFB数据不应大于256个字节！"}));
    EXPECT_TRUE(lineQuiet());

    form.Button9Click();
    form.Edit2->setText(dir.write(QStringLiteral("ifb.bin"), QByteArray(256, 'i')));
    form.BtnWriteDataClick();
    // IFB packets use code 06 like flash, but with target 03.
    EXPECT_EQ(BytesToHex(pty.read(136).left(7)), QStringLiteral("FF 85 06 03 00 00 80"));
    acknowledge(1);
    EXPECT_EQ(BytesToHex(pty.read(136).left(7)), QStringLiteral("FF 85 06 03 00 80 80"));

    form.Button9Click();
    form.cbDataToWhere->setCurrentIndex(0);
    // A flash image one byte over 65536 is refused in the same way.
    form.Edit2->setText(dir.write(QStringLiteral("huge.bin"), QByteArray(65537, 'f')));
    form.BtnWriteDataClick();
    EXPECT_EQ(logLines(), (QStringList{"file size: 65537bytes", "write flash!", "Flash数据不应大于65536个字节！"}));
    EXPECT_TRUE(lineQuiet());
}

TEST_F(McuFrmDownload, WriteNeedsTheDataFileWhateverTheSource)
{
    open();
    for (const int source : {0, 1}) {
        dialogs.shown.clear();
        form.ComboBox3->setCurrentIndex(source);
        form.Edit2->setText(dir.file(QStringLiteral("missing.bin")));
        form.BtnWriteDataClick();
        EXPECT_EQ(dialogs.messages(), QStringList{"指定的文件不存在\r请重新选择要发送的数据文件！"});
        EXPECT_TRUE(lineQuiet());
    }
}

TEST_F(McuFrmDownload, SendAreaGoesOutAsOneWriteMemFrameAtTheStartAddress)
{
    // The file only has to exist; the bytes sent come from the send area.
    form.Edit2->setText(dir.write(QStringLiteral("any.bin"), "x"));
    form.ComboBox3->setCurrentIndex(1);
    form.cbDataToWhere->setCurrentIndex(1);
    form.Edit1->setText(QStringLiteral("0x1000"));
    form.Memo2->setPlainText(QStringLiteral("01 02 03"));
    open();
    form.BtnWriteDataClick();
    // Length 08 covers 04 02 10 00 03 and the three data bytes. The target is 02 (XDATA), the
    // address 10 00 comes from Edit1, and the count is 03. The check is the XOR of all bytes after
    // FF, which gives 1D.
    EXPECT_EQ(sentHex(11), QStringLiteral("FF 08 04 02 10 00 03 01 02 03 1D"));
    EXPECT_TRUE(waitFor([&] { return form.Comm1->Queued() == 0; })) << "everything queued has left";
    // The send-area frame is counted in TxCount, unlike image packets, and nothing is written to
    // the log.
    EXPECT_EQ(form.TxCount, 11);
    EXPECT_TRUE(LinesText(form.Memo3).isEmpty()) << "nothing logged";
    EXPECT_TRUE(form.Link.FrameSent);

    // With hex sending off, the text goes out as its character codes: "AB" becomes 41 42.
    form.cbsendHex->setChecked(false);
    form.Memo2->setPlainText(QStringLiteral("AB"));
    form.BtnWriteDataClick();
    EXPECT_EQ(sentHex(10), QStringLiteral("FF 07 04 02 10 00 02 41 42 10"));

    form.cbsendHex->setChecked(true);
    // 500 hex digits make 250 bytes, plus eight frame bytes: 258 on the line.
    form.Memo2->setPlainText(QString(500, QLatin1Char('7')));
    form.BtnWriteDataClick();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(pty.read(258).size(), 258) << "250 bytes fit one frame";
    // One more byte gives 251, which is over the limit, so nothing is sent.
    form.Memo2->appendPlainText(QStringLiteral("01"));
    form.BtnWriteDataClick();
    EXPECT_EQ(dialogs.messages(), QStringList{"发送区的数据不应大于250个字节！"});
    EXPECT_TRUE(lineQuiet());
}

TEST_F(McuFrmDownload, ReadLengthIsCheckedAndTheReplyStandsAlone)
{
    open();
    // Puts bytes into the receive area, so that a later read request can be seen to clear it.
    receive("41 42");
    // 255 is sent as FF and 0 as 00, giving checks F3 and 0C. A length of 256 or one below zero is
    // refused before anything is sent.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"255", "FF 05 08 01 00 00 FF F3", ""},
        {"0", "FF 05 08 01 00 00 00 0C", ""},
        {"256", "", "读取数据的长度应该小于255个字节，请重新设置"},
        {"-1", "", "读取数据的长度不能小于0，请重新设置"},
    };
    for (const auto &[length, frame, message] : cases) {
        SCOPED_TRACE(length);
        dialogs.shown.clear();
        form.Edit4->setText(QLatin1String(length));
        form.BtnReadDataClick();
        if (*frame) {
            EXPECT_EQ(sentHex(8), QLatin1String(frame));
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_TRUE(LinesText(form.Memo1).isEmpty()) << "the receive area is cleared";
        } else {
            EXPECT_EQ(dialogs.messages(), QStringList{QString::fromUtf8(message)});
            EXPECT_TRUE(lineQuiet());
        }
    }
    // Text that is not a number throws a conversion error from the click, with no box.
    form.Edit4->setText(QStringLiteral("12a"));
    EXPECT_THROW(form.BtnReadDataClick(), ConversionError);

    form.Edit3->setText(QStringLiteral("0x0100"));
    form.Edit4->setText(QStringLiteral("3"));
    form.cbReadWhereData->setCurrentIndex(2);
    form.BtnReadDataClick();
    // Target 03 is IFB, the address is 01 00 and the count is 03. The check is 05 ^ 08 ^ 03 ^ 01 ^
    // 00 ^ 03 = 0C.
    EXPECT_EQ(sentHex(8), QStringLiteral("FF 05 08 03 01 00 03 0C"));
    // A read reply with code 82 is shown whole in the receive area, and its data length of 3 is
    // logged.
    receive("FF 07 82 00 00 00 11 22 33 85");
    EXPECT_EQ(LinesText(form.Memo1), QStringLiteral("FF 07 82 00 00 00 11 22 33 85"));
    EXPECT_EQ(lastLog(), QStringLiteral("ret:MCU返回数据包长度：3"));
}

TEST_F(McuFrmDownload, ReadBackIsComparedWithTheImageFromTheAddressOfTheRead)
{
    QByteArray file(384, '\0');
    for (int i = 0; i < file.size(); ++i)
        file[i] = char(i * 5);
    form.Edit2->setText(dir.write(QStringLiteral("flash.bin"), file));
    open();
    form.BtnWriteDataClick();
    acknowledge(3);
    form.Edit3->setText(QStringLiteral("0x0010"));
    form.Edit4->setText(QStringLiteral("4"));
    form.BtnReadDataClick();
    // The edit changes after the request is sent. A match can therefore only come from the address
    // kept with the request, 0x10, not from the edit's current text.
    form.Edit3->setText(QStringLiteral("0x0000")); // changed while the reply is on its way
    // FF 08 82 00 00 00, then the four image bytes at 0x10, then a zero that is replaced by the
    // check.
    QByteArray reply = QByteArray::fromHex("FF0882000000") + file.mid(0x10, 4);
    reply.append('\0');
    uint8_t check = 0;
    // The XOR skips the leading FF and the placeholder itself, as in loaderFrame.
    for (int i = 1; i < reply.size() - 1; ++i)
        check ^= uint8_t(reply[i]);
    reply[reply.size() - 1] = char(check);
    receive(reply);
    // The data read at 0x10 matches the written image at 0x10, so the match line is logged.
    EXPECT_EQ(lastLog(), QStringLiteral("读出数据和写入的数据相符！"));
}

TEST_F(McuFrmDownload, BaudReplyMovesThePortToTheLoadersRate)
{
    open();
    form.Link.FrameSent = true;
    // Result 00 and rate index 08 move the port to 115200. The port stays open, the rate list
    // follows and is locked, and the pseudo terminal itself is switched to B115200.
    receive(loaderFrame("03 81 00 08"));
    EXPECT_EQ(lastLog(), QStringLiteral("ret:波特率设置成功确认！"));
    EXPECT_TRUE(form.Comm1->IsOpen());
    EXPECT_EQ(form.Comm1->BaudRate, 115200);
    EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("115200"));
    EXPECT_FALSE(form.ComboBox2->isEnabled());
    EXPECT_EQ(form.btnSwitch->text(), QStringLiteral("关闭串口"));
    termios settings{};
    ASSERT_EQ(tcgetattr(pty.masterFd(), &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B115200));

    // Index 00 ("auto") and 0C, which is past the end of the list, have no matching rate, so the
    // port keeps 115200.
    for (const char *reply : {"03 81 00 00", "03 81 00 0C"}) {
        form.Link.FrameSent = true;
        receive(loaderFrame(reply));
        EXPECT_TRUE(lastLog().endsWith(QStringLiteral("没有对应的波特率，本机波特率不变！"))) << reply;
        EXPECT_EQ(form.Comm1->BaudRate, 115200);
        EXPECT_EQ(form.ComboBox2->currentText(), QStringLiteral("115200"));
    }
    form.Link.FrameSent = true;
    // A nonzero result byte is logged as a failure and leaves the rate alone.
    receive(loaderFrame("03 81 02 04"));
    EXPECT_EQ(lastLog(), QStringLiteral("ret:波特率设置失败！"));
    EXPECT_EQ(form.Comm1->BaudRate, 115200);
}

TEST_F(McuFrmDownload, BaudTestAndConfirmationInManualMode)
{
    open();
    form.Button10Click();
    pty.read(4);
    // Only three of the four test bytes arrive and the third is wrong. The error line gives the
    // failing index 2 and the received length 3.
    receive("00 01 05");
    EXPECT_EQ(lastLog(), QStringLiteral("波特率测试出错！iLoop: 2strLen: 3"));
    form.Button10Click();
    pty.read(4);
    receive("00 01 02 03");
    EXPECT_EQ(lastLog(), QStringLiteral("波特率测试成功！"));

    form.Button11Click();
    // The handshake ends on these three bytes: the sync byte timer stops and the handshake flag
    // clears.
    receive(QByteArray("OK\x01", 3));
    EXPECT_EQ(lastLog(), QStringLiteral("ret:得到确认命令，停止发送0x00！"));
    EXPECT_FALSE(form.Link.Handshaking);
    EXPECT_FALSE(form.tmrSync->isActive());
}

TEST_F(McuFrmDownload, ReadDataIsSavedToATimeStampedFile)
{
    // The folder does not exist yet; saving creates it, since the listing below finds the file
    // there.
    form.Edit5->setText(dir.path() + QStringLiteral("/read/"));
    form.Link.FrameSent = true;
    receive("FF 07 82 00 00 00 11 22 33 85");
    form.Button7Click();
    const QStringList files = QDir(dir.path() + QStringLiteral("/read")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ReadData\\d{12}\\.txt$")).match(files[0]).hasMatch())
        << files[0].toStdString();
    // The file holds the receive area's text with CRLF after it. The name is ReadData followed by
    // twelve digits and .txt.
    EXPECT_EQ(dir.read(QStringLiteral("read/") + files[0]), QByteArray("FF 07 82 00 00 00 11 22 33 85\r\n"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, form.Edit5->text() + files[0] + QStringLiteral("\r\r\t已保存"));
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral("读取的数据"));
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);

    // The folder chosen in the dialog has no trailing slash; the edit gets one added.
    dialogs.fileAnswers.push_back(dir.path());
    form.Button8Click();
    EXPECT_EQ(dialogs.shown[1].kind, QStringLiteral("folder"));
    EXPECT_EQ(dialogs.shown[1].caption, QStringLiteral("请选择要保存读取数据的目录"));
    EXPECT_EQ(form.Edit5->text(), dir.path() + QStringLiteral("/"));
}

TEST_F(McuFrmDownload, FileChoicesFillTheirEdits)
{
    const std::pair<void (TFrmMain::*)(), QLineEdit *> choices[] = {
        {&TFrmMain::Button2Click, form.Edit2}, {&TFrmMain::Button18Click, form.Edit7}, {&TFrmMain::Button19Click, form.Edit8}};
    for (const auto &[click, edit] : choices) {
        // No file answer is queued for the first click, so the dialog counts as cancelled and the
        // edit keeps its text.
        const QString before = edit->text();
        (form.*click)(); // cancelled
        EXPECT_EQ(edit->text(), before);
        dialogs.fileAnswers.push_back(QStringLiteral("/images/a.bin"));
        (form.*click)();
        EXPECT_EQ(edit->text(), QStringLiteral("/images/a.bin"));
        EXPECT_EQ(dialogs.shown.back().kind, QStringLiteral("open"));
        EXPECT_EQ(dialogs.shown.back().text, QStringLiteral("*.bin (*.bin);;*.* (*)"));
    }
}

// The device goes away in the middle of a manual image write: one failure line naming the packet
// and the device's state, the time line, one box, and every flag and timer idle, so that a late
// Ack sends nothing.
TEST_F(McuFrmDownload, DeviceLostDuringAManualWriteStopsIt)
{
    // 1000 bytes make eight packets, because 1000 / 128 rounds up to 8.
    form.Edit2->setText(dir.write(QStringLiteral("flash.bin"), QByteArray(1000, 'x')));
    open();
    form.BtnWriteDataClick();
    acknowledge(1);
    // After one Ack the first two packets are on the line; packet 1 (counting from 0) is in flight
    // when the device is lost.
    pty.read(2 * 136);
    // The test raises the port's Lost signal itself to simulate the device going away.
    emit form.Comm1->Lost();
    const QStringList lines = logLines();
    // The line next to last names packet 1 of 8; the last line gives the time taken.
    EXPECT_EQ(lines[lines.size() - 2],
              QStringLiteral("写数据失败：设备已断开（第1包/共8包）；MCU的存储器已被部分写入，必须重新写入！"));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("耗时：")));
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(form.btnSwitch->text(), QStringLiteral("打开串口"));
    EXPECT_FALSE(form.Link.Writing || form.Link.FrameSent || form.Link.Handshaking);
    EXPECT_FALSE(form.tmrAnswer->isActive());
    // An Ack that arrives after the loss leaves the packet index at 1, and no packet is sent.
    form.Comm1ReceiveData(HexToBytes(QStringLiteral("FF 03 80 00 00 83")));
    EXPECT_EQ(form.Transfer.PacketIndex, 1) << "nothing goes on";
}

// Each command waits as long as its answer needs; silence ends the wait with a line that says
// which command had no answer.
TEST_F(McuFrmDownload, CommandsWithoutAnswerTimeOut)
{
    open();
    form.BtnErCodeClick();
    EXPECT_TRUE(form.tmrAnswer->isActive());
    // The wait depends on the erase frame and on 9600, the rate the port was opened at.
    EXPECT_EQ(form.tmrAnswer->interval(), loader::AnswerTimeoutMs(loader::EraseMemFrame(loader::EraseTarget::Flash), 9600));
    // The timer slot is called directly, standing in for the timer running out without an answer.
    form.tmrAnswerTimer();
    EXPECT_EQ(lastLog(), QStringLiteral("ret:擦除失败：MCU无应答（超时）"));
    EXPECT_FALSE(form.Link.FrameSent);

    form.BtnUnlockClick();
    // An Ack stops the wait timer before it runs out.
    receive(loaderFrame("03 80 00 00"));
    EXPECT_FALSE(form.tmrAnswer->isActive()) << "the answer ends the wait";

    form.Edit2->setText(dir.write(QStringLiteral("flash.bin"), QByteArray(300, 'x')));
    form.BtnWriteDataClick();
    acknowledge(1);
    form.tmrAnswerTimer();
    // With 300 bytes there are three packets. The timeout strikes while packet 1 is in flight, so
    // exactly one line names it, the write ends, and the only box shown is this one.
    EXPECT_EQ(logLines().filter(QStringLiteral("写数据失败：MCU无应答（超时）（第1包/共3包）")).size(), 1);
    EXPECT_FALSE(form.Link.Writing);
    EXPECT_EQ(dialogs.shown.size(), 1u) << "a failed transfer is told in a box";
}
