#include "platform/imageio/bmp_file.h"

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <limits>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/imageio/file_io.h"
#include "platform/sysutils.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;  // BITMAPFILEHEADER
constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
constexpr uint32_t kPixelDataOffset = kFileHeaderSize + kInfoHeaderSize;

// 72 dpi. Screen captures have no physical size; 72 dpi is what image editors assume for a
// screen image, so one pixel prints as one point.
constexpr int32_t kPixelsPerMeter = 2835;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// Decoded images are at most 1 GiB, so a hostile header cannot make the loader allocate more
// than that, and every pixel index fits in an int.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
// Rows are written in slices of about this size, which stay in the cache on their way out.
constexpr uint64_t kSliceBytes = 256 * 1024;

// Appends little-endian fields to a fixed header buffer.
class HeaderWriter {
  public:
    explicit HeaderWriter(std::span<unsigned char> out) : m_out(out) {}

    void U16(uint16_t value) {
        m_out[m_pos++] = static_cast<unsigned char>(value);
        m_out[m_pos++] = static_cast<unsigned char>(value >> 8);
    }
    void U32(uint32_t value) {
        U16(static_cast<uint16_t>(value));
        U16(static_cast<uint16_t>(value >> 16));
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }

    size_t Position() const { return m_pos; }

  private:
    std::span<unsigned char> m_out;
    size_t m_pos = 0;
};

// The row with each pixel's fourth byte 0, four pixels at a time where the processor can: the
// compiler leaves this loop scalar at the optimisation level the program is built with.
void ClearFourthBytes(const uint32_t* in, uint32_t* out, uint64_t count) {
    uint64_t x = 0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 8 <= count; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(a, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_and_si128(b, mask));
    }
#endif
    for (; x < count; ++x) out[x] = in[x] & 0x00FFFFFFu;
}

}  // namespace

void SaveBmpFile(const AnsiString& path, const QImage& image) {
    const QImage rgb = image.isNull() || image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    const uint64_t width = rgb.isNull() ? 0 : static_cast<uint64_t>(rgb.width());
    const uint64_t height = rgb.isNull() ? 0 : static_cast<uint64_t>(rgb.height());
    const uint64_t rowBytes = width * 4;  // 32-bit rows need no padding
    const uint64_t pixelBytes = rowBytes * height;
    const uint64_t fileSize = kPixelDataOffset + pixelBytes;
    if (fileSize > UINT32_MAX) {
        throw EFCreateError(
            QString("Cannot save a %1 × %2 image as BMP: the format holds at most 4 GiB")
                .arg(width)
                .arg(height));
    }

    std::array<unsigned char, kPixelDataOffset> header{};
    HeaderWriter out(header);
    // BITMAPFILEHEADER
    out.U16(0x4D42);                           // bfType: "BM"
    out.U32(static_cast<uint32_t>(fileSize));  // bfSize
    out.U16(0);                                // bfReserved1
    out.U16(0);                                // bfReserved2
    out.U32(kPixelDataOffset);                 // bfOffBits
    // BITMAPINFOHEADER
    out.U32(kInfoHeaderSize);                    // biSize
    out.I32(static_cast<int32_t>(width));        // biWidth
    out.I32(static_cast<int32_t>(height));       // biHeight: positive, so rows run bottom-up
    out.U16(1);                                  // biPlanes
    out.U16(32);                                 // biBitCount
    out.U32(kBiRgb);                             // biCompression
    out.U32(static_cast<uint32_t>(pixelBytes));  // biSizeImage
    out.I32(kPixelsPerMeter);                    // biXPelsPerMeter
    out.I32(kPixelsPerMeter);                    // biYPelsPerMeter
    out.U32(0);                                  // biClrUsed
    out.U32(0);                                  // biClrImportant
    Q_ASSERT(out.Position() == header.size());

    // The rows go to the file last row first, with every pixel's fourth byte 0: readers that find
    // anything else there take it for alpha and show the image transparent, and the image's own
    // fourth bytes are whatever the X server delivered, with 255 wherever text was painted. They
    // are cleared on the way to the file, in slices small enough to stay in the cache.
    const uint64_t rowsPerSlice =
        std::max<uint64_t>(1, kSliceBytes / std::max<uint64_t>(1, rowBytes));
    uint64_t nextRow = height;  // rows still to go, counted from the bottom
    WriteNewFileInSlices(path, header,
                         static_cast<size_t>(std::max<uint64_t>(rowBytes, kSliceBytes)),
                         [&](std::span<unsigned char> slice) -> size_t {
                             const uint64_t rows = std::min(nextRow, rowsPerSlice);
                             auto* out = reinterpret_cast<uint32_t*>(slice.data());
                             for (uint64_t i = 0; i < rows; ++i) {
                                 const auto* in = reinterpret_cast<const uint32_t*>(
                                     rgb.constScanLine(static_cast<int>(--nextRow)));
                                 ClearFourthBytes(in, out, width);
                                 out += width;
                             }
                             return static_cast<size_t>(rows * rowBytes);
                         });
}

