/*
 * Checks DecodeBmp from three sides: files built by BuildBmp against pixels written out by hand,
 * one valid file damaged in many ways against the exact error text, and a directory of fixture
 * files. The first two are tables of cases that a single test loops over, naming the case in each
 * failure. Outside readers back up the expectations: Qt for the built files and ImageMagick, when
 * present, for the valid fixtures.
 */
#include <gtest/gtest.h>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/imageio/bmp_file.h"
#include "platform/imageio/file_io.h"
#include "platform/sysutils.h"
#include "tests/imageio/bmp_builder.h"
#include "tests/imageio/test_support.h"

namespace {

// The alpha byte is 0xFF because pixels of a Format_RGB32 image read back as opaque. For that
// reason kBlack also serves below as a mask that adds alpha to a plain 0xRRGGBB palette colour.
constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000;

// The rows in parts are in file order, while expected runs from the top of the picture down, so
// the two are reversed unless the height is negative. A null qtDiffers means that Qt must agree
// with expected too.
struct DecodeCase {
    const char* name;
    BmpParts parts;
    Rows expected;
    // Why Qt's decoder reads the file differently, where it does.
    const char* qtDiffers = nullptr;
};

QImage Decode(const std::vector<uint8_t>& bytes) {
    return DecodeBmp(bytes.data(), bytes.size());
}

// Alpha is left out, so only the colour channels count towards the tolerance.
int MaxChannelDifference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// Sixteen distinct colours, so that a wrong index shows up as a wrong pixel: entry 1 is 0x10EF05
// and entry 15 is 0xF00F4B.
std::vector<uint32_t> Ramp16() {
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < 16; ++i) palette.push_back(i * 16 << 16 | (255 - i * 16) << 8 | i * 5);
    return palette;
}
// Takes an index below 16 and adds the opaque alpha that decoded pixels carry and palette entries
// lack.
QRgb RampColour(uint32_t i) {
    return 0xFF000000u | Ramp16()[i];
}

// Red is the index itself, green its complement and blue its half, so entry 0x80 is 0x807F40 and a
// pixel's red channel tells which entry was read.
std::vector<uint32_t> Ramp256() {
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < 256; ++i) palette.push_back(i << 16 | (i ^ 0xFF) << 8 | i / 2);
    return palette;
}

