// Memory contexts, device bitmaps and reading bitmaps out as device-independent bitmaps, against
// the private X server's screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/gdi.h"
#include "platform/x11/shm_segment.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/xtest_helpers.h"

namespace {

uint32_t Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFFu;
}

// Every pixel different, and the unused fourth byte set, as the X server may leave it.
ScopedBitmap NumberedBitmap(int width, int height) {
    ScopedBitmap bitmap = CreateCompatibleBitmap(nullptr, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->image.setPixel(x, y, 0xFF000000u | 0x400000u | uint32_t(x) << 8 | uint32_t(y));
    return bitmap;
}

ScopedBitmap BitmapOf(int width, int height, const std::vector<uint32_t>& rgb) {
    ScopedBitmap bitmap = CreateCompatibleBitmap(nullptr, width, height);
    for (int i = 0; i < width * height; ++i)
        bitmap->image.setPixel(i % width, i / width, 0xFF000000u | rgb[i]);
    return bitmap;
}

// Bytes with guard zones on both sides, all set to one pattern, so that any write beyond either end
// or any write at all shows.
class Guarded {
  public:
    static constexpr uint8_t kFill = 0xA5;
    explicit Guarded(size_t size) : bytes_(size + 2 * kGuard, kFill), size_(size) {}
    uint8_t* Data() { return bytes_.data() + kGuard; }
    uint8_t operator[](size_t i) const { return bytes_[kGuard + i]; }
    bool GuardsIntact() const { return Untouched(0, kGuard) && Untouched(kGuard + size_, kGuard); }
    // Nothing from offset `from` of the data on was written.
    bool UntouchedFrom(size_t from) const {
        return GuardsIntact() && Untouched(kGuard + from, size_ - from);
    }

  private:
    static constexpr size_t kGuard = 64;
    bool Untouched(size_t from, size_t count) const {
        for (size_t i = from; i < from + count; ++i)
            if (bytes_[i] != kFill) return false;
        return true;
    }
    std::vector<uint8_t> bytes_;
    size_t size_;
};

// A header followed by a guarded colour table of tableEntries.
struct Info {
    Info(const BITMAPINFOHEADER& header, size_t tableEntries)
        : block(sizeof header + 4 * tableEntries) {
        std::memcpy(block.Data(), &header, sizeof header);
    }
    RGBQUAD Entry(size_t i) const {
        return RGBQUAD{block[40 + 4 * i], block[41 + 4 * i], block[42 + 4 * i], block[43 + 4 * i]};
    }
    Guarded block;
};

uint32_t ToRgb(const RGBQUAD& q) {
    return uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
}

// The bitmap with every pixel copied where a straightforward per-pixel reading of BitBlt puts it.
QImage ExpectedBlit(const QImage& dest, const QImage& source, int64_t x, int64_t y, int64_t w,
                    int64_t h, int64_t sx, int64_t sy) {
    QImage expected = dest.copy();
    for (int dy = 0; dy < dest.height(); ++dy)
        for (int dx = 0; dx < dest.width(); ++dx) {
            int64_t u = sx + dx - x, v = sy + dy - y;
            if (dx >= x && dx < x + w && dy >= y && dy < y + h && u >= 0 && u < source.width() &&
                v >= 0 && v < source.height())
                expected.setPixel(dx, dy, source.pixel(int(u), int(v)));
        }
    return expected;
}

}  // namespace