namespace {

bool ReadPlain32(const AnsiString& path, QImage* out);

}  // namespace

QImage LoadBmpFile(const AnsiString& path) {
    try {
        QImage image;
        if (ReadPlain32(path, &image)) return image;
        const FileBytes data = ReadWholeFile(path);
        return DecodeBmp(data.data(), data.size);
    } catch (const EInvalidGraphic& error) {
        throw EInvalidGraphic("Cannot load \"" + QString::fromUtf8(AnsiToUtf8(path)) + "\". " +
                              error.Message());
    }
}

namespace {

uint16_t ReadU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t ReadU32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
int32_t ReadI32(const unsigned char* p) {
    return static_cast<int32_t>(ReadU32(p));
}

[[noreturn]] void Invalid(const QString& message) {
    throw EInvalidGraphic(message);
}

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
    bool useBitFields = false;
    BitFields masks;
    std::array<QRgb, 256> palette{};
    uint64_t pixelOffset = 0;
    uint64_t stride = 0;
};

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
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        if (bitCount != 16 && bitCount != 32) {
            Invalid(
                QString("BMP bit field masks need 16 or 32 bits per pixel, not %1").arg(bitCount));
        }
    } else if (compression != kBiRgb) {
        Invalid(QString("Unsupported BMP compression %1").arg(compression));
    }
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels) {
        Invalid(QString("BMP image too large: %1 × %2 pixels").arg(width).arg(height));
    }
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.bitCount = bitCount;

    uint64_t cursor = kFileHeaderSize + headerSize;
    if (compression != kBiRgb) {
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

}  // namespace

QImage DecodeBmp(const unsigned char* data, size_t size) {
    const Layout layout = ReadLayout(data, size);
    QImage image(layout.width, layout.height, QImage::Format_RGB32);
    if (image.isNull()) {
        Invalid(QString("Not enough memory to decode a %1 × %2 BMP image")
                    .arg(layout.width)
                    .arg(layout.height));
    }
    unsigned char* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    for (int row = 0; row < layout.height; ++row) {
        const int y = layout.topDown ? row : layout.height - 1 - row;
        const unsigned char* src =
            data + layout.pixelOffset + static_cast<uint64_t>(row) * layout.stride;
        DecodeRow(layout, src, reinterpret_cast<QRgb*>(bits + y * bytesPerLine));
    }
    return image;
}

namespace {

// A plain 32-bit BMP, the kind every shot is saved as, is read straight into the image's rows:
// one pass over the pixels where reading and decoding would take two. The unused fourth byte
// stays as the file holds it; RGB32 images ignore it. Anything else, and anything malformed, is
// left to the full decoder, which says what is wrong.
bool ReadPlain32(const AnsiString& path, QImage* out) {
    unsigned char head[kFileHeaderSize + 40];
    if (!ReadFileAt(path, 0, {std::span<unsigned char>(head)})) return false;
    const unsigned char* info = head + kFileHeaderSize;
    const int32_t width = ReadI32(info + 4), height = ReadI32(info + 8);
    const uint32_t pixelOffset = ReadU32(head + 10);
    if (head[0] != 'B' || head[1] != 'M' || ReadU32(info) != 40 || ReadU16(info + 14) != 32 ||
        ReadU32(info + 16) != kBiRgb || width <= 0 || height == 0 ||
        height == std::numeric_limits<int32_t>::min() || pixelOffset < sizeof head)
        return false;
    const int rows = height < 0 ? -height : height;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(rows) > kMaxPixels) return false;
    QImage image(width, rows, QImage::Format_RGB32);
    if (image.isNull()) return false;
    std::vector<std::span<unsigned char>> pieces;
    pieces.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const int y = height < 0 ? row : rows - 1 - row;
        pieces.emplace_back(image.scanLine(y), static_cast<size_t>(width) * 4);
    }
    if (!ReadFileAt(path, pixelOffset, pieces)) return false;
    *out = std::move(image);
    return true;
}

}  // namespace