// Every header kind and bit count, both row orders, and masks inside and after the header. The
// pixel bytes are written out by hand, bottom row first unless the height is negative.
std::vector<DecodeCase> DecodeCases() {
    // Palette colours without alpha. In the 1-bit case a clear bit picks a and a set bit b,
    // highest bit first: the top row 0xB0, 0x80 reads 1011 0000 1, and the other seven bits of its
    // second byte lie beyond the width of 9.
    const uint32_t a = 0x102030, b = 0xF0E0D0;
    // Narrow channels are scaled to 0..255 and rounded, not shifted. In 5-5-5, the bytes 0x10,
    // 0x42 make 0x4210, three channels of 16, and 16 * 255 / 31 rounds to 132. In 5-6-5, 0x0400 is
    // green 32 of 63, giving 130. In 4-4-4-4, 0x0F80 has red 15 and green 8, giving 255 and 136.
    // In 10-10-10, 0x3FF80000 has red 1023 and green 512, giving 255 and 128.
    return {
        {"1 bit, rows longer than a byte",
         {.width = 9,
          .height = 2,
          .bitCount = 1,
          .palette = {a, b},
          .rows = {{0x41, 0x00}, {0xB0, 0x80}}},
         {{b | kBlack, a | kBlack, b | kBlack, b | kBlack, a | kBlack, a | kBlack, a | kBlack,
           a | kBlack, b | kBlack},
          {a | kBlack, b | kBlack, a | kBlack, a | kBlack, a | kBlack, a | kBlack, a | kBlack,
           b | kBlack, a | kBlack}}},
        {"4 bits, core header with 3-byte palette entries",
         {.headerSize = 12,
          .width = 3,
          .height = 2,
          .bitCount = 4,
          .palette = Ramp16(),
          .rows = {{0x23, 0x40}, {0xF1, 0xA0}}},
         {{RampColour(15), RampColour(1), RampColour(10)},
          {RampColour(2), RampColour(3), RampColour(4)}}},
        {"8 bits, V5 header, top-down, indices past a short table are black",
         {.headerSize = 124,
          .width = 3,
          .height = -2,
          .bitCount = 8,
          .coloursUsed = 3,
          .palette = {0xFF0000, 0x00FF00, 0x0000FF},
          .rows = {{0, 1, 2}, {2, 3, 255}}},
         {{kRed, kGreen, kBlue}, {kBlue, kBlack, kBlack}}},
        {"8 bits, V4 header, a full table when no colour count is given",
         {.headerSize = 108,
          .width = 2,
          .height = 1,
          .bitCount = 8,
          .palette = Ramp256(),
          .rows = {{0x80, 0xFF}}},
         {{0xFF000000u | Ramp256()[0x80], 0xFF000000u | Ramp256()[0xFF]}}},
        {"16 bits 5-5-5, the unused top bit ignored",
         {.width = 2,
          .height = 2,
          .bitCount = 16,
          .rows = {{0x00, 0xFC, 0xE0, 0x03}, {0x1F, 0x00, 0x10, 0x42}}},
         {{kBlue, qRgb(132, 132, 132)}, {kRed, kGreen}},
         "Qt widens 5-bit channels by a shift, so that full intensity reads as 248"},
        {"16 bits 5-6-5, masks after a BITMAPINFOHEADER",
         {.width = 2,
          .height = 1,
          .bitCount = 16,
          .compression = 3,
          .masks = {0xF800, 0x07E0, 0x001F},
          .rows = {{0x00, 0xF8, 0x00, 0x04}}},
         {{kRed, qRgb(0, 130, 0)}},
         "Qt widens 5-bit channels by a shift, so that full intensity reads as 248"},
        {"16 bits 4-4-4-4, masks inside a V3 header",
         {.headerSize = 56,
          .width = 2,
          .height = 1,
          .bitCount = 16,
          .compression = 3,
          .masks = {0x0F00, 0x00F0, 0x000F, 0xF000},
          .rows = {{0x80, 0x0F, 0x0F, 0xF0}}},
         {{qRgb(255, 136, 0), kBlue}},
         "Qt does not read BITMAPV3INFOHEADER"},
        {"24 bits, rows padded to four bytes",
         {.width = 3,
          .height = 2,
          .bitCount = 24,
          .rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}}},
         {{qRgb(12, 11, 10), qRgb(15, 14, 13), qRgb(18, 17, 16)},
          {qRgb(3, 2, 1), qRgb(6, 5, 4), qRgb(9, 8, 7)}}},
        {"24 bits, core header",
         {.headerSize = 12,
          .width = 1,
          .height = 2,
          .bitCount = 24,
          .rows = {{0x01, 0x02, 0x03}, {0xAA, 0xBB, 0xCC}}},
         {{qRgb(0xCC, 0xBB, 0xAA)}, {qRgb(3, 2, 1)}}},
        {"32 bits B,G,R,X, top-down, the fourth byte ignored",
         {.width = 2,
          .height = -2,
          .bitCount = 32,
          .rows = {{0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x7F},
                   {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFE, 0xFD, 0x12}}},
         {{qRgb(0x30, 0x20, 0x10), qRgb(0x60, 0x50, 0x40)},
          {qRgb(0x03, 0x02, 0x01), qRgb(0xFD, 0xFE, 0xFF)}}},
        {"32 bits R,G,B,X byte order, masks inside a V4 header",
         {.headerSize = 108,
          .width = 2,
          .height = 1,
          .bitCount = 32,
          .compression = 3,
          .masks = {0x000000FF, 0x0000FF00, 0x00FF0000},
          .rows = {{0x11, 0x22, 0x33, 0x44, 0xFF, 0x00, 0x80, 0x00}}},
         {{qRgb(0x11, 0x22, 0x33), qRgb(0xFF, 0x00, 0x80)}}},
        {"32 bits, alpha bit fields after a BITMAPINFOHEADER, alpha ignored",
         {.width = 1,
          .height = 1,
          .bitCount = 32,
          .compression = 6,
          .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
          .rows = {{0x01, 0x02, 0x03, 0x00}}},
         {{qRgb(3, 2, 1)}},
         "Qt does not read BI_ALPHABITFIELDS"},
        {"32 bits 10-10-10, masks inside a V2 header",
         {.headerSize = 52,
          .width = 1,
          .height = 1,
          .bitCount = 32,
          .compression = 3,
          .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
          .rows = {{0x00, 0x00, 0xF8, 0x3F}}},
         {{qRgb(255, 128, 0)}},
         "Qt reads neither BITMAPV2INFOHEADER nor masks wider than 8 bits"},
    };
}

