// The settings page against the simulated scanner (tools/scanner-sim on a pseudo terminal,
// registered as COM41): the page reads the scanner's settings into its controls, sends changed
// values and reads them back. Real time with generous bounds; the test runs the timer's ticks.
#include "EventLoop.h"
#include "KVXDlg.h"
#include "ScannerSimProcess.h"
#include "ScriptedDialogs.h"
#include "SetPortDlg.h"
#include "TempDir.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

constexpr int kCom = 41;
constexpr int kReplyWaitMs = 15000;

int pickSimulator(QDialog &dialog)
{
    auto &form = static_cast<TSetPortForm &>(dialog);
    form.ComboBoxComList->setEditText(QStringLiteral("COM%1").arg(kCom));
    form.ComboBox2->setEditText(QStringLiteral("115200"));
    form.Button1Click();
    return form.result();
}

} // namespace

TEST(SetPageWithScanner, ReadsTheSettingsSendsAChangeAndReadsItBack)
{
    TempDir dir;
    const QString settings = dir.write(QStringLiteral("lasermon.ini"), "[Main]\r\nDisMax=30000\r\n");
    ScannerSimProcess sim(QStringLiteral(SCANNER_SIM), {"--settings", settings, "--com", QString::number(kCom)});
    ASSERT_FALSE(sim.waitReady(kCom).isEmpty());

    ScriptedDialogs dialogs;
    TfrmKVX window(settings);
    window.tmrComport->stop();
    dialogs.modalAnswers.push_back(pickSimulator);
    window.btnSetPageClick(); // connects first, then shows the page
    ASSERT_NE(window.port, nullptr);
    ASSERT_EQ(window.nbMain->currentIndex(), 1);
    // Entering reads the settings once; that report is let through whole before the test sends
    // its own commands (a send discards what the driver holds).
    ASSERT_TRUE(pumpUntil([&] {
        window.tmrComportTimer();
        const QString log = window.mmoLog->toPlainText();
        for (const char *line : {"#RSBA,", "#RSAV,", "#RSOT,", "#RSDT,", "#RSDIS,", "#RSDO1,", "#RSDO2,"})
            if (!log.contains(QLatin1String(line)))
                return false;
        return true;
    }, kReplyWaitMs)) << window.mmoLog->toPlainText().toStdString();
    EXPECT_EQ(window.lblSetSource->text(), QStringLiteral("以下数值已从扫描仪读取。"));
    window.mmoLog->clear();

    // Values the scanner does not have, so that its report is seen to replace them.
    window.edtMin->setText(QStringLiteral("1"));
    window.edtMax->setText(QStringLiteral("2"));
    window.edtAverage->setText(QStringLiteral("3"));
    window.edtTrigStart->setText(QStringLiteral("4"));
    window.edtTrigEnd->setText(QStringLiteral("5"));
    window.edtTrigTime->setText(QStringLiteral("6"));
    window.cbbDO1->setCurrentIndex(3);
    window.dataFormat = 9;
    const auto tickUntil = [&](const std::function<bool()> &done) {
        return pumpUntil([&] {
            window.tmrComportTimer();
            return done();
        }, kReplyWaitMs);
    };

    window.btnRead->click();
    ASSERT_TRUE(tickUntil([&] { return window.edtTrigTime->text() == QStringLiteral("100"); }))
        << window.mmoLog->toPlainText().toStdString();
    EXPECT_EQ(window.cbbBand->currentText(), QStringLiteral("115200"));
    EXPECT_GE(window.cbbBand->currentIndex(), 0);
    EXPECT_EQ(window.edtAverage->text(), QStringLiteral("2"));
    EXPECT_EQ(window.dataFormat, 3);
    EXPECT_EQ(window.edtMin->text(), QStringLiteral("30"));
    EXPECT_EQ(window.edtMax->text(), QStringLiteral("1500"));
    EXPECT_EQ(window.edtTrigStart->text(), QStringLiteral("100"));
    EXPECT_EQ(window.edtTrigEnd->text(), QStringLiteral("300"));
    EXPECT_EQ(window.cbbDO1->currentIndex(), 0);
    EXPECT_EQ(window.cbbDO2->currentIndex(), 0);
    EXPECT_TRUE(window.mmoLog->toPlainText().contains(QStringLiteral("#RSDIS,30,1500")));
    EXPECT_EQ(window.nodes.count(), 0) << "the stream goes to the page, not to the decoder";

    // One command at a time, each after the scanner answered the one before, as a person works:
    // the channel sends only the latest of the commands it has not yet picked up.
    const auto logHas = [&](const char *line) { return window.mmoLog->toPlainText().contains(QLatin1String(line)); };
    window.edtTrigTime->setText(QStringLiteral("250"));
    window.btnTrigTime->click();
    ASSERT_TRUE(tickUntil([&] { return logHas("#RSDT,250"); })) << window.mmoLog->toPlainText().toStdString();
    window.cbbDO1->setCurrentIndex(2);
    window.cbbDO2->setCurrentIndex(3);
    window.btnTrigType->click();
    ASSERT_TRUE(tickUntil([&] { return logHas("#RSDO2,2,3"); })) << window.mmoLog->toPlainText().toStdString();

    window.edtTrigTime->setText(QStringLiteral("7"));
    window.cbbDO1->setCurrentIndex(0);
    window.cbbDO2->setCurrentIndex(0);
    window.mmoLog->clear();
    window.btnRead->click();
    ASSERT_TRUE(tickUntil([&] { return logHas("#RSDT,"); })) << window.mmoLog->toPlainText().toStdString();
    EXPECT_EQ(window.edtTrigTime->text(), QStringLiteral("250"));
    EXPECT_EQ(window.cbbDO2->currentIndex(), 3);
    EXPECT_EQ(window.cbbDO1->currentIndex(), 2);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    window.CloseSerial();
}

