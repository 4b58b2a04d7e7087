// The BMP saver: uncompressed bottom-up rows at the depth the caller keeps.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "platform/imageio/bmp_format.h"
#include "platform/imageio/file_io.h"
#include "platform/posix_file.h"
#include "platform/sysutils.h"

using namespace bmp;

namespace {

// The 16-bit 5-6-5 format names its masks after a plain BITMAPINFOHEADER.
constexpr uint32_t kMaskBytes = 12;
constexpr uint32_t kMaxHeaderBytes = kFileHeaderSize + kInfoHeaderSize + kMaskBytes;

// 72 dpi. Screen captures have no physical size; 72 dpi is what image editors assume for a
// screen image, so one pixel prints as one point.
constexpr int32_t kPixelsPerMeter = 2835;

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

unsigned BitCountOf(BmpDepth depth) {
    switch (depth) {
        case BmpDepth::Rgb555:
        case BmpDepth::Rgb565:
            return 16;
        case BmpDepth::Bgr24:
            return 24;
        case BmpDepth::Bgrx32:
            break;
    }
    return 32;
}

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

// An 8-bit channel narrowed to `bits`, to the nearest value: the loader widens it back exactly.
uint32_t Narrow(uint32_t value, unsigned bits) {
    const uint32_t max = (1u << bits) - 1;
    return (value * max + 127) / 255;
}

// One row of pixels at the 16- or 24-bit depths, with its padding to four bytes as zeros.
void EncodeRow(BmpDepth depth, const QRgb* in, unsigned char* out, uint64_t width,
               uint64_t rowBytes) {
    unsigned char* const end = out + rowBytes;
    for (uint64_t x = 0; x < width; ++x) {
        const QRgb pixel = in[x];
        if (depth == BmpDepth::Bgr24) {
            *out++ = static_cast<unsigned char>(qBlue(pixel));
            *out++ = static_cast<unsigned char>(qGreen(pixel));
            *out++ = static_cast<unsigned char>(qRed(pixel));
            continue;
        }
        const bool is565 = depth == BmpDepth::Rgb565;
        const uint32_t value = Narrow(qRed(pixel), 5) << (is565 ? 11 : 10) |
                               Narrow(qGreen(pixel), is565 ? 6 : 5) << 5 | Narrow(qBlue(pixel), 5);
        *out++ = static_cast<unsigned char>(value);
        *out++ = static_cast<unsigned char>(value >> 8);
    }
    std::fill(out, end, 0);
}

void WriteBmp(const AnsiString& path, const QImage& image, BmpDepth depth, bool replace) {
    const QImage rgb = image.isNull() || image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    const uint64_t width = rgb.isNull() ? 0 : static_cast<uint64_t>(rgb.width());
    const uint64_t height = rgb.isNull() ? 0 : static_cast<uint64_t>(rgb.height());
    const unsigned bitCount = BitCountOf(depth);
    const uint64_t rowBytes = (width * bitCount + 31) / 32 * 4;
    const uint64_t pixelBytes = rowBytes * height;
    const bool withMasks = depth == BmpDepth::Rgb565;
    const uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + (withMasks ? kMaskBytes : 0);
    const uint64_t fileSize = pixelOffset + pixelBytes;
    if (fileSize > UINT32_MAX) {
        throw EFCreateError(QString::fromStdString(
            FileErrorText(FileStep::Create, AnsiToUtf8(path),
                          std::to_string(width) + " × " + std::to_string(height) +
                              " 像素的图像超出了BMP文件4 GiB的上限")));
    }

    std::array<unsigned char, kMaxHeaderBytes> header{};
    HeaderWriter out(header);
    // BITMAPFILEHEADER
    out.U16(0x4D42);                           // bfType: "BM"
    out.U32(static_cast<uint32_t>(fileSize));  // bfSize
    out.U16(0);                                // bfReserved1
    out.U16(0);                                // bfReserved2
    out.U32(pixelOffset);                      // bfOffBits
    // BITMAPINFOHEADER
    out.U32(kInfoHeaderSize);                    // biSize
    out.I32(static_cast<int32_t>(width));        // biWidth
    out.I32(static_cast<int32_t>(height));       // biHeight: positive, so rows run bottom-up
    out.U16(1);                                  // biPlanes
    out.U16(static_cast<uint16_t>(bitCount));    // biBitCount
    out.U32(withMasks ? kBiBitfields : kBiRgb);  // biCompression
    out.U32(static_cast<uint32_t>(pixelBytes));  // biSizeImage
    out.I32(kPixelsPerMeter);                    // biXPelsPerMeter
    out.I32(kPixelsPerMeter);                    // biYPelsPerMeter
    out.U32(0);                                  // biClrUsed
    out.U32(0);                                  // biClrImportant
    if (withMasks) {
        out.U32(0xF800);  // red
        out.U32(0x07E0);  // green
        out.U32(0x001F);  // blue
    }
    Q_ASSERT(out.Position() == pixelOffset);

    // The rows go to the file last row first, encoded on the way in slices small enough to stay
    // in the cache. At 32 bits every pixel's fourth byte is written as 0: readers that find
    // anything else there take it for alpha and show the image transparent, and the image's own
    // fourth bytes are whatever the X server delivered, with 255 wherever text was painted.
    const uint64_t rowsPerSlice =
        std::max<uint64_t>(1, kSliceBytes / std::max<uint64_t>(1, rowBytes));
    uint64_t nextRow = height;  // rows still to go, counted from the bottom
    const auto fill = [&](std::span<unsigned char> slice) -> size_t {
        const uint64_t rows = std::min(nextRow, rowsPerSlice);
        unsigned char* out = slice.data();
        for (uint64_t i = 0; i < rows; ++i, out += rowBytes) {
            const auto* in =
                reinterpret_cast<const QRgb*>(rgb.constScanLine(static_cast<int>(--nextRow)));
            if (depth == BmpDepth::Bgrx32) {
                ClearFourthBytes(in, reinterpret_cast<uint32_t*>(out), width);
            } else {
                EncodeRow(depth, in, out, width, rowBytes);
            }
        }
        return static_cast<size_t>(rows * rowBytes);
    };
    const std::span<const unsigned char> head(header.data(), pixelOffset);
    const auto sliceBytes = static_cast<size_t>(std::max<uint64_t>(rowBytes, kSliceBytes));
    if (replace) {
        ReplaceFileInSlices(path, head, sliceBytes, fill);
    } else {
        WriteNewFileInSlices(path, head, sliceBytes, fill);
    }
}

}  // namespace

void SaveBmpFile(const AnsiString& path, const QImage& image, BmpDepth depth) {
    WriteBmp(path, image, depth, false);
}

void ReplaceBmpFile(const AnsiString& path, const QImage& image, BmpDepth depth) {
    WriteBmp(path, image, depth, true);
}