TEST(DecodeBmpTest, DecodesEveryHeaderKindAndBitCount) {
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = BuildBmp(c.parts);
        const QImage image = Decode(bytes);
        // The decoder returns the same 32-bit format for every source bit count, palette files
        // included.
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(PixelsOf(image), c.expected);

        // Qt's own decoder reads the same files: it confirms the hand-made files are valid and
        // that the expected colours are what another reader sees.
        if (c.qtDiffers != nullptr) continue;
        const QImage qt = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "BMP");
        // Stops the whole test, remaining cases included, since a null image has no pixels to
        // compare.
        ASSERT_FALSE(qt.isNull());
        // Qt may return an indexed or other format for these files, so it is converted before its
        // pixels are compared.
        EXPECT_EQ(PixelsOf(qt.convertToFormat(QImage::Format_RGB32)), c.expected) << "Qt";
    }
}

// The damage edits the bytes of a valid file in place and may shorten or wholly replace them. The
// message is compared in full, so a change of wording in the decoder has to be made here as well.
struct MalformedCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string message;
};

// A valid 2 x 2 24-bit file, 70 bytes, for the damage below to start from.
std::vector<uint8_t> ValidBmp() {
    // The size is 14 + 40 bytes of headers and two rows of 6 bytes padded to 8, so the pixel data
    // is 16 bytes starting at offset 54. The messages and offsets in the cases below depend on
    // these numbers.
    return BuildBmp({.width = 2,
                     .height = 2,
                     .bitCount = 24,
                     .rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}});
}

