// The numbers the user types for the download commands: 16-bit addresses written as "0x" and at
// most four hexadecimal digits, and the read length in decimal. A text that is no number raises
// ConversionError, whose message is the platform's usual one ("'abc' is not a valid integer
// value"); the event loop shows it and the command stops.
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString &text);
};

// What is wrong with an address as typed, checked before it is converted.
enum class AddressEntry {
    Ok,
    WrongPrefix, // does not start with "0x" or "0X"
    TooLong,     // more than 6 characters
};
AddressEntry CheckAddressEntry(const QString &text);

// The hexadecimal digits after the two-character prefix; ConversionError when there are none or
// one is not a hexadecimal digit. The text has passed CheckAddressEntry.
uint16_t ParseHexAddress(const QString &text);

// A decimal integer with an optional sign; ConversionError otherwise.
int ParseInteger(const QString &text);
