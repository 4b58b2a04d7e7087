// RLE4 and RLE8: every escape of the streams, the pixels they leave alone, and streams that run
// outside the image or the data.
#include <gtest/gtest.h>
#include <QImage>

#include <filesystem>
#include <span>

#include "platform/imageio/bmp_file.h"
#include "platform/imageio/file_io.h"
#include "platform/sysutils.h"
#include "tests/imageio/bmp_builder.h"
#include "tests/imageio/test_support.h"

namespace {

// Index 0 is a colour of its own, so that a pixel left at the table's first colour shows.
constexpr QRgb kFirst = 0xFF101010, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF,
               kWhite = 0xFFFFFFFF;
const std::vector<uint32_t> kPalette = {0x101010, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

BmpParts Rle(int width, int height, unsigned bits, std::vector<uint8_t> stream) {
    return {.width = width,
            .height = height,
            .bitCount = static_cast<uint16_t>(bits),
            .compression = bits == 8 ? 1u : 2u,
            .coloursUsed = static_cast<uint32_t>(kPalette.size()),
            .palette = kPalette,
            .data = std::move(stream)};
}

// A copy of exactly the bytes, so that AddressSanitizer catches any read past them.
QImage DecodeExact(const std::vector<uint8_t>& bytes) {
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return DecodeBmp(exact.get(), bytes.size());
}

struct RleCase {
    const char* name;
    BmpParts parts;
    Rows expected;
};

std::vector<RleCase> RleCases() {
    return {
        {"RLE8 runs, literal runs of odd length with their padding",
         // Bottom row: two red, then green, blue, white as a literal run and its pad byte.
         // Top row: five literal pixels and a pad byte.
         Rle(5, 2, 8, {2, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 1}),
         {{kWhite, kBlue, kGreen, kRed, kFirst}, {kRed, kRed, kGreen, kBlue, kWhite}}},
        {"RLE8 move, and a row ended early, keep the first colour where nothing is drawn",
         // Blue at (0,0) from the bottom, a move to (2,1), two green, end of line, one red,
         // then three literal pixels, end of line after the last row, end of bitmap.
         Rle(4, 3, 8, {1, 3, 0, 2, 1, 1, 2, 2, 0, 0, 1, 1, 0, 3, 4, 3, 2, 0, 0, 0, 0, 1}),
         {{kRed, kWhite, kBlue, kGreen},
          {kFirst, kFirst, kGreen, kGreen},
          {kBlue, kFirst, kFirst, kFirst}}},
        {"RLE8 end of bitmap before the last row leaves the rest at the first colour",
         Rle(3, 3, 8, {3, 2, 0, 0, 1, 4, 0, 1}),
         {{kFirst, kFirst, kFirst}, {kWhite, kFirst, kFirst}, {kGreen, kGreen, kGreen}}},
        {"RLE8 run into the row's padding, as ImageMagick writes, and no end of bitmap",
         // Five pixels wide, so the padded row holds eight.
         Rle(5, 1, 8, {8, 2, 0, 0}),
         {{kGreen, kGreen, kGreen, kGreen, kGreen}}},
        {"RLE4 runs repeat their pair, literal runs with and without a pad byte",
         // Bottom: red-green repeated over four, then blue, white, red literal (two bytes, no
         // pad). Top: five literal pixels in three bytes and a pad, then two blue.
         Rle(7, 2, 4,
             {4, 0x12, 0, 3, 0x34, 0x10, 0, 0, 0, 5, 0x43, 0x21, 0x00, 0, 2, 0x33, 0, 0, 0, 1}),
         {{kWhite, kBlue, kGreen, kRed, kFirst, kBlue, kBlue},
          {kRed, kGreen, kRed, kGreen, kBlue, kWhite, kRed}}},
        {"RLE4 odd run and a move within the row",
         Rle(6, 1, 4, {3, 0x24, 0, 2, 1, 0, 2, 0x11, 0, 1}),
         {{kGreen, kWhite, kGreen, kFirst, kRed, kRed}}},
    };
}

TEST(RleBmpTest, StreamsDecodeAsImageMagickReadsThem) {
    TempDir dir;
    for (const RleCase& c : RleCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = BuildBmp(c.parts);
        BmpDepth depth{};
        const QImage image = DecodeBmp(bytes.data(), bytes.size(), &depth);
        EXPECT_EQ(PixelsOf(image), c.expected);
        EXPECT_EQ(depth, BmpDepth::Bgr24);

        // ImageMagick also takes the first colour for pixels the stream skips, though it
        // complains of an early end of bitmap.
        if (!ImageMagickPresent()) continue;
        const std::string path = dir.File("rle.bmp");
        std::filesystem::remove(path);  // the writers make new files only
        WriteNewFile(path, {std::span<const unsigned char>(bytes)});
        std::vector<QRgb> flat;
        for (const auto& row : c.expected) flat.insert(flat.end(), row.begin(), row.end());
        EXPECT_EQ(ImageMagickPixels(path, true), flat);
    }
}

struct MalformedRle {
    const char* name;
    BmpParts parts;
    std::string message;
};

std::vector<MalformedRle> MalformedRleCases() {
    // The stream starts at byte 14 + 40 + 5 * 4 = 74.
    return {
        {"cut inside a run", Rle(4, 2, 8, {4, 1, 0, 0, 4}),
         "BMP RLE data ends before its end-of-bitmap marker (command at byte 78)"},
        {"whole commands, but rows missing", Rle(4, 2, 8, {4, 1, 0, 0}),
         "BMP RLE data ends before its end-of-bitmap marker (command at byte 78)"},
        {"cut inside a move", Rle(4, 2, 8, {0, 2, 1}),
         "BMP RLE data ends inside a move (command at byte 74)"},
        {"literal run cut short", Rle(8, 1, 8, {0, 5, 1, 2, 3}),
         "BMP RLE data ends inside a run of literal pixels (command at byte 74)"},
        {"literal run without its pad byte", Rle(8, 1, 8, {0, 3, 1, 2, 3}),
         "BMP RLE data ends inside a run of literal pixels (command at byte 74)"},
        {"RLE4 literal run without its pad byte", Rle(8, 1, 4, {0, 5, 0x12, 0x34, 0x50}),
         "BMP RLE data ends inside a run of literal pixels (command at byte 74)"},
        {"RLE8 run past the padded row", Rle(4, 1, 8, {2, 1, 3, 1, 0, 1}),
         "BMP RLE data has a run past the right edge of the image (command at byte 76)"},
        {"RLE4 run past the padded row", Rle(4, 1, 4, {9, 0x11, 0, 1}),
         "BMP RLE data has a run past the right edge of the image (command at byte 74)"},
        {"literal run past the padded row", Rle(4, 1, 8, {0, 5, 1, 2, 3, 4, 1, 0, 0, 1}),
         "BMP RLE data has a run past the right edge of the image (command at byte 74)"},
        {"move past the padded row", Rle(4, 2, 8, {0, 2, 5, 0, 0, 1}),
         "BMP RLE data moves past the edge of the image (command at byte 74)"},
        {"move past the last row", Rle(4, 2, 8, {1, 1, 0, 2, 0, 2, 0, 1}),
         "BMP RLE data moves past the edge of the image (command at byte 76)"},
        {"pixels past the last row", Rle(4, 1, 8, {4, 1, 0, 0, 1, 1, 0, 1}),
         "BMP RLE data has pixels past the last row (command at byte 78)"},
        {"end of line past the last row", Rle(4, 1, 8, {0, 0, 0, 0, 0, 1}),
         "BMP RLE data has an end of line past the last row (command at byte 76)"},
        {"a stream too short for the picture's size", Rle(1025, 1024, 8, {0, 1}),
         "BMP RLE data too short for 1025 × 1024 pixels: 2 bytes"},
        {"top-down", Rle(4, -1, 8, {4, 1, 0, 1}),
         "BMP RLE compression is invalid with top-down rows"},
        {"RLE8 on 4 bits",
         [] {
             BmpParts p = Rle(4, 1, 4, {4, 1, 0, 1});
             p.compression = 1;
             return p;
         }(),
         "BMP RLE8 compression needs 8 bits per pixel, not 4"},
        {"RLE4 on 8 bits",
         [] {
             BmpParts p = Rle(4, 1, 8, {4, 1, 0, 1});
             p.compression = 2;
             return p;
         }(),
         "BMP RLE4 compression needs 4 bits per pixel, not 8"},
    };
}

// A million pixels may come from any stream, an end of bitmap alone among them; beyond that the
// stream needs a byte for every 1024 pixels (the refusal is among the cases below).
TEST(RleBmpTest, LargePicturesNeedAStreamOfTheirSize) {
    const QImage small = DecodeExact(BuildBmp(Rle(1024, 1024, 4, {0, 1})));
    ASSERT_EQ(small.size(), QSize(1024, 1024));
    EXPECT_EQ(small.pixel(1023, 0), kFirst);

    std::vector<uint8_t> endsOfLine(2 * 512, 0);  // 1024 bytes, then the end of bitmap
    endsOfLine.insert(endsOfLine.end(), {0, 1});
    const QImage large = DecodeExact(BuildBmp(Rle(1025, 1024, 8, endsOfLine)));
    ASSERT_EQ(large.size(), QSize(1025, 1024));
    EXPECT_EQ(large.pixel(1024, 1023), kFirst);
}

TEST(RleBmpTest, StreamsOutsideTheImageOrTheDataAreRefusedWithTheirPlace) {
    for (const MalformedRle& c : MalformedRleCases()) {
        SCOPED_TRACE(c.name);
        try {
            DecodeExact(BuildBmp(c.parts));
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& error) {
            EXPECT_EQ(error.Message().toStdString(), c.message);
        }
    }
}

// The malformed files kept among the fixtures, which the fuzzer also starts from, each refused
// for its own reason and named in the message.
TEST(RleBmpTest, RejectedFixturesNameTheFileAndTheProblem) {
    const std::filesystem::path fixtures = TOVRIX_IMAGEIO_FIXTURES;
    const std::pair<const char*, const char*> cases[] = {
        {"rejected_rle8_truncated.bmp",
         "BMP RLE data ends before its end-of-bitmap marker (command at byte 1178)"},
        {"rejected_rle4_literal_cut_short.bmp",
         "BMP RLE data ends inside a run of literal pixels (command at byte 74)"},
        {"rejected_rle8_run_past_edge.bmp",
         "BMP RLE data has a run past the right edge of the image (command at byte 78)"},
        {"rejected_rle4_delta_past_edge.bmp",
         "BMP RLE data moves past the edge of the image (command at byte 76)"},
        {"rejected_rle8_delta_past_last_row.bmp",
         "BMP RLE data moves past the edge of the image (command at byte 76)"},
        {"rejected_rle8_top_down.bmp", "BMP RLE compression is invalid with top-down rows"},
        {"rejected_rle4_on_8_bits.bmp", "BMP RLE4 compression needs 4 bits per pixel, not 8"},
        {"rejected_rle8_on_4_bits.bmp", "BMP RLE8 compression needs 8 bits per pixel, not 4"},
        {"rejected_rle_absurd_size.bmp",
         "BMP RLE data too short for 16384 × 16384 pixels: 2 bytes"},
        {"rejected_absurd_size.bmp", "BMP pixel data truncated: 805306368 bytes needed, 4 present"},
        {"rejected_palette_past_end.bmp", "BMP colour table truncated: 256 entries declared"},
        {"rejected_pixel_offset_past_end.bmp",
         "BMP pixel data offset 5000 is past the end of the file (82 bytes)"},
        {"rejected_bitfields_without_masks.bmp",
         "BMP pixel data offset 54 lies inside the headers"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        const std::string path = (fixtures / name).string();
        try {
            LoadBmpFile(path);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& error) {
            EXPECT_EQ(
                error.Message().toStdString(),
                "无法读取文件“" + path + "”：不是有效的BMP图像（" + std::string(message) + "）");
        }
    }
}

}  // namespace