TEST(DeviceBitmap, CompatibleBitmapsAreBlackAndDescribeThemselves) {
    struct Case {
        int width, height, expectWidth, expectHeight;
    };
    for (Case c : {Case{7, 3, 7, 3}, Case{1, 1, 1, 1}, Case{0, 5, 0, 0}, Case{5, 0, 0, 0},
                   Case{-2, 4, 0, 0}, Case{4, INT_MIN, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ScopedBitmap bitmap = CreateCompatibleBitmap(nullptr, c.width, c.height);
        ASSERT_TRUE(bitmap);
        BITMAP info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_TRUE(GetObject(bitmap.get(), &info));
        EXPECT_EQ(info.bmType, 0);
        EXPECT_EQ(info.bmWidth, c.expectWidth);
        EXPECT_EQ(info.bmHeight, c.expectHeight);
        EXPECT_EQ(info.bmWidthBytes, c.expectWidth * 4);
        EXPECT_EQ(info.bmPlanes, 1);
        EXPECT_EQ(info.bmBitsPixel, 32);
        EXPECT_EQ(info.bmBits, 0u);
        if (c.expectWidth == 0) {
            EXPECT_TRUE(bitmap->image.isNull());
            continue;
        }
        EXPECT_EQ(bitmap->image.format(), QImage::Format_RGB32);
        for (int y = 0; y < c.expectHeight; ++y)
            for (int x = 0; x < c.expectWidth; ++x) EXPECT_EQ(Rgb(bitmap->image, x, y), 0u);
    }

    // What GetObject refuses leaves the record alone.
    ScopedBitmap bitmap = CreateCompatibleBitmap(nullptr, 2, 2);
    BITMAP info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_FALSE(GetObject(nullptr, &info));
    EXPECT_EQ(info.bmWidth, 0x5A5A5A5A);
    EXPECT_FALSE(GetObject(bitmap.get(), nullptr));
}

TEST(MemoryDC, SelectObjectHandsBackWhatWasSelected) {
    ScopedDC memory = CreateCompatibleDC(nullptr);
    EXPECT_EQ(WindowFromDC(memory.get()), 0u);
    ScopedBitmap a = CreateCompatibleBitmap(memory.get(), 2, 2);
    ScopedBitmap b = CreateCompatibleBitmap(memory.get(), 3, 3);
    EXPECT_EQ(SelectObject(memory.get(), a.get()), nullptr);
    EXPECT_EQ(SelectObject(memory.get(), b.get()), a.get());
    EXPECT_EQ(SelectObject(memory.get(), nullptr), b.get());
    EXPECT_EQ(SelectObject(memory.get(), a.get()), nullptr);

    // A screen context holds no bitmap.
    ScopedDC screen = GetDC(0);
    EXPECT_EQ(SelectObject(screen.get(), a.get()), nullptr);
    EXPECT_EQ(SelectObject(screen.get(), b.get()), nullptr);
    EXPECT_EQ(SelectObject(nullptr, a.get()), nullptr);
}

TEST(BitBlt, BetweenBitmapsClipsToBoth) {
    struct Case {
        int x, y, w, h, sx, sy;
    };
    const Case cases[] = {
        {1, 1, 3, 2, 2, 1},                  // inside both
        {-2, -1, 6, 6, 0, 0},                // starts left of and above the destination
        {3, 3, 10, 10, 0, 0},                // runs off the destination's right and bottom
        {0, 0, 5, 5, -2, -3},                // starts left of and above the source
        {0, 0, 5, 5, 4, 2},                  // runs off the source's right and bottom
        {0, 0, 5, 5, 6, 0},                  // entirely beside the source
        {9, 0, 3, 3, 0, 0},                  // entirely beside the destination
        {1, 1, 0, 3, 0, 0},                  // no width
        {1, 1, -3, 3, 0, 0},                 // negative width
        {INT_MAX - 1, 0, INT_MAX, 5, 0, 0},  // coordinates at the ends of int
        {INT_MIN + 1, INT_MIN, INT_MAX, INT_MAX, INT_MAX, 0},
        {0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
    };
    ScopedBitmap source = NumberedBitmap(6, 4);
    ScopedDC sourceDc = CreateCompatibleDC(nullptr);
    SelectObject(sourceDc.get(), source.get());
    ScopedDC destDc = CreateCompatibleDC(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y << " size " << c.w << "x"
                                        << c.h << " from " << c.sx << "," << c.sy);
        ScopedBitmap dest = CreateCompatibleBitmap(destDc.get(), 5, 5);
        dest->image.fill(0xFF123456u);
        QImage expected = ExpectedBlit(dest->image, source->image, c.x, c.y, c.w, c.h, c.sx, c.sy);
        SelectObject(destDc.get(), dest.get());
        BitBlt(destDc.get(), c.x, c.y, c.w, c.h, sourceDc.get(), c.sx, c.sy, SRCCOPY);
        SelectObject(destDc.get(), nullptr);
        EXPECT_EQ(dest->image, expected);
    }
}

TEST(BitBlt, WithinOneBitmapOverlappingRegionsCopyAsIfThroughACopy) {
    struct Case {
        int x, y, w, h, sx, sy;
    };
    const Case cases[] = {{0, 1, 6, 5, 0, 0}, {0, 0, 6, 5, 0, 1}, {1, 0, 5, 6, 0, 0},
                          {0, 0, 5, 6, 1, 0}, {1, 2, 4, 3, 0, 0}, {0, 0, 4, 3, 2, 3}};
    ScopedDC dc = CreateCompatibleDC(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "at " << c.x << "," << c.y << " from " << c.sx << "," << c.sy);
        ScopedBitmap bitmap = NumberedBitmap(6, 6);
        QImage before = bitmap->image.copy();
        SelectObject(dc.get(), bitmap.get());
        BitBlt(dc.get(), c.x, c.y, c.w, c.h, dc.get(), c.sx, c.sy, SRCCOPY);
        SelectObject(dc.get(), nullptr);
        EXPECT_EQ(bitmap->image, ExpectedBlit(before, before, c.x, c.y, c.w, c.h, c.sx, c.sy));
    }
}

TEST(BitBlt, FromTheScreenReadsFromTheContextsOriginAndClipsToTheBitmap) {
    TestWindow window(200, 150, 100, 80, 0x204060, "gdi-grab", /*overrideRedirect=*/true);
    window.AddChild(10, 10, 30, 20, 0xFF0000);
    window.AddChild(60, 40, 30, 30, 0x00FF00);
    window.Show();
    QImage screen = ScreenImage();
    ASSERT_EQ(Rgb(screen, 215, 165), 0xFF0000u);

    ScopedDC memory = CreateCompatibleDC(nullptr);
    ScopedBitmap bitmap = CreateCompatibleBitmap(memory.get(), 50, 40);
    SelectObject(memory.get(), bitmap.get());

    // The desktop's context, the copy hanging off the bitmap's left and bottom edges.
    bitmap->image.fill(0xFF777777u);
    ScopedDC desktop = GetDC(0);
    BitBlt(memory.get(), -10, 20, 60, 60, desktop.get(), 190, 140, SRCCOPY);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            uint32_t want = y < 20 ? 0x777777u : Rgb(screen, 190 + 10 + x, 140 + y - 20);
            ASSERT_EQ(Rgb(bitmap->image, x, y), want) << x << "," << y;
        }

    // The window's own context counts from the window's corner. The copy fills the bitmap
    // whole, which the server writes in place when the bitmap lies in shared memory.
    EXPECT_TRUE(bitmap->shm) << "the server offers shared memory, and a bitmap should use it";
    ScopedDC own = GetDC(window.Id());
    BitBlt(memory.get(), 0, 0, 50, 40, own.get(), 5, 5, SRCCOPY);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(Rgb(bitmap->image, x, y), Rgb(screen, 205 + x, 155 + y)) << x << "," << y;

    // A copy of the image made before a copy from the screen keeps the pixels it had.
    bitmap->image.fill(0xFF777777u);
    const QImage held = bitmap->image;
    BitBlt(memory.get(), 0, 0, 50, 40, own.get(), 5, 5, SRCCOPY);
    EXPECT_EQ(Rgb(held, 10, 10), 0x777777u);
    EXPECT_EQ(Rgb(bitmap->image, 10, 10), Rgb(screen, 215, 165));
    SelectObject(memory.get(), nullptr);
}

