#include "platform/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/device_context.h"
#include "platform/screen_grab.h"
#include "platform/x11/shm_segment.h"
#include "platform/sysutils.h"
#include "platform/x11/xcb.h"

namespace {

bool IsMemory(HDC dc) {
    return dc && dc->memory;
}

// Copies between two bitmaps, or within one, clipped to both.
void CopyBitmap(QImage& dest, int x, int y, int w, int h, const QImage& source, int sourceX,
                int sourceY) {
    // 64-bit sums, so that coordinates near the ends of int cannot overflow while clipping.
    const int64_t left = std::max<int64_t>({0, -int64_t{x}, -int64_t{sourceX}});
    const int64_t top = std::max<int64_t>({0, -int64_t{y}, -int64_t{sourceY}});
    const int64_t right =
        std::min<int64_t>({w, int64_t{dest.width()} - x, int64_t{source.width()} - sourceX});
    const int64_t bottom =
        std::min<int64_t>({h, int64_t{dest.height()} - y, int64_t{source.height()} - sourceY});
    if (right <= left || bottom <= top) return;

    // The destination first: making its pixels writable may give it a buffer of its own, which
    // the source then sees too when both are the same image.
    uchar* destBits = dest.bits();
    const uchar* sourceBits = source.constBits();
    const qsizetype destStride = dest.bytesPerLine(), sourceStride = source.bytesPerLine();
    const size_t bytes = static_cast<size_t>(right - left) * 4;
    // When the destination lies below the source in the same image, the rows go from the bottom
    // up, so that no row is overwritten before it has been read.
    const bool upward = destBits == sourceBits && y > sourceY;
    for (int64_t i = 0; i < bottom - top; ++i) {
        const int64_t row = upward ? bottom - 1 - i : top + i;
        std::memmove(destBits + (y + row) * destStride + (x + left) * 4,
                     sourceBits + (sourceY + row) * sourceStride + (sourceX + left) * 4, bytes);
    }
}

// The 5-5-5 value of a pixel in the bitmaps' format (0x00RRGGBB); it also keys the colour lookups.
inline uint32_t Pixel555(uint32_t p) {
    return ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F);
}

constexpr uint32_t kVgaColours[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
constexpr uint8_t kRedBlueLevels[6] = {0, 51, 102, 153, 204, 255};
constexpr uint8_t kGreenLevels[7] = {0, 43, 85, 128, 170, 213, 255};
constexpr uint8_t kGreys[4] = {0x20, 0x60, 0xA0, 0xE0};
constexpr int kCubeSize = 6 * 7 * 6;

struct ColourTables {
    RGBQUAD palette8[256];
    RGBQUAD palette4[16];
    // Indexed by a pixel's 5-5-5 value.
    uint8_t nearest8[1 << 15];
    uint8_t nearest4[1 << 15];
};

RGBQUAD Quad(uint32_t rgb) {
    return RGBQUAD{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                   static_cast<uint8_t>(rgb >> 16), 0};
}

int Distance2(const RGBQUAD& q, int r, int g, int b) {
    const int dr = q.rgbRed - r, dg = q.rgbGreen - g, db = q.rgbBlue - b;
    return dr * dr + dg * dg + db * db;
}

template <size_t N>
int NearestLevel(const uint8_t (&levels)[N], int value) {
    int best = 0;
    for (size_t i = 1; i < N; ++i)
        if (std::abs(levels[i] - value) < std::abs(levels[best] - value))
            best = static_cast<int>(i);
    return best;
}

ColourTables BuildTables() {
    ColourTables t{};
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                t.palette8[r * 42 + g * 6 + b] =
                    Quad(kRedBlueLevels[r] << 16 | kGreenLevels[g] << 8 | kRedBlueLevels[b]);
    for (int i = 0; i < 4; ++i) t.palette8[kCubeSize + i] = Quad(kGreys[i] * 0x010101u);
    for (int i = 0; i < 16; ++i) t.palette4[i] = Quad(kVgaColours[i]);

    // Each 5-5-5 cell stands for the colour at its centre. The cube's nearest point is found a
    // channel at a time, which is exact for a grid; only the greys need comparing after it.
    for (uint32_t key = 0; key < (1u << 15); ++key) {
        const int r = static_cast<int>((key >> 10) << 3 | 4);
        const int g = static_cast<int>(((key >> 5) & 31) << 3 | 4);
        const int b = static_cast<int>((key & 31) << 3 | 4);
        int best8 = NearestLevel(kRedBlueLevels, r) * 42 + NearestLevel(kGreenLevels, g) * 6 +
                    NearestLevel(kRedBlueLevels, b);
        for (int i = kCubeSize; i < 256; ++i)
            if (Distance2(t.palette8[i], r, g, b) < Distance2(t.palette8[best8], r, g, b))
                best8 = i;
        t.nearest8[key] = static_cast<uint8_t>(best8);
        int best4 = 0;
        for (int i = 1; i < 16; ++i)
            if (Distance2(t.palette4[i], r, g, b) < Distance2(t.palette4[best4], r, g, b))
                best4 = i;
        t.nearest4[key] = static_cast<uint8_t>(best4);
    }
    return t;
}

const ColourTables& Tables() {
    static const ColourTables tables = BuildTables();
    return tables;
}

// Row converters: n pixels of the bitmaps' format from s into d. Those without table lookups work
// in blocks of fixed length with a separate tail: GCC at -O2 turns such blocks into vector code,
// where it leaves a plain loop of unknown length scalar.

void Row32(const uint32_t* s, int n, uchar* d) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint32_t block[8];
        for (int k = 0; k < 8; ++k) block[k] = s[i + k] & 0x00FFFFFFu;
        std::memcpy(d + i * 4, block, sizeof block);
    }
    for (; i < n; ++i) {
        const uint32_t v = s[i] & 0x00FFFFFFu;
        std::memcpy(d + i * 4, &v, 4);
    }
}

