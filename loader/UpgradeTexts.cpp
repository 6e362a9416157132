// The upgrade's texts in Chinese and English, one row per text. The Chinese is what the window
// has always shown; the English adds what to check, for a person at a production line.
#include "UpgradeTexts.h"

namespace upgradetexts {

namespace {

// One text in both languages. Say picks a row by comparing its text with the one asked for, so the
// order of rows does not matter, and where two rows carried the same text only the earlier would
// be used.
struct Row {
    Text text;
    // The form the window shows; it may hold %1, %2 ... placeholders that Say fills, and need not
    // use the same ones as the English (PacketOf's Chinese has no %4).
    const char *chinese;
    // May place the values in another order than the Chinese: Failed's English puts %2 before %1,
    // and MemoryHolds passes %1 through unchanged. An empty literal, as for FlashAsFound, makes
    // Say return an empty text.
    const char *english;
};

// Searched front to back on each call to Say; the blank lines only group the rows as the Text enum
// groups its values.
const Row kRows[] = {
    {Text::StepIdle, "", "waiting"},
    {Text::StepHandshake, "握手", "handshake"},
    {Text::StepSetBaud, "设置MCU波特率", "setting the loader's rate"},
    {Text::StepTestBaud, "测试波特率", "testing the rate"},
    {Text::StepWriteXdata, "写Xdata", "writing XDATA"},
    {Text::StepEraseFlash, "擦除Flash", "erasing FLASH"},
    {Text::StepWriteFlash, "写Flash", "writing FLASH"},
    {Text::StepErasePage, "写Flash（擦除PAGE）", "writing FLASH (erasing a page)"},
    {Text::StepVerifyFlash, "校验Flash", "verifying FLASH"},
    {Text::StepVerifyCrystal, "晶振校验", "checking the crystal"},
    {Text::StepEndUpgrade, "升级结束", "ending the upgrade"},

    {Text::DeviceLost, "设备已断开", "the device went away (check the cable and the adapter)"},
    {Text::WriteRefused, "串口已关闭或设备已断开", "the port took no more bytes: it was closed or its device went away (check the cable and the adapter)"},
    {Text::PortShared, "串口同时被其他程序打开（%1），升级未开始",
     "the port is open in other programs too: %1 (they would take the loader's answers; close them first): "
     "nothing was sent"},
    {Text::PortNotAtHandshakeRate, "串口未能以9600波特率重新打开", "the port did not open again at 9600 baud"},
    {Text::PortNotAtRate, "串口未能以新的波特率重新打开", "the port did not open again at %1 baud (choose another --rate)"},
    {Text::Timeout, "MCU无应答（超时）",
     "no answer in time (check that the board is powered and in its loader, and the cable)"},
    {Text::TestIncomplete, "波特率测试数据未在时限内收全（收到%1/%2字节）",
     "the rate test's stream did not come in whole in time (%1 of %2 bytes): the line is too slow or "
     "unreliable at this rate (choose a lower --rate, check the cable)"},
    {Text::RateRefused, "MCU拒绝了该波特率", "the loader refused the rate (choose another --rate)"},
    {Text::BadRateIndex, "MCU的应答中的波特率序号无效", "the loader's answer names no rate (index %1)"},
    {Text::XdataPacketFailed, "Xdata第%1包重发%2次仍然失败",
     "the loader failed to store XDATA packet %1, sent again %2 times (check the XDATA image and the cable)"},
    {Text::EraseRefused, "MCU报告擦除失败",
     "the loader refused to erase the FLASH (the FLASH may be protected: check the board's unlock code)"},
    {Text::PageEraseRefused, "MCU报告擦除PAGE失败", "the loader refused to erase FLASH page %1"},
    {Text::PageFailed, "PAGE %1 重写%2次仍然失败", "FLASH page %1 still failed after %2 rewrites (the FLASH may be worn)"},
    {Text::ReadEnableRefused, "MCU拒绝读数据（使能读失败，请检查ReadEnableCode）",
     "the loader refused the read-back (check ReadEnableCode in the settings file, or use --no-verify)"},
    {Text::ReadRefused, "MCU报告读数据失败（第%1包）", "the loader failed to read FLASH packet %1 back"},
    {Text::Mismatch, "读回的数据与写入的不符，第一个不同的地址是 %1",
     "the FLASH read back differs from the image, first at address %1"},
    {Text::CrystalFailed, "MCU报告晶振校验失败",
     "the loader's crystal check failed (check the board's crystal, or leave out --crystal)"},
    {Text::EndNotSuccess, "MCU对升级结束的应答不是成功帧", "the loader's last answer was not success"},

    {Text::MemoryUntouched, "本次运行未写入任何数据，MCU的存储器保持运行前的内容（若之前的升级未完成，仍须重新完整升级）。",
     "this run wrote nothing; the memory holds what it held before (a board an earlier run left half written "
     "still needs a whole upgrade)"},
    {Text::MemoryNeedsRewrite, "MCU的存储器已被部分写入（%1），必须重新运行升级！", "%1: the board must be upgraded again"},
    {Text::MemoryHolds, "MCU的存储器：%1。", "%1"},
    {Text::PartSeparator, "，", ", "},
    {Text::XdataPerhapsWritten, "Xdata可能写入了前%1字节", "XDATA perhaps written up to byte %1"},
    {Text::XdataWrittenUpTo, "Xdata只写入了前%1字节", "XDATA written only up to byte %1"},
    {Text::XdataWrittenPerhaps, "Xdata只写入了前%1字节（可能到%2字节）", "XDATA written only up to byte %1, perhaps %2"},
    {Text::XdataWritten, "Xdata已写入", "XDATA written"},
    {Text::FlashAsFound, "Flash未被改动", ""},
    {Text::FlashEraseUnknown, "Flash可能已被部分擦除（擦除未得到确认）",
     "the FLASH may be partly erased (the erase was not confirmed)"},
    {Text::FlashErased, "Flash已被擦除，尚未写入", "FLASH erased, nothing written"},
    {Text::FlashPerhapsWritten, "Flash已被擦除，可能写入了前%1字节", "FLASH erased, perhaps written up to byte %1"},
    {Text::FlashWrittenUpTo, "Flash已被擦除，只写入了前%1字节", "FLASH erased and written only up to byte %1"},
    {Text::FlashWrittenPerhaps, "Flash已被擦除，只写入了前%1字节（可能到%2字节）",
     "FLASH erased and written only up to byte %1, perhaps %2"},
    {Text::FlashWritten, "Flash已写入%1字节，未经读回校验", "FLASH written (%1 bytes), not read back"},
    {Text::FlashVerified, "Flash已写入并经读回校验", "FLASH written and read back equal"},
    {Text::FlashMismatch, "Flash中读回的数据与写入的不符", "FLASH written but reads back wrong"},

    {Text::Verified, "升级成功！Flash已读回校验，与写入的数据相符。",
     "verified: upgraded and the FLASH read back equal to the image"},
    {Text::NotVerified, "升级成功！注意：未校验，写入的数据没有读回比较。", "upgraded, NOT verified: nothing was read back"},
    {Text::Failed, "升级失败：%1（步骤：%2）；%3", "FAILED at %2: %1; %3"},
    {Text::PacketOf, "%1，第%2包/共%3包", "%1, packet %2 of %3 (address %4)"},

    {Text::RateCaption, "注意！", "note"},
    {Text::Port0Rate, "波特率设定有误\r MCU的串口0支持小于等于19200的波特率\rMCU的波特率将被设置为默认值",
     "the loader talks on its port 0, which runs at most 19200 baud: its rate is left at auto"},
    {Text::PortUnknownRate, "MCU没有报告它的串口号，按串口0处理\r MCU的串口0支持小于等于19200的波特率\rMCU的波特率将被设置为默认值",
     "the loader did not report its port; port 0's limit of 19200 baud applies: its rate is left at auto"},
    {Text::PortSharedCaption, "一键升级", "port in use"},
    {Text::PortSharedQuestion, "该串口同时被其他程序打开：%1\r它们可能读走MCU的应答，使升级失败。\r仍然要开始升级吗？",
     "the port is open in other programs too: %1; they may take the loader's answers. Go on anyway?"},
};

} // namespace

// Looks the text up in kRows, takes the form for the language and fills in its placeholders.
// Values beyond the form's highest placeholder are ignored, and placeholders that get no value
// stay as written.
QString Say(Language language, Text text, const QStringList &values)
{
    for (const Row &row : kRows) {
        if (row.text != text)
            continue;
        // The literals are read as UTF-8, so the Chinese shows correctly only while this source is
        // stored in UTF-8.
        QString said = QString::fromUtf8(language == Language::Chinese ? row.chinese : row.english);
        // Highest number first, so that with ten or more values %10 is filled before replacing %1
        // could turn it into the first value followed by a 0. Example: PacketOf in English with
        // the values "writing FLASH", "5", "12" and "0x1000" has %4, %3, %2 and then %1 replaced,
        // giving "writing FLASH, packet 5 of 12 (address 0x1000)"; the Chinese form has no place
        // for the fourth value.
        for (int i = int(values.size()); i >= 1; --i)
            said.replace(QLatin1Char('%') + QString::number(i), values[i - 1]);
        return said;
    }
    // A text with no row comes back as an empty QString rather than failing.
    return QString();
}

} // namespace upgradetexts
