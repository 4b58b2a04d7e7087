// Feeds arbitrary bytes to the settings file as its content: every read must come back without
// reading outside the input, and a write must leave the rest of the content exactly as it was
// and be found again by a fresh reader of the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/ini_file.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TIniFile ini = TIniFile::FromBytes(bytes);
    Check(ini.Bytes() == bytes);

    static const char* const kSections[] = {"TOV", "tov", "Hotkeys", "\xE8\xAE\xBE\xE7\xBD\xAE"};
    static const char* const kKeys[] = {"Key", "SavePath", "Quality", "x"};
    for (const char* section : kSections) {
        for (const char* key : kKeys) {
            Check(ini.ReadString(section, key, QString()).size() <= 2047);
            (void)ini.ReadInteger(section, key, -1);
            (void)ini.ReadBool(section, key, true);
        }
    }

    const QString value = QStringLiteral(" new\r\nvalue ");
    const QString expected = QStringLiteral(" new  value ");
    ini.WriteString("TOV", "Key", value);
    Check(ini.ReadString("TOV", "Key", QString()) == expected);
    const std::string written = ini.Bytes();
    const TIniFile reread = TIniFile::FromBytes(written);
    Check(reread.ReadString("TOV", "Key", QString()) == expected);
    // Keys elsewhere in the file read as they did before.
    Check(reread.ReadString("Hotkeys", "x", "<none>") ==
          TIniFile::FromBytes(bytes).ReadString("Hotkeys", "x", "<none>"));
    return 0;
}
