// Integer parsing the settings reader and dialog rely on: decimal or "$"-style hexadecimal, strict
// about trailing text, so that the values settings files already hold keep reading the same.
#pragma once

#include <QString>
#include <cstdint>

// Parses an optional "+" or "-" and then a decimal number, or a hexadecimal one behind "$",
// "x", "X", "0x" or "0X" ("-$10" is -16). Blanks before the number are skipped; anything else,
// including blanks after it, makes the text invalid. A decimal number has to fit in 32 signed
// bits; a hexadecimal one may have up to eight significant digits and is taken as the bit
// pattern of a 32-bit value, so "$FFFFFFFF" is -1. Returns false and leaves *value alone when
// the text is not such a number.
bool TryStrToInt(const QString& text, int32_t* value);

// The number in `text`, or `def` when TryStrToInt refuses it.
int32_t StrToIntDef(const QString& text, int32_t def);

// How an INI value becomes a number: "0x" or "0X" followed by at least one more character is
// read as hexadecimal; everything else goes to StrToIntDef as it is, so a bare "0x" gives `def`.
int32_t IniReadIntegerValue(const QString& value, int32_t def);