TEST(BitBlt, RefusesWhatItCannotDoAndCopiesNothingWithoutABitmap) {
    ScopedDC memory = CreateCompatibleDC(nullptr);
    ScopedDC screen = GetDC(0);
    ScopedBitmap bitmap = CreateCompatibleBitmap(memory.get(), 4, 4);
    SelectObject(memory.get(), bitmap.get());
    constexpr DWORD kSrcInvert = 0x00660046;
    EXPECT_THROW(BitBlt(memory.get(), 0, 0, 4, 4, screen.get(), 0, 0, kSrcInvert),
                 std::logic_error);
    EXPECT_THROW(BitBlt(screen.get(), 0, 0, 4, 4, memory.get(), 0, 0, SRCCOPY), std::logic_error);
    EXPECT_THROW(BitBlt(nullptr, 0, 0, 4, 4, memory.get(), 0, 0, SRCCOPY), std::logic_error);
    EXPECT_THROW(BitBlt(memory.get(), 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY), std::logic_error);

    // A context with nothing selected, as source or destination.
    ScopedDC empty = CreateCompatibleDC(nullptr);
    bitmap->image.fill(0xFF123456u);
    BitBlt(empty.get(), 0, 0, 4, 4, screen.get(), 0, 0, SRCCOPY);
    BitBlt(memory.get(), 0, 0, 4, 4, empty.get(), 0, 0, SRCCOPY);
    EXPECT_EQ(Rgb(bitmap->image, 2, 2), 0x123456u);
    SelectObject(memory.get(), nullptr);
}