// Since a damaged file may break several rules at once, the expected messages also fix the order
// of the decoder's checks: a header size of 0xFFFFFFFF is reported as unknown, not as running past
// the end of the file.
std::vector<MalformedCase> MalformedCases() {
    // The helpers return closures that run later, in the test, so they capture offset and value by
    // copy; a reference would dangle once the helper returned. The offsets used are those of the
    // 40-byte header: 10 pixel data offset, 14 header size, 18 width, 22 height, 28 bit count, 30
    // compression.
    auto set32 = [](size_t offset, uint32_t value) {
        return [=](std::vector<uint8_t>& b) { PutU32(b, offset, value); };
    };
    auto set16 = [](size_t offset, uint16_t value) {
        return [=](std::vector<uint8_t>& b) { PutU16(b, offset, value); };
    };
    // Keeps the first size bytes: 17 leaves three of the four bytes of the header size, and 14 +
    // 39 falls one byte short of the 40-byte header.
    auto cut = [](size_t size) { return [=](std::vector<uint8_t>& b) { b.resize(size); }; };
    // Drops the valid file for another one, for a case that needs a different header layout and
    // not just a changed field.
    auto replace = [](BmpParts parts) {
        return [=](std::vector<uint8_t>& b) { b = BuildBmp(parts); };
    };
    // Several cases sit right at a limit. 16384 × 16385 is just over 2^28 pixels and is refused
    // for its size, while 16384 × 16384 passes that check and then needs 16384 * 3 * 16384 =
    // 805306368 bytes. A pixel offset of 70 equals the file size and is accepted, leaving 0 bytes
    // present, whereas 71 is past the end. A height of 0x80000000 has no positive int32_t
    // counterpart, yet the message must give it as 2147483648.
    return {
        {"empty", cut(0), "BMP file too short for its file header: 0 bytes"},
        {"13 bytes", cut(13), "BMP file too short for its file header: 13 bytes"},
        {"wrong signature", [](auto& b) { b[1] = 'A'; },
         "Not a BMP file: it does not start with \"BM\""},
        {"no header size", cut(17), "BMP file too short for its info header"},
        {"info header cut short", cut(14 + 39), "BMP file too short for its info header"},
        // ImageMagick cannot write the OS/2 2.x header, so no file users have is likely to hold it.
        {"OS/2 2.x header", set32(14, 64), "Unknown BMP info header size 64"},
        {"header size past the end", set32(14, 0xFFFFFFFF),
         "Unknown BMP info header size 4294967295"},
        {"zero width", set32(18, 0), "BMP width must be positive, not 0"},
        {"negative width", set32(18, static_cast<uint32_t>(-5)),
         "BMP width must be positive, not -5"},
        {"zero height", set32(22, 0), "BMP height must not be zero"},
        {"2 bits", set16(28, 2), "Unsupported BMP bit count 2"},
        {"0 bits", set16(28, 0), "Unsupported BMP bit count 0"},
        {"32 bits in a core header",
         replace(
             {.headerSize = 12, .width = 1, .height = 1, .bitCount = 32, .rows = {{0, 0, 0, 0}}}),
         "Unsupported BMP bit count 32"},
        {"RLE8 on 24 bits", set32(30, 1), "BMP RLE8 compression needs 8 bits per pixel, not 24"},
        {"RLE4 on 24 bits", set32(30, 2), "BMP RLE4 compression needs 4 bits per pixel, not 24"},
        {"JPEG inside", set32(30, 4), "Unsupported BMP compression 4"},
        {"PNG inside", set32(30, 5), "Unsupported BMP compression 5"},
        {"bit fields on 24 bits", set32(30, 3),
         "BMP bit field masks need 16 or 32 bits per pixel, not 24"},
        {"bit field masks cut short",
         [](auto& b) {
             b = BuildBmp({.width = 1, .height = 1, .bitCount = 32, .compression = 3});
             // Without masks the built file ends at 54, so this lengthens it by 8 zero bytes: two
             // whole masks where three are needed.
             b.resize(54 + 8);
         },
         "BMP bit field masks truncated"},
        {"too many pixels", [](auto& b) { PutU32(b, 18, 16384), PutU32(b, 22, 16385); },
         "BMP image too large: 16384 × 16385 pixels"},
        {"most negative height", set32(22, 0x80000000),
         "BMP image too large: 2 × 2147483648 pixels"},
        {"widest width", [](auto& b) { PutU32(b, 18, 0x7FFFFFFF), PutU32(b, 22, 1); },
         "BMP image too large: 2147483647 × 1 pixels"},
        // 2^28 pixels is allowed: the header passes, and the missing data is what is reported.
        {"largest size with no data", [](auto& b) { PutU32(b, 18, 16384), PutU32(b, 22, 16384); },
         "BMP pixel data truncated: 805306368 bytes needed, 16 present"},
        {"colour table cut short",
         [](auto& b) {
             b = BuildBmp({.width = 1,
                           .height = 1,
                           .bitCount = 8,
                           .coloursUsed = 4,
                           .palette = {1, 2, 3, 4},
                           .rows = {{0}}});
             // Four entries take 16 bytes after offset 54; keeping 15 cuts the last entry by one
             // byte and drops the pixel row as well.
             b.resize(54 + 15);
         },
         "BMP colour table truncated: 4 entries declared"},
        {"pixel offset inside the headers", set32(10, 40),
         "BMP pixel data offset 40 lies inside the headers"},
        {"pixel offset past the end", set32(10, 71),
         "BMP pixel data offset 71 is past the end of the file (70 bytes)"},
        {"pixel offset at the end", set32(10, 70),
         "BMP pixel data truncated: 16 bytes needed, 0 present"},
        {"last row's padding missing", cut(69),
         "BMP pixel data truncated: 16 bytes needed, 15 present"},
    };
}

