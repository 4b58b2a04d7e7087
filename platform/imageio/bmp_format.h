// What the BMP loader's and saver's parts share: the format's constants and little-endian fields,
// and the layout that the headers describe.
#pragma once

#include <QImage>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/imageio/bmp_file.h"

namespace bmp {

constexpr uint32_t kFileHeaderSize = 14;  // BITMAPFILEHEADER
constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// Decoded images are at most 1 GiB, so a hostile header cannot make the loader allocate more
// than that, and every pixel index fits in an int.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

inline uint16_t ReadU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t ReadU32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline int32_t ReadI32(const unsigned char* p) {
    return static_cast<int32_t>(ReadU32(p));
}

// Throws EInvalidGraphic with the message.
[[noreturn]] void Invalid(const QString& message);

struct BitFields {
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
};

// What the headers say, checked against the data's size.
struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    unsigned bitCount = 0;
    uint32_t compression = kBiRgb;
    bool useBitFields = false;
    BitFields masks;
    std::array<QRgb, 256> palette{};
    uint64_t pixelOffset = 0;
    uint64_t stride = 0;  // bytes per uncompressed row
};

// Fills the bottom-up image from the RLE4 or RLE8 stream in [data, data + size), which starts at
// `fileOffset` in the file (for the messages). Pixels that the stream skips keep what the image
// holds. Throws EInvalidGraphic when the stream is cut short or runs outside the image.
void DecodeRle(const Layout& layout, const unsigned char* data, size_t size, uint64_t fileOffset,
               QImage* image);

}  // namespace bmp