TEST(GetDIBits, WritesBottomUpPaddedRowsOfEachDepth) {
    // Top row red, green, blue; bottom row white, grey, an arbitrary colour.
    ScopedBitmap bitmap =
        BitmapOf(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x123456});
    struct Case {
        int bitCount;
        size_t tableEntries;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {32, 0, {0xFF, 0xFF, 0xFF, 0, 0x80, 0x80, 0x80, 0, 0x56, 0x34, 0x12, 0,  //
                 0,    0,    0xFF, 0, 0,    0xFF, 0,    0, 0xFF, 0,    0,    0}},
        {24, 0, {0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x56, 0x34, 0x12, 0, 0, 0,  //
                 0,    0,    0xFF, 0,    0xFF, 0,    0xFF, 0,    0,    0, 0, 0}},
        // 5-5-5 little-endian: 0x7FFF, 0x4210, 0x08CA | 0x7C00, 0x03E0, 0x001F.
        {16,
         0,
         {0xFF, 0x7F, 0x10, 0x42, 0xCA, 0x08, 0, 0,  //
          0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}},
        // VGA: white 15, grey 8, 0x123456 nearest dark blue 4 | red 9, green 10, blue 12.
        {4, 16, {0xF8, 0x40, 0, 0, 0x9A, 0xC0, 0, 0}},
        // Light or dark, grey at half luminance light: 1 1 0 | 0 1 0, the rest of each byte and
        // row zero.
        {1, 2, {0xC0, 0, 0, 0, 0x40, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits");
        Info info(DibHeader(3, 2, c.bitCount), c.tableEntries);
        Guarded bits(c.bytes.size());
        ASSERT_EQ(
            GetDIBits(nullptr, bitmap.get(), 0, 2, bits.Data(), info.block.Data(), DIB_RGB_COLORS),
            2);
        EXPECT_TRUE(bits.GuardsIntact());
        EXPECT_TRUE(info.block.GuardsIntact());
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(bits[i], c.bytes[i]) << "byte " << i;
    }
}

TEST(GetDIBits, WideRowsMatchTheirPixelsAtTheDirectDepths) {
    // Two blocks of 16 pixels and a tail of 5, so that block-wise and pixel-wise code both run,
    // from pixels whose every byte differs and whose fourth byte is set.
    const int width = 37, height = 3;
    ScopedBitmap bitmap = NumberedBitmap(width, height);
    for (int bitCount : {32, 24, 16}) {
        SCOPED_TRACE(testing::Message() << bitCount << " bits");
        const size_t stride = (size_t(bitCount) * width + 31) / 32 * 4;
        Info info(DibHeader(width, height, bitCount), 0);
        Guarded bits(stride * height);
        ASSERT_EQ(GetDIBits(nullptr, bitmap.get(), 0, height, bits.Data(), info.block.Data(),
                            DIB_RGB_COLORS),
                  height);
        EXPECT_TRUE(bits.GuardsIntact());
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x) {
                const uint32_t p = Rgb(bitmap->image, x, height - 1 - row);
                const size_t at = row * stride + x * bitCount / 8;
                uint32_t got = bits[at] | bits[at + 1] << 8;
                uint32_t want = ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x1F);
                if (bitCount >= 24) {
                    got |= bits[at + 2] << 16;
                    want = p;
                }
                if (bitCount == 32) got |= uint32_t(bits[at + 3]) << 24;
                ASSERT_EQ(got, want) << "pixel " << x << " of row " << row;
            }
    }
}

