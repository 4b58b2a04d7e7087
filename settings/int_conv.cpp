#include "settings/int_conv.h"

namespace {

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool IsHexMarker(char16_t c) {
    return c == u'x' || c == u'X';
}

}  // namespace

bool TryStrToInt(const QString& text, int32_t* value) {
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && (s[i] == u' ' || s[i] == u'\t')) ++i;

    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';

    bool hex = false;
    if (i < n && (s[i] == u'$' || IsHexMarker(s[i]))) {
        hex = true;
        i += 1;
    } else if (i + 1 < n && s[i] == u'0' && IsHexMarker(s[i + 1])) {
        hex = true;
        i += 2;
    }
    if (i == n) return false;  // nothing but blanks, a sign or a prefix

    if (hex) {
        uint32_t bits = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int digit = HexDigit(s[i]);
            if (digit < 0) return false;
            // Leading zeros do not count against the eight digits a 32-bit value can hold.
            if (significant == 0 && digit == 0) continue;
            if (++significant > 8) return false;
            bits = (bits << 4) | static_cast<uint32_t>(digit);
        }
        // Unsigned negation wraps, so "-$80000000" comes out as the smallest value, as it should.
        *value = static_cast<int32_t>(negative ? 0u - bits : bits);
        return true;
    }

    // One more than the largest positive value is allowed for the smallest negative one.
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    uint64_t magnitude = 0;
    for (; i < n; ++i) {
        if (s[i] < u'0' || s[i] > u'9') return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(s[i] - u'0');
        if (magnitude > limit) return false;
    }
    const int64_t signedValue =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    *value = static_cast<int32_t>(signedValue);
    return true;
}

int32_t StrToIntDef(const QString& text, int32_t def) {
    int32_t value = 0;
    return TryStrToInt(text, &value) ? value : def;
}

int32_t IniReadIntegerValue(const QString& value, int32_t def) {
    if (value.size() > 2 && value[0] == u'0' && IsHexMarker(value[1].unicode()))
        return StrToIntDef(u'$' + value.mid(2), def);
    return StrToIntDef(value, def);
}
