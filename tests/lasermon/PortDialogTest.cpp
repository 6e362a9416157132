// The port selection dialog: probing the COM ports through their devices, and the checks of
// 确认 that keep the dialog open on a rejected entry.
#include "ComPorts.h"
#include "IniFile.h"
#include "PtyPair.h"
#include "ScriptedDialogs.h"
#include "SerialDevice.h"
#include "SetPortDlg.h"
#include "TempDir.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The COM combo box's item texts, in list order.
QStringList listed(const TSetPortForm &form)
{
    QStringList names;
    for (int i = 0; i < form.ComboBoxComList->count(); ++i)
        names << form.ComboBoxComList->itemText(i);
    return names;
}

} // namespace

TEST(PortDialog, ConfirmChecksBaudAndPortText)
{
    // The message for any text that is not COM followed by digits; "COM" with a space after the
    // digits falls here too, so the entry is not trimmed.
    static const char *const kPortForm = "串口输入有误!\n\n请输入 COM 加端口号，例如 COM3（有效范围：COM1 ~ COM99）";
    struct Case {
        const char *port;
        const char *baud;
        // On a rejected entry, selPort and selBaud keep what the form held before, here 0 and
        // 9600.
        const char *message; // nullptr: accepted
        int selPort;
        int selBaud;
    } cases[] = {
        {"COM3", "115200", nullptr, 3, 115200},
        {"com7", "9600", nullptr, 7, 9600},
        {"cOm99", "1382400", nullptr, 99, 1382400},
        {"COM12", "57600", nullptr, 12, 57600}, // accepted though not offered
        {"COM3", "9601", "波特率输入有误!", 0, 9600},
        {"COM3", "abc", "波特率输入有误!", 0, 9600},
        {"COM3", "", "波特率输入有误!", 0, 9600},
        // The design's text, and below it the form of a port name or the valid range.
        {"COM", "9600", kPortForm, 0, 9600},
        {"COM0", "9600", "串口输入有误!\n\nCOM0 不在有效范围内，有效范围：COM1 ~ COM99", 0, 9600},
        {"COM100", "9600", "串口输入有误!\n\nCOM100 不在有效范围内，有效范围：COM1 ~ COM99", 0, 9600},
        {"COMX", "9600", kPortForm, 0, 9600},
        {"PORT1", "9600", kPortForm, 0, 9600},
        {"COM3 ", "9600", kPortForm, 0, 9600},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.port) + " / " + c.baud);
        ScriptedDialogs dialogs;
        // A new form and a new ScriptedDialogs for each case, so allowClose, the result and the
        // messages do not carry over between rows.
        TSetPortForm form(dir.file("none.ini"));
        // open() shows the dialog without blocking, unlike exec(), so the click below can be
        // checked while it stays shown.
        form.open(); // shown as the window shows it, result still unset
        // 42 is neither QDialog::Accepted (1) nor Rejected (0), so a result still equal to it
        // shows that the dialog was never finished.
        constexpr int kUnset = 42;
        form.setResult(kUnset);
        form.ComboBoxComList->setEditText(QString::fromLatin1(c.port));
        form.ComboBox2->setEditText(QString::fromLatin1(c.baud));
        // The COM prefix is matched in any case ("com7", "cOm99"); 57600 is accepted though it is
        // not among the offered rates, while 9601 is rejected.
        form.Button1->click();
        if (c.message) {
            EXPECT_EQ(dialogs.messages(), QStringList{QString::fromUtf8(c.message)});
            EXPECT_FALSE(form.allowClose);
            EXPECT_TRUE(form.isVisible()) << "a rejected entry leaves the dialog open";
            EXPECT_EQ(form.result(), kUnset) << "and gives it no result yet";
            // 取消 still closes it, with result Cancel.
            form.Button2->click();
            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(form.result(), QDialog::Rejected);
        } else {
            EXPECT_FALSE(form.isVisible());
            EXPECT_TRUE(dialogs.messages().isEmpty());
            EXPECT_TRUE(form.allowClose);
            EXPECT_EQ(form.result(), QDialog::Accepted);
        }
        EXPECT_EQ(form.selPort, c.selPort);
        EXPECT_EQ(form.selBaud, c.selBaud);
    }
}

TEST(PortDialog, OffersTheRatesAndPresetsFromTheCaller)
{
    TempDir dir;
    TSetPortForm form(dir.file("none.ini"));
    QStringList rates;
    for (int i = 0; i < form.ComboBox2->count(); ++i)
        rates << form.ComboBox2->itemText(i);
    EXPECT_EQ(rates, QStringList({"9600", "19200", "38400", "115200", "230400", "460800", "921600", "1382400"}));
    // With no settings file, 9600 is preselected.
    EXPECT_EQ(form.ComboBox2->currentText(), "9600");

    // Set before show(), these are written into the editable boxes even when, like COM12 and
    // 57600, they are not among the listed items.
    form.selPort = 12;
    form.selBaud = 57600;
    form.show();
    EXPECT_EQ(form.ComboBoxComList->currentText(), "COM12");
    EXPECT_EQ(form.ComboBox2->currentText(), "57600");
    form.ShowBaudRate();
    EXPECT_TRUE(form.ComboBox2->isEnabled());
}

TEST(PortDialog, ProbeListsPresentPortsFreeOrHeldAndNamesTheirDevices)
{
    TempDir dir;
    PtyPair free, held;
    IniFile settings(dir.file("lasermon.ini"));
    // Maps a COM number to a device path in the settings file that the form is then built from.
    comports::registerDevice(37, free.devicePath(), settings);
    comports::registerDevice(38, dir.file("no-such-device"), settings);
    comports::registerDevice(39, held.devicePath(), settings);
    // holder keeps the device open for the whole test, so COM39 is probed while another program
    // holds it.
    SerialDevice holder;
    ASSERT_TRUE(holder.open(held.devicePath().toStdString()));

    TSetPortForm form(settings.path());
    const QStringList names = listed(form);
    EXPECT_TRUE(names.contains("COM37"));
    EXPECT_FALSE(names.contains("COM38")) << "an absent device is skipped";
    EXPECT_TRUE(names.contains("COM39")) << "a device another program holds is listed";
    EXPECT_EQ(form.ComboBoxComList->currentIndex(), 0) << "the first entry is selected";

    // Typing a port name updates the label that names its device.
    form.ComboBoxComList->setEditText("COM37");
    EXPECT_TRUE(form.deviceLabel->text().contains(free.devicePath()));
    // Each item's tooltip holds the device path behind its COM name.
    EXPECT_EQ(form.ComboBoxComList->itemData(names.indexOf("COM39"), Qt::ToolTipRole).toString(), held.devicePath());

    // Probing opens and closes: nothing stays held.
    SerialDevice again;
    // Opening the free device again succeeds, so probing did not leave it held.
    EXPECT_TRUE(again.open(free.devicePath().toStdString()));
}
