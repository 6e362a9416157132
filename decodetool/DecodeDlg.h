// The packet decode tool: the user types one 3-byte or 4-byte packet in hexadecimal and the
// window explains, bit by bit, its check bits and what it decodes to; "显示源码" shows the
// reference listing of the check and decode routines. Used by lasermon (modal, from the
// graph's pop-up menu) and by packetview (its only window).
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TfrmDecode : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDecode(QWidget *parent = nullptr);

    QPlainTextEdit *mmo1 = nullptr;
    QLineEdit *edt1 = nullptr;
    QPushButton *btn3Bytes = nullptr;
    QLineEdit *edt2 = nullptr;
    QPushButton *btn4Bytes = nullptr;
    QPushButton *btn1 = nullptr;

    void FormShow();
    void btn1Click();
    void btn3BytesClick();
    void btn4BytesClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows the lines in mmo1 in place of what it held.
    void ShowLines(const QStringList &lines);
    void ShowExplanation(QStringList lines, const QString &typed, int count);
    // The count bytes typed in text; when they cannot be read, mmo1 says which byte is wrong
    // (how to type them, after example) and, for a text too short, so does the box tooShort.
    std::optional<std::vector<uint8_t>> ReadTyped(const QString &text, int count, const QString &tooShort,
                                                  const QString &example);
};
