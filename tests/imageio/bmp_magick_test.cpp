// Files that ImageMagick writes at every depth, header kind and compression it offers, made from
// one picture at test time and read back by ImageMagick as well as by the loader: the two must
// agree on every pixel, and the loader must name the depth that keeps the picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <span>

#include "platform/imageio/bmp_file.h"
#include "platform/imageio/file_io.h"
#include "platform/sysutils.h"
#include "tests/imageio/bmp_builder.h"
#include "tests/imageio/test_support.h"

namespace {

uint32_t U32At(const std::vector<unsigned char>& bytes, size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}
uint16_t U16At(const std::vector<unsigned char>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// What a file's headers say, as far as these tests check them.
struct Header {
    uint32_t headerSize;
    unsigned bitCount;
    uint32_t compression;
    bool operator==(const Header&) const = default;
};

Header HeaderOf(const std::vector<unsigned char>& bytes) {
    const uint32_t size = U32At(bytes, 14);
    if (size == 12) return {size, U16At(bytes, 24), 0};
    return {size, U16At(bytes, 28), U32At(bytes, 30)};
}

std::ostream& operator<<(std::ostream& out, const Header& h) {
    return out << "header " << h.headerSize << ", " << h.bitCount << " bits, compression "
               << h.compression;
}

// A picture whose rows need padding at every depth and whose colours vary enough that runs,
// literal runs and full colour tables all occur once it is reduced to a few colours: a gradient
// with a flat block and a diagonal line across it.
std::string SourcePicture(const TempDir& dir) {
    QImage image = GradientImage(37, 23);
    for (int y = 4; y < 12; ++y)
        for (int x = 5; x < 16; ++x) image.setPixel(x, y, qRgb(250, 240, 10));
    for (int x = 0; x < 37; ++x) image.setPixel(x, 22 - x * 22 / 36, qRgb(255, 255, 255));
    const std::string path = dir.File("source.png");
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
}

// Expects the loader and ImageMagick to read the same pixels from the file: exactly, or within
// one step where ImageMagick widens 5- and 6-bit channels by repeating their top bits.
void ExpectSameAsImageMagick(const std::string& path, const QImage& image, int tolerance) {
    const std::vector<uint32_t> expected = ImageMagickPixels(path);
    ASSERT_EQ(expected.size(), static_cast<size_t>(image.width()) * image.height());
    for (size_t i = 0; i < expected.size(); ++i) {
        const int x = static_cast<int>(i % image.width()), y = static_cast<int>(i / image.width());
        const QRgb ours = image.pixel(x, y), theirs = expected[i];
        const int difference =
            std::max({std::abs(qRed(ours) - qRed(theirs)), std::abs(qGreen(ours) - qGreen(theirs)),
                      std::abs(qBlue(ours) - qBlue(theirs))});
        ASSERT_LE(difference, tolerance) << "pixel " << x << "," << y << ": ours " << std::hex
                                         << ours << ", ImageMagick's " << theirs;
    }
}

struct MagickCase {
    const char* name;
    const char* options;  // what convert is told, ending in the BMP variant to write
    Header header;        // what ImageMagick 6.9 writes for it
    BmpDepth depth;       // the depth the loader should say to keep
};

const MagickCase kMagickCases[] = {
    {"1 bit", "-type Bilevel BMP3:", {40, 1, 0}, BmpDepth::Bgr24},
    {"1 bit, V4 header", "-type Bilevel BMP:", {108, 1, 0}, BmpDepth::Bgr24},
    {"1 bit, OS/2 core header", "-type Bilevel BMP2:", {12, 1, 0}, BmpDepth::Bgr24},
    {"4 bits", "-colors 16 -compress None BMP3:", {40, 4, 0}, BmpDepth::Bgr24},
    {"4 bits, V5 header", "-colors 16 -compress None BMP:", {124, 4, 0}, BmpDepth::Bgr24},
    {"4 bits, OS/2 core header", "-colors 16 BMP2:", {12, 4, 0}, BmpDepth::Bgr24},
    {"8 bits", "-type Palette -compress None BMP3:", {40, 8, 0}, BmpDepth::Bgr24},
    {"8 bits, OS/2 core header", "-type Palette BMP2:", {12, 8, 0}, BmpDepth::Bgr24},
    {"RLE8", "-type Palette -compress RLE BMP3:", {40, 8, 1}, BmpDepth::Bgr24},
    {"RLE8 of 16 colours", "-colors 16 -compress RLE BMP3:", {40, 8, 1}, BmpDepth::Bgr24},
    {"RLE8 of 4 colours, V5 header", "-colors 4 -compress RLE BMP:", {124, 8, 1}, BmpDepth::Bgr24},
    {"16 bits 5-6-5, V5 header", "-define bmp:subtype=RGB565 BMP:", {124, 16, 3}, BmpDepth::Rgb565},
    {"16 bits 5-5-5, V5 header", "-define bmp:subtype=RGB555 BMP:", {124, 16, 3}, BmpDepth::Rgb555},
    {"24 bits", "-type TrueColor BMP3:", {40, 24, 0}, BmpDepth::Bgr24},
    {"24 bits, V5 header", "-type TrueColor BMP:", {124, 24, 0}, BmpDepth::Bgr24},
    {"24 bits, OS/2 core header", "-type TrueColor BMP2:", {12, 24, 0}, BmpDepth::Bgr24},
    {"32 bits with alpha in the fourth byte",
     "-alpha set -define bmp3:alpha=true BMP3:",
     {40, 32, 0},
     BmpDepth::Bgrx32},
    {"32 bits, alpha bit fields in a V5 header", "-alpha set BMP:", {124, 32, 3}, BmpDepth::Bgrx32},
};

TEST(ImageMagickBmpTest, EveryVariantReadsAsImageMagickReadsIt) {
    if (!ImageMagickPresent()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const std::string source = SourcePicture(dir);
    for (const MagickCase& c : kMagickCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("magick.bmp");
        ASSERT_TRUE(RunShellPipeline("/usr/bin/convert " + ShellQuote(source) + " " + c.options +
                                     ShellQuote(path)));
        ASSERT_EQ(HeaderOf(FileBytes(path)), c.header) << "ImageMagick wrote another variant";

        BmpDepth depth{};
        const QImage image = LoadBmpFile(path, &depth);
        ASSERT_EQ(image.size(), QSize(37, 23));
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(depth, c.depth);
        ExpectSameAsImageMagick(path, image, c.header.bitCount == 16 ? 1 : 0);
    }
}

// ImageMagick writes rows bottom-up only; the same files with their rows turned round and a
// negative height are what top-down writers produce.
TEST(ImageMagickBmpTest, TopDownCopiesReadAsImageMagickReadsThem) {
    if (!ImageMagickPresent()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const std::string source = SourcePicture(dir);
    for (const char* options :
         {"-type Bilevel BMP3:", "-colors 16 -compress None BMP3:",
          "-type Palette -compress None BMP3:", "-define bmp:subtype=RGB565 BMP:",
          "-type TrueColor BMP3:", "-alpha set -define bmp3:alpha=true BMP3:"}) {
        SCOPED_TRACE(options);
        const std::string bottomUp = dir.File("bottom-up.bmp");
        ASSERT_TRUE(RunShellPipeline("/usr/bin/convert " + ShellQuote(source) + " " + options +
                                     ShellQuote(bottomUp)));
        const std::vector<unsigned char> bytes = FileBytes(bottomUp);
        const uint32_t offset = U32At(bytes, 10);
        const int32_t height = static_cast<int32_t>(U32At(bytes, 22));
        const size_t stride = (bytes.size() - offset) / static_cast<size_t>(height);
        std::vector<unsigned char> topDown(bytes.begin(), bytes.begin() + offset);
        PutU32(topDown, 22, static_cast<uint32_t>(-height));
        for (int32_t row = height - 1; row >= 0; --row) {
            const auto start = bytes.begin() + offset + row * stride;
            topDown.insert(topDown.end(), start, start + stride);
        }
        const std::string path = dir.File("top-down.bmp");
        std::filesystem::remove(path);  // the writers make new files only
        WriteNewFile(path, {std::span<const unsigned char>(topDown)});

        const QImage image = LoadBmpFile(path);
        EXPECT_EQ(image, LoadBmpFile(bottomUp));
        ExpectSameAsImageMagick(path, image, U16At(bytes, 28) == 16 ? 1 : 0);
    }
}

// ImageMagick reads RLE4 but never writes it: its 16-colour file is encoded here, runs, literal
// runs of odd length with their padding and all, and ImageMagick reads the result.
TEST(ImageMagickBmpTest, Rle4MadeFromItsSixteenColourFileReadsAsImageMagickReadsIt) {
    if (!ImageMagickPresent()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const std::string plain = dir.File("plain4.bmp");
    ASSERT_TRUE(RunShellPipeline("/usr/bin/convert " + ShellQuote(SourcePicture(dir)) +
                                 " -colors 16 -compress None BMP3:" + ShellQuote(plain)));
    const std::vector<unsigned char> bytes = FileBytes(plain);
    ASSERT_EQ(HeaderOf(bytes), (Header{40, 4, 0}));
    BmpParts parts{.width = 37, .height = 23, .bitCount = 4, .compression = 2};
    const uint32_t colours = U32At(bytes, 46) == 0 ? 16 : U32At(bytes, 46);
    for (uint32_t i = 0; i < colours; ++i) parts.palette.push_back(U32At(bytes, 54 + 4 * i));
    std::vector<std::vector<uint8_t>> rows(23);
    for (size_t row = 0; row < 23; ++row) {
        for (size_t x = 0; x < 37; ++x) {
            const uint8_t byte = bytes[U32At(bytes, 10) + row * 20 + x / 2];
            rows[row].push_back(x % 2 == 0 ? byte >> 4 : byte & 0x0F);
        }
    }
    parts.data = EncodeRle(rows, 4);
    const std::string path = dir.File("rle4.bmp");
    WriteNewFile(path, {std::span<const unsigned char>(BuildBmp(parts))});

    BmpDepth depth{};
    const QImage image = LoadBmpFile(path, &depth);
    EXPECT_EQ(depth, BmpDepth::Bgr24);
    EXPECT_EQ(image, LoadBmpFile(plain));
    ExpectSameAsImageMagick(path, image, 0);
}

}  // namespace