TEST(GetDIBits, ColourTablesAndNearestEntries) {
    const uint32_t vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                              0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                              0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // Colours over the whole cube in 17 levels a channel, an odd width so the last 4-bit byte is
    // half used.
    std::vector<uint32_t> colours;
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b)
                colours.push_back(uint32_t(std::min(r * 16, 255)) << 16 |
                                  uint32_t(std::min(g * 16, 255)) << 8 |
                                  uint32_t(std::min(b * 16, 255)));
    const int width = 17 * 17, height = 17;
    ScopedBitmap bitmap = BitmapOf(width, height, colours);

    for (int bitCount : {8, 4}) {
        SCOPED_TRACE(testing::Message() << bitCount << " bits");
        const size_t entries = size_t(1) << bitCount;
        Info info(DibHeader(width, height, bitCount), entries);
        const size_t stride = (size_t(width) * bitCount + 31) / 32 * 4;
        Guarded bits(stride * height);
        ASSERT_EQ(GetDIBits(nullptr, bitmap.get(), 0, height, bits.Data(), info.block.Data(),
                            DIB_RGB_COLORS),
                  height);
        ASSERT_TRUE(bits.GuardsIntact());
        ASSERT_TRUE(info.block.GuardsIntact());
        std::vector<uint32_t> table;
        for (size_t i = 0; i < entries; ++i) {
            EXPECT_EQ(info.Entry(i).rgbReserved, 0);
            table.push_back(ToRgb(info.Entry(i)));
        }
        if (bitCount == 4) {
            EXPECT_EQ(table, std::vector<uint32_t>(vga, vga + 16));
        }
        // The eight colours of full channels are in both tables.
        for (uint32_t c : {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u, 0xFF00FFu,
                           0x00FFFFu, 0xFFFFFFu})
            EXPECT_NE(std::find(table.begin(), table.end(), c), table.end()) << std::hex << c;

        // A lookup by 5-5-5 value puts a colour within 4 steps a channel of the colour it decided
        // for, so the entry it picks is at most 2 × √3 × 4 further than the nearest one. Colours
        // that are in the table come out as themselves.
        const double slack = 2 * std::sqrt(3.0) * 4;
        for (int y = 0; y < height; ++y) {
            size_t row = size_t(height - 1 - y) * stride;
            for (int x = 0; x < width; ++x) {
                uint32_t colour = colours[size_t(y) * width + x];
                uint8_t byte = bits[row + (bitCount == 8 ? x : x / 2)];
                int index = bitCount == 8 ? byte : (x % 2 ? byte & 0xF : byte >> 4);
                double best = 1e9;
                for (uint32_t entry : table) best = std::min(best, ColourDistance(colour, entry));
                double got = ColourDistance(colour, table[index]);
                if (best == 0)
                    EXPECT_EQ(got, 0) << std::hex << colour;
                else
                    EXPECT_LE(got, best + slack) << std::hex << colour;
            }
            if (bitCount == 4) {
                EXPECT_EQ(bits[row + width / 2] & 0x0F, 0);
            }
        }
    }
}

TEST(GetDIBits, ReadsTheRowsAndColumnsBothSidesHave) {
    const int bmWidth = 5, bmHeight = 6;
    ScopedBitmap bitmap = NumberedBitmap(bmWidth, bmHeight);
    struct Case {
        int width, height;
        uint32_t start, lines;
        int expected;
    };
    const Case cases[] = {
        {5, 6, 0, 6, 6},          {5, 6, 2, 3, 3},          {5, 6, 4, 10, 2}, {5, 6, 6, 1, 0},
        {5, 6, 0, 0, 0},          {5, 6, 1, UINT32_MAX, 5},  // counts far beyond the rows
        {3, 6, 0, 6, 6},                                     // narrower than the bitmap
        {7, 6, 0, 6, 6},                                     // wider: zeros beyond it
        {5, 2, 0, 6, 2},          {5, 9, 0, 9, 6},          {5, 9, 7, 1, 0},  // shorter and taller
        {5, 6, UINT32_MAX, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " rows " << c.start << "+" << c.lines);
        const size_t stride = size_t(c.width) * 4;
        Info info(DibHeader(c.width, c.height, 32), 0);
        Guarded bits(stride * c.height);
        ASSERT_EQ(GetDIBits(nullptr, bitmap.get(), c.start, c.lines, bits.Data(), info.block.Data(),
                            DIB_RGB_COLORS),
                  c.expected);
        for (int i = 0; i < c.expected; ++i)
            for (int x = 0; x < c.width; ++x) {
                uint32_t want = 0;
                if (x < bmWidth) want = Rgb(bitmap->image, x, bmHeight - 1 - int(c.start) - i);
                uint32_t got;
                uint8_t pixel[4] = {bits[i * stride + x * 4], bits[i * stride + x * 4 + 1],
                                    bits[i * stride + x * 4 + 2], bits[i * stride + x * 4 + 3]};
                std::memcpy(&got, pixel, 4);
                ASSERT_EQ(got, want) << "row " << i << " column " << x;
            }
        EXPECT_TRUE(bits.UntouchedFrom(c.expected * stride));
    }
}