#if defined(__x86_64__)
// Sixteen pixels a step with byte shuffles: twice as fast as what the compiler makes of the plain
// loop for the baseline instruction set, and 24 bits is what recordings are made at by default.
__attribute__((target("ssse3"))) int Row24Ssse3(const uchar* s, int n, uchar* d) {
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const uchar* in = s + 4 * i;
        const __m128i a =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), pack);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), pack);
        const __m128i c =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32)), pack);
        const __m128i e =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48)), pack);
        uchar* out = d + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
    }
    return i;
}

bool HasSsse3() {
    // Asked on first use rather than while static objects are built, when the processor's
    // features may not have been read yet.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}
#endif

void Row24(const uchar* __restrict s, int n, uchar* __restrict d) {
    int i = 0;
#if defined(__x86_64__)
    if (HasSsse3()) i = Row24Ssse3(s, n, d);
#endif
    // Byte by byte, which the compiler turns into shuffles; whole-word tricks are slower here.
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 16; ++k) {
            d[3 * (i + k)] = s[4 * (i + k)];
            d[3 * (i + k) + 1] = s[4 * (i + k) + 1];
            d[3 * (i + k) + 2] = s[4 * (i + k) + 2];
        }
    for (; i < n; ++i) {
        d[3 * i] = s[4 * i];
        d[3 * i + 1] = s[4 * i + 1];
        d[3 * i + 2] = s[4 * i + 2];
    }
}

void Row16(const uint32_t* s, int n, uchar* d) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint16_t block[8];
        for (int k = 0; k < 8; ++k) block[k] = static_cast<uint16_t>(Pixel555(s[i + k]));
        std::memcpy(d + i * 2, block, sizeof block);
    }
    for (; i < n; ++i) {
        const uint16_t v = static_cast<uint16_t>(Pixel555(s[i]));
        std::memcpy(d + i * 2, &v, 2);
    }
}

void Row8(const uint32_t* s, int n, uchar* d, const uint8_t* nearest) {
    for (int i = 0; i < n; ++i) d[i] = nearest[Pixel555(s[i])];
}

void Row4(const uint32_t* s, int n, uchar* d, const uint8_t* nearest) {
    int i = 0;
    for (; i + 2 <= n; i += 2)
        d[i / 2] = static_cast<uchar>(nearest[Pixel555(s[i])] << 4 | nearest[Pixel555(s[i + 1])]);
    if (i < n) d[i / 2] = static_cast<uchar>(nearest[Pixel555(s[i])] << 4);
}

// Luminance by the usual 0.30, 0.59, 0.11 weights, in 1/256ths.
inline bool IsLight(uint32_t p) {
    return 77 * ((p >> 16) & 0xFF) + 150 * ((p >> 8) & 0xFF) + 29 * (p & 0xFF) >= 128 * 256;
}

void Row1(const uint32_t* s, int n, uchar* d) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint32_t byte = 0;
        for (int k = 0; k < 8; ++k) byte |= static_cast<uint32_t>(IsLight(s[i + k])) << (7 - k);
        d[i / 8] = static_cast<uchar>(byte);
    }
    if (i < n) {
        uint32_t byte = 0;
        for (int k = 0; i + k < n; ++k) byte |= static_cast<uint32_t>(IsLight(s[i + k])) << (7 - k);
        d[i / 8] = static_cast<uchar>(byte);
    }
}

