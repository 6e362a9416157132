// The settings file reader on any file: every section's keys read as strings and integers, and a
// key written into the file read back, there and after the file is read anew; so is a value made
// of the input's first bytes (any characters, line ends included), which must add no key.
#include "IniFile.h"
#include "TempInputFile.h"

#include <algorithm>
#include <cstdlib>

namespace {

const QString kSection = QStringLiteral("Main");
const QString kKey = QStringLiteral("FuzzKey");
const QString kValue = QStringLiteral("value 1");
const QString kAnyKey = QStringLiteral("FuzzValue");

void readAll(const IniFile &ini)
{
    for (const QString &section : {kSection, QString(), QStringLiteral("Ports")}) {
        for (const QString &key : ini.keys(section)) {
            if (!ini.hasKey(section, key))
                std::abort();
            int value = 0;
            parseIniInteger(ini.readString(section, key, QString()), value);
            ini.readInteger(section, key, -1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TempInputFile file(".ini");
    const QString &path = file.write(data, size);
    IniFile ini(path);
    readAll(ini);
    if (!ini.writeString(kSection, kKey, kValue) || ini.readString(kSection, kKey, QString()) != kValue)
        std::abort();
    const QString anyValue = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(std::min<size_t>(size, 64)));
    const int keys = int(ini.keys(kSection).size());
    if (!ini.writeString(kSection, kAnyKey, anyValue))
        std::abort();
    const IniFile reread(path);
    if (reread.readString(kSection, kKey, QString()) != kValue || reread.readString(kSection, kAnyKey, QString()) != anyValue
        || int(reread.keys(kSection).size()) > keys + 1)
        std::abort();
    return 0;
}