TEST(GetDIBits, NeverWritesPastTheImageSize) {
    ScopedBitmap bitmap = NumberedBitmap(5, 6);
    // 24 bits: rows of 16 bytes, 96 in all.
    struct Case {
        uint32_t sizeImage;
        size_t buffer;
        int expected;
    };
    const Case cases[] = {
        {0, 96, 6},      // the size that the header implies
        {10000, 96, 6},  // a larger stated size is not believed
        {40, 40, 2},     // two and a half rows: two whole rows fit
        {15, 15, 0},     // not one
        {16, 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "biSizeImage " << c.sizeImage);
        Info info(DibHeader(5, 6, 24, c.sizeImage), 0);
        Guarded bits(c.buffer);
        EXPECT_EQ(
            GetDIBits(nullptr, bitmap.get(), 0, 6, bits.Data(), info.block.Data(), DIB_RGB_COLORS),
            c.expected);
        EXPECT_TRUE(bits.UntouchedFrom(size_t(c.expected) * 16));
    }

    // The colour table stops where the bit count says.
    for (int bitCount : {1, 4, 8}) {
        Info info(DibHeader(5, 6, bitCount), size_t(1) << bitCount);
        Guarded bits(96);
        EXPECT_EQ(
            GetDIBits(nullptr, bitmap.get(), 0, 6, bits.Data(), info.block.Data(), DIB_RGB_COLORS),
            6);
        EXPECT_TRUE(info.block.GuardsIntact()) << bitCount << " bits";
    }
}

TEST(GetDIBits, WritesNothingForWhatItDoesNotRead) {
    ScopedBitmap bitmap = NumberedBitmap(33, 4);
    struct Case {
        const char* what;
        BITMAPINFOHEADER header;
        uint32_t usage = DIB_RGB_COLORS;
    };
    BITMAPINFOHEADER bitfields = DibHeader(33, 4, 32);
    bitfields.biCompression = 3;
    BITMAPINFOHEADER core = DibHeader(33, 4, 24);
    core.biSize = 12;
    BITMAPINFOHEADER v5 = DibHeader(33, 4, 24);
    v5.biSize = 124;
    const Case cases[] = {
        {"0 bits", DibHeader(33, 4, 0)},
        {"2 bits", DibHeader(33, 4, 2)},
        {"7 bits", DibHeader(33, 4, 7)},
        {"64 bits", DibHeader(33, 4, 64)},
        {"65535 bits", DibHeader(33, 4, 65535)},
        {"top-down", DibHeader(33, -4, 24)},
        {"no width", DibHeader(0, 4, 24)},
        {"negative width", DibHeader(-33, 4, 24)},
        {"no height", DibHeader(33, 0, 8)},
        {"bit fields", bitfields},
        {"another header size", core},
        {"a larger header", v5},
        {"palette indices", DibHeader(33, 4, 8), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Info info(c.header, 256);
        // Room for the largest of these frames at 64 bits.
        Guarded bits(33 * 8 * 4);
        EXPECT_EQ(GetDIBits(nullptr, bitmap.get(), 0, 4, bits.Data(), info.block.Data(), c.usage),
                  0);
        EXPECT_TRUE(bits.UntouchedFrom(0));
        EXPECT_TRUE(info.block.UntouchedFrom(40));
    }

    Info info(DibHeader(33, 4, 24), 0);
    Guarded bits(100 * 4);
    EXPECT_EQ(GetDIBits(nullptr, nullptr, 0, 4, bits.Data(), info.block.Data(), DIB_RGB_COLORS), 0);
    EXPECT_EQ(GetDIBits(nullptr, bitmap.get(), 0, 4, nullptr, info.block.Data(), DIB_RGB_COLORS),
              0);
    EXPECT_EQ(GetDIBits(nullptr, bitmap.get(), 0, 4, bits.Data(), nullptr, DIB_RGB_COLORS), 0);
    EXPECT_TRUE(bits.UntouchedFrom(0));
}
