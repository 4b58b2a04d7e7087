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

std::string AnsiToUtf8(const AnsiString& path) {
    return FromAnsi(path).toStdString();
}
