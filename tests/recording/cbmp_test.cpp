// The recording's frame buffer: rectangles of the real screen captured and read out at every bit
// count a recording can ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "recording/CBmp.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/xtest_helpers.h"

namespace {

// A frame read from bitmap at bitCount, released again when the test is done with it.
struct Frame {
    Frame(HBITMAP bitmap, uint16_t bitCount) : size(frame.InitDib(bitmap, bitCount)) {}
    ~Frame() { frame.FreeDib(); }
    CBmp frame;
    int32_t size;

    size_t Stride() const {
        return frame.InfoHeader.biHeight ? size / frame.InfoHeader.biHeight : 0;
    }
    // The row that shows the captured rectangle's row y, counted from its top.
    const unsigned char* Row(int y) const {
        return frame.Pixels + size_t(frame.InfoHeader.biHeight - 1 - y) * Stride();
    }
    uint32_t TableColour(int index) const {
        const unsigned char* q = frame.InfoBlock + sizeof(BITMAPINFOHEADER) + 4 * index;
        return uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
    }
};

}  // namespace

TEST(CBmp, FrameSizesAndFormatBlocks) {
    struct Case {
        uint16_t bitCount;
        int width, height;
        size_t stride;
        int32_t size;
        uint32_t paletteSize;
    };
    const Case cases[] = {
        {24, 5, 4, 16, 64, 0},       {24, 3, 2, 12, 24, 0},      {32, 3, 2, 12, 24, 0},
        {16, 100, 10, 200, 2000, 0}, {8, 10, 10, 12, 120, 1024}, {1, 33, 4, 8, 32, 8},
        {4, 5, 3, 4, 12, 64},        {24, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits " << c.width << "x" << c.height);
        ScopedBitmap bitmap = CreateCompatibleBitmap(nullptr, c.width, c.height);
        // The same pixel everywhere, so that every row of the frame must come out the same.
        if (c.width) bitmap->image.fill(0xFFFFFFFFu);
        Frame f(bitmap.get(), c.bitCount);
        const BITMAPINFOHEADER& h = f.frame.InfoHeader;
        EXPECT_EQ(f.size, c.size);
        EXPECT_EQ(f.Stride(), c.stride);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, c.width);
        EXPECT_EQ(h.biHeight, c.height);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, c.bitCount);
        EXPECT_EQ(h.biCompression, BI_RGB);
        EXPECT_EQ(h.biSizeImage, uint32_t(c.size));
        EXPECT_EQ(h.biClrUsed, 0u);
        EXPECT_EQ(f.frame.PaletteSize, c.paletteSize);
        ASSERT_NE(f.frame.Pixels, nullptr);
        if (c.paletteSize) {
            ASSERT_NE(f.frame.InfoBlock, nullptr);
            EXPECT_EQ(std::memcmp(f.frame.InfoBlock, &h, sizeof h), 0);
        } else {
            EXPECT_EQ(f.frame.InfoBlock, nullptr);
        }
        // The read fills whole rows of exactly the stride (any byte past the buffer would be
        // caught by the address sanitizer), and white at every depth ends each row with padding.
        EXPECT_EQ(f.frame.ReadDib(bitmap.get(), c.height), 1);
        for (int y = 0; y < c.height; ++y) {
            EXPECT_EQ(std::memcmp(f.Row(y), f.Row(0), c.stride), 0) << "row " << y;
            EXPECT_NE(f.Row(y)[0], 0) << "row " << y;
            if (c.width * c.bitCount % 32) {
                EXPECT_EQ(f.Row(y)[c.stride - 1], 0) << "row " << y;
            }
        }
    }
}

TEST(CBmp, FreeDibTwiceOrWithoutInitDibIsHarmless) {
    CBmp fresh;
    EXPECT_EQ(fresh.Pixels, nullptr);
    EXPECT_EQ(fresh.InfoBlock, nullptr);
    EXPECT_EQ(fresh.PaletteSize, 0u);
    fresh.FreeDib();

    ScopedBitmap bitmap = CreateCompatibleBitmap(nullptr, 8, 8);
    for (uint16_t bitCount : {8, 24}) {
        CBmp frame;
        frame.InitDib(bitmap.get(), bitCount);
        frame.FreeDib();
        EXPECT_EQ(frame.Pixels, nullptr);
        EXPECT_EQ(frame.InfoBlock, nullptr);
        frame.FreeDib();
    }
}

