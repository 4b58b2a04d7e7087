/*
 * Turns the server's description of its pixels into a plan for converting rows, then carries it
 * out. The constructor runs Classify, which gives up at the first thing that cannot be read, while
 * SetChannel builds for each colour a shift, a mask and a lookup table whose entries already sit
 * at their place in the output pixel. ConvertRow then needs only three lookups a pixel and chooses
 * the kind once per row. RowBytes and ConvertRow change nothing in the layout.
 */
#include "platform/x11/screen_pixels.h"

#include <xcb/xproto.h>

#include <cstring>
#include <utility>

namespace {

// Load reads pixels in the host's own byte order and nothing swaps bytes, so Classify accepts only
// a server that agrees with this.
constexpr bool kHostMsbFirst = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// The class's name as X gives it, for the rare user who has to look up their server's settings.
const char* ClassName(uint8_t visualClass) {
    switch (visualClass) {
        case XCB_VISUAL_CLASS_STATIC_GRAY:
            return "StaticGray";
        case XCB_VISUAL_CLASS_GRAY_SCALE:
            return "GrayScale";
        case XCB_VISUAL_CLASS_STATIC_COLOR:
            return "StaticColor";
        case XCB_VISUAL_CLASS_PSEUDO_COLOR:
            return "PseudoColor";
        case XCB_VISUAL_CLASS_TRUE_COLOR:
            return "TrueColor";
        case XCB_VISUAL_CLASS_DIRECT_COLOR:
            return "DirectColor";
        default:
            return nullptr;
    }
}

// The source bytes carry no promise of alignment, so the value is copied out; reading through a
// cast pointer could be undefined.
template <typename T>
inline T Load(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace

// Green of 5-6-5, mask 0x7E0, gives shift 5, down 0x3F and 6 bits, so the table has 64 entries;
// value 32 scales to 130 and, with bitmapShift 8, is stored as 0x8200. The channel is written only
// on success.
bool PixelLayout::SetChannel(Channel& channel, uint32_t mask, int bitmapShift) {
    if (!mask) return false;
    const int shift = __builtin_ctz(mask);
    const uint32_t down = mask >> shift;
    const int bits = __builtin_popcount(down);
    // One run of at most 16 bits inside the pixel.
    if ((down & (down + 1)) != 0 || bits > 16) return false;
    // Shifting a 32-bit value by 32 is undefined, hence the test for fewer than 32 bits first.
    if (bitsPerPixel_ < 32 && (mask >> bitsPerPixel_) != 0) return false;
    Channel made;
    made.shift = shift;
    made.mask = down;
    made.table.resize(size_t{down} + 1);
    for (uint32_t v = 0; v <= down; ++v) made.table[v] = ScaleChannelTo8(v, bits) << bitmapShift;
    channel = std::move(made);
    return true;
}

// kind_ stays kUnsupported until the last step of Classify, so an early return there, even with an
// empty detail, ends in a message here.
PixelLayout::PixelLayout(const ScreenFormat& format)
    : bitsPerPixel_(format.bitsPerPixel), scanlinePad_(format.scanlinePad) {
    const QString detail = Classify(format);
    if (kind_ != Kind::kUnsupported) return;
    problem_ = QStringLiteral("无法读取屏幕：不支持的屏幕像素格式（深度 %1，每像素 %2 位%3）")
                   .arg(format.depth)
                   .arg(format.bitsPerPixel)
                   .arg(detail);
}

QString PixelLayout::Classify(const ScreenFormat& format) {
    // The bits per pixel say enough where they are what cannot be read (8 bits a pixel: a colour
    // map, or 24: packed); otherwise the message names what else is in the way.
    if (format.bitsPerPixel != 16 && format.bitsPerPixel != 32) return QString();
    if (format.visualClass != XCB_VISUAL_CLASS_TRUE_COLOR) {
        const char* name = ClassName(format.visualClass);
        return name ? QStringLiteral("，颜色类型 %1").arg(QLatin1String(name))
                    : QStringLiteral("，未知的颜色类型 %1").arg(format.visualClass);
    }
    if (format.msbFirst != kHostMsbFirst)
        return format.msbFirst ? QStringLiteral("，高位字节在前")
                               : QStringLiteral("，低位字节在前");
    if (scanlinePad_ != 8 && scanlinePad_ != 16 && scanlinePad_ != 32)
        return QStringLiteral("，每行按 %1 位对齐").arg(scanlinePad_);
    const bool overlap = (format.redMask & format.greenMask) != 0 ||
                         (format.redMask & format.blueMask) != 0 ||
                         (format.greenMask & format.blueMask) != 0;
    if (overlap || !SetChannel(red_, format.redMask, 16) ||
        !SetChannel(green_, format.greenMask, 8) || !SetChannel(blue_, format.blueMask, 0))
        return QStringLiteral("，颜色掩码 0x%1、0x%2、0x%3")
            .arg(format.redMask, 0, 16)
            .arg(format.greenMask, 0, 16)
            .arg(format.blueMask, 0, 16);
    if (format.bitsPerPixel == 16)
        kind_ = Kind::kPacked16;
    else if (format.redMask == 0xFF0000u && format.greenMask == 0xFF00u && format.blueMask == 0xFFu)
        kind_ = Kind::kBgrx32;
    else
        kind_ = Kind::kOther32;
    return QString();
}

// Rounds up to a whole pad: 3 pixels of 16 bits are 48 bits, which a pad of 32 makes 64 bits, or 8
// bytes. The pad must not be zero; a supported layout has 8, 16 or 32.
size_t PixelLayout::RowBytes(int width) const {
    const size_t bits = static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel_);
    const size_t pad = static_cast<size_t>(scanlinePad_);
    return (bits + pad - 1) / pad * pad / 8;
}

void PixelLayout::ConvertRow(const unsigned char* source, unsigned char* dest, int n) const {
    const uint32_t* r = red_.table.data();
    const uint32_t* g = green_.table.data();
    const uint32_t* b = blue_.table.data();
    const int rs = red_.shift, gs = green_.shift, bs = blue_.shift;
    const uint32_t rm = red_.mask, gm = green_.mask, bm = blue_.mask;
    switch (kind_) {
        case Kind::kBgrx32:
            if (dest != source) std::memmove(dest, source, static_cast<size_t>(n) * 4);
            break;
        case Kind::kOther32:
            for (int i = 0; i < n; ++i) {
                // Each pixel is read whole before its own four bytes are written, which is what
                // lets dest be source.
                const uint32_t p = Load<uint32_t>(source + 4 * i);
                const uint32_t v =
                    0xFF000000u | r[(p >> rs) & rm] | g[(p >> gs) & gm] | b[(p >> bs) & bm];
                std::memcpy(dest + 4 * i, &v, 4);
            }
            break;
        case Kind::kPacked16:
            for (int i = 0; i < n; ++i) {
                // Two bytes become four, so converting in place would overwrite pixels not yet
                // read. In 5-6-5, 0xF800 is red 31 alone and comes out as 0xFFFF0000.
                const uint32_t p = Load<uint16_t>(source + 2 * i);
                const uint32_t v =
                    0xFF000000u | r[(p >> rs) & rm] | g[(p >> gs) & gm] | b[(p >> bs) & bm];
                std::memcpy(dest + 4 * i, &v, 4);
            }
            break;
        case Kind::kUnsupported:
            break;
    }
}