bool SupportedBitCount(int bitCount) {
    switch (bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

void WriteColourTable(uchar* table, int bitCount) {
    const ColourTables& t = Tables();
    switch (bitCount) {
        case 8:
            std::memcpy(table, t.palette8, sizeof t.palette8);
            break;
        case 4:
            std::memcpy(table, t.palette4, sizeof t.palette4);
            break;
        case 1: {
            const RGBQUAD blackWhite[2] = {Quad(0x000000), Quad(0xFFFFFF)};
            std::memcpy(table, blackWhite, sizeof blackWhite);
            break;
        }
        default:
            break;
    }
}

}  // namespace

DeviceBitmap::DeviceBitmap() = default;
DeviceBitmap::~DeviceBitmap() = default;

void BitmapDelete::operator()(HBITMAP bitmap) const {
    delete bitmap;
}

ScopedDC CreateCompatibleDC(HDC) {
    ScopedDC dc(new DeviceContext(0, false));
    dc->memory = true;
    return dc;
}

ScopedBitmap CreateCompatibleBitmap(HDC, int width, int height) {
    ScopedBitmap bitmap(new DeviceBitmap);
    if (width <= 0 || height <= 0) return bitmap;
    const uint64_t bytes =
        uint64_t{4} * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (HasXConnection() && ShmSegment::Available() && bytes <= SIZE_MAX) {
        auto shm = std::make_unique<ShmSegment>();
        if (shm->Reserve(static_cast<size_t>(bytes), 4096)) {
            bitmap->image =
                QImage(shm->Data(), width, height, qsizetype{width} * 4, QImage::Format_RGB32);
            if (!bitmap->image.isNull()) bitmap->shm = std::move(shm);
        }
    }
    if (bitmap->image.isNull()) bitmap->image = QImage(width, height, QImage::Format_RGB32);
    if (bitmap->image.isNull())
        throw Exception(
            QString::fromUtf8("内存不足，无法创建 %1 × %2 像素的位图。").arg(width).arg(height));
    bitmap->image.fill(Qt::black);
    return bitmap;
}

HBITMAP SelectObject(HDC memoryDc, HBITMAP bitmap) {
    if (!IsMemory(memoryDc)) return nullptr;
    return std::exchange(memoryDc->selected, bitmap);
}

void BitBlt(HDC dest, int x, int y, int w, int h, HDC source, int sourceX, int sourceY, DWORD rop) {
    if (rop != SRCCOPY) throw std::logic_error("BitBlt only copies");
    if (!IsMemory(dest) || !source)
        throw std::logic_error("BitBlt copies from a context into a memory context");
    if (!dest->selected || w <= 0 || h <= 0) return;
    QImage& image = dest->selected->image;
    if (source->memory) {
        if (source->selected)
            CopyBitmap(image, x, y, w, h, source->selected->image, sourceX, sourceY);
        return;
    }
    const TPoint origin = DcOrigin(source);
    GrabScreen(image, x, y, origin.X + sourceX, origin.Y + sourceY, w, h,
               dest->selected->shm.get());
}

bool GetObject(HBITMAP bitmap, BITMAP* out) {
    if (!bitmap || !out) return false;
    const int width = bitmap->image.width();
    *out = BITMAP{0, width, bitmap->image.height(), width * 4, 1, 32, 0};
    return true;
}

int GetDIBits(HDC, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, void* info,
              uint32_t usage) {
    if (!bitmap || !bits || !info || usage != DIB_RGB_COLORS) return 0;
    // The size comes first, so that a smaller header is never read beyond its end.
    uint32_t headerSize;
    std::memcpy(&headerSize, info, sizeof headerSize);
    if (headerSize != sizeof(BITMAPINFOHEADER)) return 0;
    BITMAPINFOHEADER header;
    std::memcpy(&header, info, sizeof header);
    const int bitCount = header.biBitCount;
    if (header.biCompression != BI_RGB || !SupportedBitCount(bitCount) || header.biWidth <= 0 ||
        header.biHeight <= 0)
        return 0;

    const uint64_t stride = (static_cast<uint64_t>(bitCount) * header.biWidth + 31) / 32 * 4;
    uint64_t capacity = stride * static_cast<uint64_t>(header.biHeight);
    if (header.biSizeImage != 0) capacity = std::min<uint64_t>(capacity, header.biSizeImage);
    if (bitCount <= 8) WriteColourTable(static_cast<uchar*>(info) + sizeof header, bitCount);

    const QImage& image = bitmap->image;
    const uint64_t rows = std::min<uint64_t>(header.biHeight, image.height());
    if (start >= rows) return 0;
    const uint64_t count = std::min({uint64_t{lines}, rows - start, capacity / stride});
    const int columns = std::min(header.biWidth, image.width());
    const size_t used = (static_cast<size_t>(columns) * bitCount + 7) / 8;

    // The converter is chosen once a row; the pixels of a row run through it without calls.
    const ColourTables& tables = Tables();
    for (uint64_t i = 0; i < count; ++i) {
        const auto* s = reinterpret_cast<const uint32_t*>(
            image.constScanLine(static_cast<int>(image.height() - 1 - (start + i))));
        uchar* d = static_cast<uchar*>(bits) + i * stride;
        switch (bitCount) {
            case 32:
                Row32(s, columns, d);
                break;
            case 24:
                Row24(reinterpret_cast<const uchar*>(s), columns, d);
                break;
            case 16:
                Row16(s, columns, d);
                break;
            case 8:
                Row8(s, columns, d, tables.nearest8);
                break;
            case 4:
                Row4(s, columns, d, tables.nearest4);
                break;
            default:
                Row1(s, columns, d);
                break;
        }
        std::memset(d + used, 0, stride - used);
    }
    return static_cast<int>(count);
}