TEST(CBmp, OddBitCountsLeaveTheBuffersAlone) {
    ScopedBitmap bitmap = CreateCompatibleBitmap(nullptr, 33, 5);
    bitmap->image.fill(0xFFFFFFFFu);
    for (uint16_t bitCount : {0, 2, 7, 64, 65535}) {
        SCOPED_TRACE(testing::Message() << bitCount << " bits");
        Frame f(bitmap.get(), bitCount);
        EXPECT_EQ(f.size, int32_t((int64_t(bitCount) * 33 + 31) / 32 * 4 * 5));
        std::memset(f.frame.Pixels, 0xA5, f.size);
        if (f.frame.PaletteSize) std::memset(f.frame.InfoBlock + 40, 0xA5, f.frame.PaletteSize);
        EXPECT_EQ(f.frame.ReadDib(bitmap.get(), 5), 1);
        for (int32_t i = 0; i < f.size; ++i) ASSERT_EQ(f.frame.Pixels[i], 0xA5) << "byte " << i;
        for (uint32_t i = 0; i < f.frame.PaletteSize; ++i)
            ASSERT_EQ(f.frame.InfoBlock[40 + i], 0xA5) << "table byte " << i;
    }

    // A frame whose size overflows 32 bits is made empty instead of wrapping round.
    ScopedBitmap screenSized = CreateCompatibleBitmap(nullptr, 1920, 1080);
    Frame huge(screenSized.get(), 65535);
    EXPECT_EQ(huge.size, 0);
    EXPECT_EQ(huge.frame.InfoHeader.biSizeImage, 0u);
    EXPECT_EQ(huge.frame.InfoHeader.biHeight, 0);
    EXPECT_EQ(huge.frame.ReadDib(screenSized.get(), 1080), 1);
}

TEST(CBmp, ScreenColoursAtEveryBitCount) {
    // Three columns of 11 pixels (33 wide, so rows need padding) and two rows of 10: red, green,
    // blue above white, black, grey.
    const uint32_t colours[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x808080}};
    TestWindow window(400, 300, 33, 20, 0x123456, "cbmp-colours", /*overrideRedirect=*/true);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            window.AddChild(col * 11, row * 10, 11, 10, colours[row][col]);
    window.Show();

    ScopedDC desktop = GetDC(0);
    ScopedBitmap bitmap = CBmp::CaptureRect(desktop.get(), TRect{400, 300, 433, 320});
    ASSERT_EQ(bitmap->image.size(), QSize(33, 20));

    for (uint16_t bitCount : {32, 24, 16, 8, 4, 1}) {
        SCOPED_TRACE(testing::Message() << bitCount << " bits");
        Frame f(bitmap.get(), bitCount);
        ASSERT_EQ(f.frame.ReadDib(bitmap.get(), 20), 1);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 33; ++x) {
                const uint32_t rgb = colours[y / 10][x / 11];
                const uint8_t r = rgb >> 16, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
                const unsigned char* row = f.Row(y);
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                switch (bitCount) {
                    case 32:
                        ASSERT_EQ(std::vector<uint8_t>(row + 4 * x, row + 4 * x + 4),
                                  (std::vector<uint8_t>{b, g, r, 0}));
                        break;
                    case 24:
                        ASSERT_EQ(std::vector<uint8_t>(row + 3 * x, row + 3 * x + 3),
                                  (std::vector<uint8_t>{b, g, r}));
                        break;
                    case 16:
                        ASSERT_EQ(row[2 * x] | row[2 * x + 1] << 8,
                                  (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
                        break;
                    case 8:
                    case 4: {
                        const int index = bitCount == 8 ? row[x]
                                          : x % 2       ? row[x / 2] & 0xF
                                                        : row[x / 2] >> 4;
                        const uint32_t got = f.TableColour(index);
                        double best = 1e9;
                        for (int i = 0; i < 1 << bitCount; ++i)
                            best = std::min(best, ColourDistance(rgb, f.TableColour(i)));
                        // Every colour here but grey is in both tables; grey is 0x808080 itself
                        // at 4 bits and, at 8, an entry within the 5-5-5 lookup's rounding of the
                        // nearest.
                        if (rgb != 0x808080 || bitCount == 4)
                            ASSERT_EQ(got, rgb);
                        else
                            ASSERT_LE(ColourDistance(rgb, got), best + 2 * std::sqrt(3.0) * 4);
                        break;
                    }
                    case 1: {
                        const bool light = row[x / 8] >> (7 - x % 8) & 1;
                        ASSERT_EQ(f.TableColour(light), light ? 0xFFFFFFu : 0u);
                        if (rgb != 0x808080) {
                            ASSERT_EQ(light, rgb == 0xFFFFFF || rgb == 0x00FF00);
                        }
                        break;
                    }
                }
            }
    }
}

