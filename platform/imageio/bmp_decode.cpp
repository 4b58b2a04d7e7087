// The BMP headers and the uncompressed pixel formats.
#include <QtEndian>

#include <bit>
#include <cstring>

#include "platform/imageio/bmp_format.h"
#include "platform/sysutils.h"

namespace bmp {

void Invalid(const QString& message) {
    throw EInvalidGraphic(message);
}

}  // namespace bmp

using namespace bmp;

namespace {

// One colour channel of a bit field pixel: its mask, and how to stretch its values to 0..255.
class Channel {
  public:
    explicit Channel(uint32_t mask)
        : m_mask(mask), m_shift(mask == 0 ? 0 : std::countr_zero(mask)), m_max(mask >> m_shift) {}

    uint32_t Extract(uint32_t pixel) const {
        uint32_t value = (pixel & m_mask) >> m_shift;
        if (m_max == 255) return value;
        if (m_max == 0) return 0;
        return static_cast<uint32_t>((uint64_t{value} * 255 + m_max / 2) / m_max);
    }

  private:
    uint32_t m_mask;
    int m_shift;
    uint32_t m_max;
};

void CheckCompression(uint32_t compression, unsigned bitCount, bool topDown) {
    switch (compression) {
        case kBiRgb:
            return;
        case kBiRle8:
        case kBiRle4: {
            const unsigned needed = compression == kBiRle8 ? 8 : 4;
            if (bitCount != needed) {
                Invalid(QString("BMP RLE%1 compression needs %1 bits per pixel, not %2")
                            .arg(needed)
                            .arg(bitCount));
            }
            // The format defines RLE only for bottom-up rows; a negative height is a damaged
            // header rather than a row order any writer means.
            if (topDown) Invalid("BMP RLE compression is invalid with top-down rows");
            return;
        }
        case kBiBitfields:
        case kBiAlphaBitfields:
            if (bitCount != 16 && bitCount != 32) {
                Invalid(QString("BMP bit field masks need 16 or 32 bits per pixel, not %1")
                            .arg(bitCount));
            }
            return;
        default:
            Invalid(QString("Unsupported BMP compression %1").arg(compression));
    }
}

// RLE pictures up to a million pixels are read whatever their stream's length; larger ones need
// a byte of stream for every 1024 pixels. A 4096 × 4096 picture of one colour, as ImageMagick
// encodes it, has one for every 124.
constexpr uint64_t kRleAnySize = uint64_t{1} << 20;
constexpr uint64_t kRlePixelsPerByte = 1024;

Layout ReadLayout(const unsigned char* data, size_t size) {
    if (size < kFileHeaderSize) {
        Invalid(QString("BMP file too short for its file header: %1 bytes").arg(size));
    }
    if (data[0] != 'B' || data[1] != 'M') Invalid("Not a BMP file: it does not start with \"BM\"");
    const uint32_t pixelOffset = ReadU32(data + 10);

    if (size < kFileHeaderSize + 4) Invalid("BMP file too short for its info header");
    const uint32_t headerSize = ReadU32(data + kFileHeaderSize);
    const bool core = headerSize == 12;
    if (!core && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124) {
        Invalid(QString("Unknown BMP info header size %1").arg(headerSize));
    }
    if (size - kFileHeaderSize < headerSize) Invalid("BMP file too short for its info header");
    const unsigned char* info = data + kFileHeaderSize;

    int64_t width, height;
    unsigned bitCount;
    uint32_t compression = kBiRgb;
    uint32_t coloursUsed = 0;
    if (core) {
        width = ReadU16(info + 4);
        height = ReadU16(info + 6);
        bitCount = ReadU16(info + 10);
    } else {
        width = ReadI32(info + 4);
        height = ReadI32(info + 8);
        bitCount = ReadU16(info + 14);
        compression = ReadU32(info + 16);
        coloursUsed = ReadU32(info + 32);
    }

    Layout layout;
    if (width <= 0) Invalid(QString("BMP width must be positive, not %1").arg(width));
    if (height == 0) Invalid("BMP height must not be zero");
    layout.topDown = height < 0;
    if (height < 0) height = -height;  // 64-bit, so INT32_MIN negates safely

    const bool knownBitCount = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 ||
                               (!core && (bitCount == 16 || bitCount == 32));
    if (!knownBitCount) Invalid(QString("Unsupported BMP bit count %1").arg(bitCount));
    CheckCompression(compression, bitCount, layout.topDown);
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels) {
        Invalid(QString("BMP image too large: %1 × %2 pixels").arg(width).arg(height));
    }
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.bitCount = bitCount;
    layout.compression = compression;