TEST(DecodeBmpTest, EachMalformedInputHasItsOwnMessage) {
    for (const MalformedCase& c : MalformedCases()) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, so that no damage carries over into the next.
        std::vector<uint8_t> bytes = ValidBmp();
        c.damage(bytes);
        // A copy of exactly the damaged size, so that AddressSanitizer catches any read past it.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        try {
            // The result is dropped because only the exception matters. Returning normally is
            // recorded as a failure without ending the loop, so the later cases still run.
            DecodeBmp(exact.get(), bytes.size());
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& error) {
            EXPECT_EQ(error.Message().toStdString(), c.message);
        }
    }
}

// Files from elsewhere: valid_* were written by ImageMagick, or by hand where it writes no such
// file (RLE4, RLE moves), and must decode to the pixels that ImageMagick reads from them;
// rejected_* must be refused; the rest are inputs the fuzzer found troublesome, and must decode
// or be refused, nothing else.
TEST(DecodeBmpTest, Fixtures) {
    const std::filesystem::path fixtures = TOVRIX_IMAGEIO_FIXTURES;
    // Checked first, as the directory iterator would otherwise throw on a missing path and hide
    // the reason.
    ASSERT_TRUE(std::filesystem::is_directory(fixtures)) << fixtures;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::vector<unsigned char> bytes = ReadWholeFile(entry.path().string()).ToVector();
        QImage image;
        try {
            image = DecodeBmp(bytes.data(), bytes.size());
        } catch (const EInvalidGraphic& error) {
            // Refusal is wrong only for the valid_ files. The loop then moves on, because image is
            // still null and has nothing to compare.
            EXPECT_FALSE(name.starts_with("valid_")) << error.what();
            continue;
        }
        // Reached only when decoding succeeded, which a rejected_ file must not do.
        EXPECT_FALSE(name.starts_with("rejected_"));
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        // Without ImageMagick a valid_ file is still required to decode, but its pixels go
        // unchecked.
        if (name.starts_with("valid_") && ImageMagickPresent()) {
            const std::vector<uint32_t> expected = ImageMagickPixels(entry.path().string());
            // Equal counts are required before the loop, which turns each index of expected into a
            // position in image. The cast makes the multiplication run in size_t instead of int.
            ASSERT_EQ(expected.size(), static_cast<size_t>(image.width()) * image.height());
            // ImageMagick widens 5- and 6-bit channels by repeating their top bits, which can be
            // one below the exact scaling used here; every other kind must match exactly.
            const int tolerance = name.find("rgb5") != std::string::npos ? 1 : 0;
            for (size_t i = 0; i < expected.size(); ++i) {
                // The expected pixels run row by row from the top left: in an image 3 wide, index
                // 7 is x 1, y 2.
                const QRgb ours = image.pixel(static_cast<int>(i % image.width()),
                                              static_cast<int>(i / image.width()));
                // Ends the test at the first wrong pixel, so that one bad file does not report a
                // failure for each of its pixels.
                ASSERT_LE(MaxChannelDifference(ours, expected[i]), tolerance) << "pixel " << i;
            }
        }
    }
}

}  // namespace
