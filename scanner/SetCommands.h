// The scanner's configuration commands as the settings page sends them: one ASCII line each,
// ended by CR LF, and the checks the page applies to the values before it sends one.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace setcommands {

constexpr int kPulseTimeMin = 10; // ms
constexpr int kPulseTimeMax = 2000;
constexpr int kFreeTextBytes = 100;

QByteArray readSettings();                     // "#RS"
QByteArray saveSettings();                     // "#SU"
QByteArray baudRate(int rate);                 // "#BR rate"
QByteArray average(int count);                 // "#PO count"
QByteArray distanceRange(int a, int b);        // "#D12 nearest,farthest": the smaller value first
QByteArray triggerDistance(int start, int end); // "#D34 start,end", as given
QByteArray triggerType(int do1, int do2);      // "#D56 do1,do2": modes 0..3
QByteArray pulseTime(int ms);                  // "#DT ms"

// A line the user typed: in GBK, cut to at most 100 bytes without splitting a double-byte
// character, the ASCII letters a..z made upper case (double-byte characters stay as they are).
QByteArray freeText(const QString &text);

// The command without its line end, as the page shows what it sent.
QString withoutLineEnd(const QByteArray &line);

// A 32-bit signed decimal integer, as the page reads its edit boxes; nothing for other text.
std::optional<int> toInteger(const QString &text);

bool pulseTimeInRange(int ms);

} // namespace setcommands