    uint64_t cursor = kFileHeaderSize + headerSize;
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        // Headers of 52 bytes and more hold the masks themselves; a plain BITMAPINFOHEADER is
        // followed by them.
        layout.useBitFields = true;
        const unsigned char* masks = info + 40;
        if (headerSize < 52) {
            const uint64_t maskBytes = compression == kBiAlphaBitfields ? 16 : 12;
            if (size - cursor < maskBytes) Invalid("BMP bit field masks truncated");
            masks = data + cursor;
            cursor += maskBytes;
        }
        layout.masks = {ReadU32(masks), ReadU32(masks + 4), ReadU32(masks + 8)};
    } else if (bitCount == 16) {
        layout.useBitFields = true;
        layout.masks = {0x7C00, 0x03E0, 0x001F};
    }

    layout.palette.fill(qRgb(0, 0, 0));
    if (bitCount <= 8) {
        const uint32_t maxColours = 1u << bitCount;
        const uint32_t colours =
            coloursUsed == 0 || coloursUsed > maxColours ? maxColours : coloursUsed;
        const uint64_t entrySize = core ? 3 : 4;
        if (size - cursor < colours * entrySize) {
            Invalid(QString("BMP colour table truncated: %1 entries declared").arg(colours));
        }
        for (uint32_t i = 0; i < colours; ++i) {
            const unsigned char* entry = data + cursor + i * entrySize;
            layout.palette[i] = qRgb(entry[2], entry[1], entry[0]);
        }
    }

    if (pixelOffset < cursor) {
        Invalid(QString("BMP pixel data offset %1 lies inside the headers").arg(pixelOffset));
    }
    if (pixelOffset > size) {
        Invalid(QString("BMP pixel data offset %1 is past the end of the file (%2 bytes)")
                    .arg(pixelOffset)
                    .arg(size));
    }
    layout.pixelOffset = pixelOffset;
    layout.stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    if (compression == kBiRle4 || compression == kBiRle8) {
        // A stream may end the picture early or skip pixels, so its length does not fix the
        // picture's size, and it is checked as it is decoded. But no writer makes a large picture
        // from a handful of bytes, and a damaged header should not cost a gigabyte.
        const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        if (pixels > kRleAnySize && pixels / kRlePixelsPerByte > size - pixelOffset) {
            Invalid(QString("BMP RLE data too short for %1 × %2 pixels: %3 bytes")
                        .arg(width)
                        .arg(height)
                        .arg(size - pixelOffset));
        }
        return layout;
    }
    const uint64_t needed = layout.stride * static_cast<uint64_t>(height);
    if (size - pixelOffset < needed) {
        Invalid(QString("BMP pixel data truncated: %1 bytes needed, %2 present")
                    .arg(needed)
                    .arg(size - pixelOffset));
    }
    return layout;
}

void DecodeRow(const Layout& layout, const unsigned char* src, QRgb* dst) {
    const int width = layout.width;
    switch (layout.bitCount) {
        case 1:
        case 4:
        case 8: {
            const unsigned bits = layout.bitCount;
            const unsigned mask = (1u << bits) - 1;
            for (int x = 0; x < width; ++x) {
                const uint64_t bit = static_cast<uint64_t>(x) * bits;
                const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
                dst[x] = layout.palette[(src[bit / 8] >> shift) & mask];
            }
            break;
        }
        case 24:
            for (int x = 0; x < width; ++x, src += 3) dst[x] = qRgb(src[2], src[1], src[0]);
            break;
        case 16:
        case 32: {
            if (!layout.useBitFields) {
                // 32 bits without masks, the common case of a screen shot: whole words, which
                // the compiler vectorises.
                for (int x = 0; x < width; ++x) {
                    uint32_t pixel;
                    std::memcpy(&pixel, src + 4 * static_cast<size_t>(x), 4);
                    dst[x] = qFromLittleEndian(pixel) | 0xFF000000u;
                }
                break;
            }
            const Channel red(layout.masks.red), green(layout.masks.green), blue(layout.masks.blue);
            const unsigned bytes = layout.bitCount / 8;
            for (int x = 0; x < width; ++x, src += bytes) {
                const uint32_t pixel = bytes == 2 ? ReadU16(src) : ReadU32(src);
                dst[x] = qRgb(red.Extract(pixel), green.Extract(pixel), blue.Extract(pixel));
            }
            break;
        }
    }
}

// 16-bit pictures stay 16-bit: 5-5-5 where the masks say so, 5-6-5 for any other masks, which
// holds 4-4-4 and 5-5-5 with alpha exactly and loses least of wider ones at that size.
BmpDepth DepthToKeep(const Layout& layout) {
    switch (layout.bitCount) {
        case 16: {
            const BitFields& m = layout.masks;
            const bool is555 = m.red == 0x7C00 && m.green == 0x03E0 && m.blue == 0x001F;
            return is555 ? BmpDepth::Rgb555 : BmpDepth::Rgb565;
        }
        case 32:
            return BmpDepth::Bgrx32;
        default:
            return BmpDepth::Bgr24;
    }
}

}  // namespace

QImage DecodeBmp(const unsigned char* data, size_t size, BmpDepth* depthToKeep) {
    const Layout layout = ReadLayout(data, size);
    QImage image(layout.width, layout.height, QImage::Format_RGB32);
    // A file that is fine but too large for the memory at hand is not an invalid one, so this is
    // told to the user as it is rather than as a fault of the file.
    if (image.isNull()) {
        throw Exception(QString::fromUtf8("内存不足，无法解码 %1 × %2 像素的BMP图像")
                            .arg(layout.width)
                            .arg(layout.height));
    }
    if (layout.compression == kBiRle4 || layout.compression == kBiRle8) {
        // The first colour of the table where the stream skips pixels, as the system's own
        // decoder leaves them in a zeroed bitmap and as ImageMagick reads them.
        image.fill(layout.palette[0]);
        DecodeRle(layout, data + layout.pixelOffset, size - layout.pixelOffset, layout.pixelOffset,
                  &image);
    } else {
        unsigned char* const bits = image.bits();
        const qsizetype bytesPerLine = image.bytesPerLine();
        for (int row = 0; row < layout.height; ++row) {
            const int y = layout.topDown ? row : layout.height - 1 - row;
            const unsigned char* src =
                data + layout.pixelOffset + static_cast<uint64_t>(row) * layout.stride;
            DecodeRow(layout, src, reinterpret_cast<QRgb*>(bits + y * bytesPerLine));
        }
    }
    if (depthToKeep != nullptr) *depthToKeep = DepthToKeep(layout);
    return image;
}