namespace {

// A rate change on the settings page against a scanner that runs as a real line does: while
// the port's rate differs from the scanner's, each end reads garbage.
struct RateCase {
    const char *name;
    QStringList simOptions;
    int rate;
    int answerWaitMs;
    bool answersAtStart;
    int rateAfter;        // the port's rate at the end
    const char *logSays;  // part of the log's verdict line
    bool box;             // the verdict is also told in a box
    bool reminder;        // "保存参数" is asked for
    const char *bandShows; // what the rate box shows at the end
};

} // namespace

TEST(SetPageWithScanner, ARateChangeHoldsOnlyWhenTheScannerAnswersAtTheNewRate)
{
    const RateCase cases[] = {
        {"a rate the scanner takes", {}, 230400, 10000, true, 230400, "扫描仪已改用波特率 230400（以新波特率读回确认）。",
         false, true, "230400"},
        {"a rate the scanner refuses", {}, 921600, 4000, true, 115200,
         "扫描仪未接受波特率 921600，仍使用 115200（以 115200 读回确认）。", true, false, "115200"},
        {"a scanner that never answers", {"--no-answers"}, 230400, 3000, false, 115200,
         "扫描仪的波特率未知：以 230400 和 115200 询问均无回答。", true, false, ""},
    };
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString settings = dir.write(QStringLiteral("lasermon.ini"), "[Main]\r\nDisMax=30000\r\n");
        ScannerSimProcess sim(QStringLiteral(SCANNER_SIM),
                              QStringList{"--settings", settings, "--com", QString::number(kCom), "--reply-pause", "100"}
                                  + c.simOptions);
        ASSERT_FALSE(sim.waitReady(kCom).isEmpty());
        ScriptedDialogs dialogs;
        TfrmKVX window(settings);
        window.tmrComport->stop();
        window.rateAnswerWaitMs = c.answerWaitMs;
        dialogs.modalAnswers.push_back(pickSimulator);
        window.btnSetPageClick();
        ASSERT_NE(window.port, nullptr);
        const auto tickUntil = [&](const std::function<bool()> &done, int ms) {
            return pumpUntil([&] {
                window.tmrComportTimer();
                return done();
            }, ms);
        };
        if (c.answersAtStart) {
            ASSERT_TRUE(tickUntil([&] { return window.mmoLog->toPlainText().contains(QLatin1String("#RSDT,")); },
                                  kReplyWaitMs))
                << window.mmoLog->toPlainText().toStdString();
        }

        window.cbbBand->setCurrentIndex(window.cbbBand->findText(QString::number(c.rate)));
        dialogs.messageAnswers.push_back(MsgResult::Yes);
        window.btnBand->click();
        ASSERT_NE(window.rateChange, nullptr);
        EXPECT_FALSE(window.btnBand->isEnabled()) << "one change at a time";
        ASSERT_TRUE(tickUntil([&] { return !window.rateChange; }, 2 * c.answerWaitMs + kReplyWaitMs))
            << window.mmoLog->toPlainText().toStdString();
        const QString log = window.mmoLog->toPlainText();
        ASSERT_NE(window.port, nullptr);
        EXPECT_EQ(window.baudRate, c.rateAfter);
        EXPECT_EQ(window.panelText(0), QStringLiteral("COM%1,%2").arg(kCom).arg(c.rateAfter));
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logSays))) << log.toStdString();
        ASSERT_EQ(dialogs.messages().size(), c.box ? 2 : 1) << dialogs.messages().join('\n').toStdString();
        if (c.box) {
            EXPECT_TRUE(dialogs.messages().last().contains(QString::fromUtf8(c.logSays)));
        }
        EXPECT_EQ(!window.lblSaveReminder->isHidden(), c.reminder);
        EXPECT_EQ(window.cbbBand->currentText(), QString::fromUtf8(c.bandShows));
        EXPECT_TRUE(window.btnBand->isEnabled());
        window.CloseSerial();
    }
}
