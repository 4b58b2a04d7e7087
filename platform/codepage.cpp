#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace {

struct IconvCloser {
    void operator()(iconv_t* cd) const {
        iconv_close(*cd);
        delete cd;
    }
};
using IconvPtr = std::unique_ptr<iconv_t, IconvCloser>;

IconvPtr Open(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    return IconvPtr(new iconv_t(cd));
}

// Converts in one pass; an input sequence the source encoding cannot decode is replaced by
// `replacement` (already in the target encoding) and skipped byte by byte.
std::string Convert(const IconvPtr& cd, const char* in, size_t inLeft,
                    const std::string& replacement, size_t unitSize) {
    std::string out;
    if (!cd) return out;
    iconv(*cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[4096];
    while (inLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t rc = iconv(*cd, const_cast<char**>(&in), &inLeft, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        if (rc != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a truncated sequence at the end): replace one unit and go on.
        out += replacement;
        size_t skip = inLeft < unitSize ? inLeft : unitSize;
        in += skip;
        inLeft -= skip;
    }
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(*cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    return out;
}

const IconvPtr& ToGb() {
    static const IconvPtr cd = Open("GB18030", "UTF-16LE");
    return cd;
}
const IconvPtr& FromGb() {
    static const IconvPtr cd = Open("UTF-16LE", "GB18030");
    return cd;
}

}  // namespace

AnsiString ToAnsi(const QString& text) {
    // Only the UI thread converts, so the shared descriptors need no lock.
    return Convert(ToGb(), reinterpret_cast<const char*>(text.utf16()), text.size() * 2, "?", 2);
}

QString FromAnsi(const AnsiString& text) {
    static const std::string kReplacement("\xFD\xFF", 2);  // U+FFFD in UTF-16LE
    std::string utf16 = Convert(FromGb(), text.data(), text.size(), kReplacement, 1);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size() / 2);
}

namespace {

// Byte b (0x80 … 0xFF) that is no part of valid UTF-8 is kept as U+10FE00 + b.
constexpr char32_t kEscapeBase = 0x10FE00;

bool IsEscape(char32_t c) {
    return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF;
}

bool IsContinuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
}

// The length of the well-formed UTF-8 sequence at `at` and its code point, or 0 when the byte
// there starts none. Only the shortest form counts, and no surrogate, as the standard says, so
// that every decoded character encodes back to the bytes it came from.
size_t DecodeOne(std::string_view bytes, size_t at, char32_t* code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const size_t left = bytes.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || !IsContinuation(byte(1), low, high)) return 0;
    for (size_t i = 2; i < length; ++i)
        if (!IsContinuation(byte(i))) return 0;
    char32_t c = lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
    *code = c;
    return length;
}

void AppendCode(QString* text, char32_t code) {
    if (code >= 0x10000) {
        text->append(QChar(QChar::highSurrogate(code)));
        text->append(QChar(QChar::lowSurrogate(code)));
    } else {
        text->append(QChar(static_cast<char16_t>(code)));
    }
}

void AppendUtf8(std::string* out, char32_t c) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (c >> 18));
        *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Walks the code points of `text`; an unpaired surrogate counts as U+FFFD.
template <typename Visit>
void ForEachCode(const QString& text, Visit visit) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else {
            visit(c.isSurrogate() ? char32_t{0xFFFD} : char32_t{c.unicode()});
        }
    }
}

}  // namespace

QString PathTextFromDisk(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (size_t at = 0; at < bytes.size();) {
        char32_t code = 0;
        const size_t length = DecodeOne(bytes, at, &code);
        // A name that holds an escape code point itself is escaped byte by byte, or it would
        // come back as the byte it stands for.
        if (length == 0 || IsEscape(code)) {
            AppendCode(&text, kEscapeBase + static_cast<unsigned char>(bytes[at]));
            ++at;
        } else {
            AppendCode(&text, code);
            at += length;
        }
    }
    return text;
}

std::string PathTextToDisk(const QString& path) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(path.size()) * 3);
    ForEachCode(path, [&](char32_t c) {
        if (IsEscape(c)) {
            bytes += static_cast<char>(c - kEscapeBase);
        } else {
            AppendUtf8(&bytes, c);
        }
    });
    return bytes;
}

std::string AnsiToUtf8(const AnsiString& path) {
    return PathTextToDisk(FromAnsi(path));
}

AnsiString PathFromDisk(std::string_view bytes) {
    return ToAnsi(PathTextFromDisk(bytes));
}