TEST(CBmp, TheFirstRowIsTheBottomOfTheRectangle) {
    TestWindow window(600, 500, 40, 30, 0x0000FF, "cbmp-rows", /*overrideRedirect=*/true);
    window.AddChild(0, 0, 40, 15, 0xFF0000);
    window.Show();
    // Through the window's own context, which counts from its corner.
    ScopedDC own = GetDC(window.Id());
    ScopedBitmap bitmap = CBmp::CaptureRect(own.get(), TRect{4, 5, 24, 25});
    Frame f(bitmap.get(), 24);
    ASSERT_EQ(f.frame.ReadDib(bitmap.get(), 20), 1);
    const unsigned char red[3] = {0, 0, 0xFF}, blue[3] = {0xFF, 0, 0};
    EXPECT_EQ(std::memcmp(f.frame.Pixels, blue, 3), 0);
    EXPECT_EQ(std::memcmp(f.frame.Pixels + 19 * f.Stride(), red, 3), 0);
    // Window rows 5..14 are red, 15..24 blue: the first ten frame rows blue, the rest red.
    for (int row = 0; row < 20; ++row)
        EXPECT_EQ(std::memcmp(f.frame.Pixels + row * f.Stride(), row < 10 ? blue : red, 3), 0)
            << "row " << row;

    // Reading fewer lines fills the bottom rows only.
    Frame part(bitmap.get(), 24);
    ASSERT_EQ(part.frame.ReadDib(bitmap.get(), 3), 1);
    EXPECT_EQ(std::memcmp(part.frame.Pixels + 2 * part.Stride(), blue, 3), 0);
    EXPECT_EQ(part.frame.Pixels[3 * part.Stride()], 0);
    Frame none(bitmap.get(), 24);
    ASSERT_EQ(none.frame.ReadDib(bitmap.get(), -1), 1);
    EXPECT_EQ(none.frame.Pixels[0], 0);
}

TEST(CBmp, CapturingBeyondTheScreenGivesBlackThere) {
    TestWindow window(1880, 1040, 40, 40, 0xFFFFFF, "cbmp-corner", /*overrideRedirect=*/true);
    window.Show();
    ScopedDC desktop = GetDC(0);
    ScopedBitmap bitmap = CBmp::CaptureRect(desktop.get(), TRect{1900, 1060, 1940, 1100});
    Frame f(bitmap.get(), 24);
    ASSERT_EQ(f.frame.ReadDib(bitmap.get(), 40), 1);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint8_t want = x < 20 && y < 20 ? 0xFF : 0;
            for (int byte = 0; byte < 3; ++byte)
                ASSERT_EQ(f.Row(y)[3 * x + byte], want) << x << "," << y;
        }

    // An empty or inverted rectangle gives an empty frame.
    for (TRect rect : {TRect{10, 10, 10, 30}, TRect{30, 30, 10, 10}}) {
        ScopedBitmap empty = CBmp::CaptureRect(desktop.get(), rect);
        Frame e(empty.get(), 24);
        EXPECT_EQ(e.size, 0);
        EXPECT_EQ(e.frame.ReadDib(empty.get(), 20), 1);
    }
}
