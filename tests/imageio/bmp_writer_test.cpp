#include <gtest/gtest.h>
#include <QImageReader>

#include <filesystem>

#include "platform/codepage.h"
#include "platform/imageio/bmp_file.h"
#include "platform/imageio/file_io.h"
#include "platform/sysutils.h"
#include "tests/imageio/test_support.h"

namespace {

uint32_t U32At(const std::vector<unsigned char>& bytes, size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

TEST(SaveBmpFileTest, HeaderFieldsAndPixelBytesLieAtTheirOffsets) {
    TempDir dir;
    QImage image = GradientImage(3, 2);
    // A fourth byte that is neither 0 nor 0xFF, as a screen may deliver.
    reinterpret_cast<QRgb*>(image.scanLine(1))[0] = 0x12345678;
    const std::string path = dir.File("small.bmp");
    SaveBmpFile(path, image);
    const std::vector<unsigned char> bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), 54u + 3 * 2 * 4);

    struct Field {
        const char* name;
        size_t offset;
        size_t size;
        uint32_t value;
    };
    const Field fields[] = {
        {"bfType", 0, 2, 0x4D42},
        {"bfSize", 2, 4, 78},
        {"bfReserved1", 6, 2, 0},
        {"bfReserved2", 8, 2, 0},
        {"bfOffBits", 10, 4, 54},
        {"biSize", 14, 4, 40},
        {"biWidth", 18, 4, 3},
        {"biHeight", 22, 4, 2},
        {"biPlanes", 26, 2, 1},
        {"biBitCount", 28, 2, 32},
        {"biCompression", 30, 4, 0},
        {"biSizeImage", 34, 4, 24},
        {"biXPelsPerMeter", 38, 4, 2835},
        {"biYPelsPerMeter", 42, 4, 2835},
        {"biClrUsed", 46, 4, 0},
        {"biClrImportant", 50, 4, 0},
    };
    for (const Field& field : fields) {
        const uint32_t value = field.size == 2
                                   ? (bytes[field.offset] | bytes[field.offset + 1] << 8)
                                   : U32At(bytes, field.offset);
        EXPECT_EQ(value, field.value) << field.name;
    }
    // Bottom-up: the file starts with the image's last row, each pixel as B, G, R and a fourth
    // byte of 0, whatever the image held there (0x12, 0xFF, 0x80 and 0 here): a reader that found
    // a mixed fourth byte would take it for alpha.
    EXPECT_EQ(U32At(bytes, 54), 0x00345678u);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(U32At(bytes, 54 + 4 * x),
                  reinterpret_cast<const QRgb*>(image.constScanLine(1))[x] & 0x00FFFFFFu);
        EXPECT_EQ(U32At(bytes, 66 + 4 * x),
                  reinterpret_cast<const QRgb*>(image.constScanLine(0))[x] & 0x00FFFFFFu);
    }
}

TEST(SaveBmpFileTest, NullImageGivesAHeaderOnlyFile) {
    TempDir dir;
    const std::string path = dir.File("null.bmp");
    SaveBmpFile(path, QImage());
    const std::vector<unsigned char> bytes = FileBytes(path);
    ASSERT_EQ(bytes.size(), 54u);
    EXPECT_EQ(U32At(bytes, 2), 54u);  // bfSize
    EXPECT_EQ(U32At(bytes, 18), 0u);  // biWidth
    EXPECT_EQ(U32At(bytes, 22), 0u);  // biHeight
    EXPECT_EQ(U32At(bytes, 34), 0u);  // biSizeImage
}

// Images that the writer must handle alike: odd sizes, a single pixel, rows with a longer stride
// than their pixels (a sub-image of a screen grab), and a format that needs converting.
struct RoundTripCase {
    const char* name;
    QImage image;
};

std::vector<RoundTripCase> RoundTripCases() {
    static std::vector<uchar> strided(20 * 3);
    for (size_t i = 0; i < strided.size(); ++i) strided[i] = static_cast<uchar>(i * 37 | 3);
    // 4 pixels of 4 bytes in a 20-byte stride: 4 bytes of padding per row that must not be written.
    QImage stridedImage(strided.data(), 4, 3, 20, QImage::Format_RGB32);
    return {
        {"gradient 37x23", GradientImage(37, 23)},
        {"one pixel", GradientImage(1, 1)},
        {"strided rows", stridedImage},
        {"RGB888 source", GradientImage(6, 5).convertToFormat(QImage::Format_RGB888)},
    };
}

QImage Opaque(QImage image) {
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] |= 0xFF000000u;
    }
    return image;
}

TEST(SaveBmpFileTest, RoundTripsThroughOurLoaderAndQt) {
    TempDir dir;
    for (const RoundTripCase& c : RoundTripCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("roundtrip.bmp");
        std::filesystem::remove(path);  // the writers make new files only
        SaveBmpFile(path, c.image);
        const QImage expected = Opaque(c.image);

        const QImage ours = LoadBmpFile(path);
        EXPECT_EQ(ours.format(), QImage::Format_RGB32);
        EXPECT_EQ(ours, expected);

        QImageReader reader(QString::fromStdString(path));
        EXPECT_EQ(reader.format(), "bmp");
        const QImage qt = reader.read();
        ASSERT_FALSE(qt.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(Opaque(qt), expected);
    }
}

TEST(SaveBmpFileTest, ImageMagickReadsTheSizeDepthAndPixels) {
    if (!ImageMagickPresent()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const QImage image = GradientImage(19, 7);
    const std::string path = dir.File("magick.bmp");
    SaveBmpFile(path, image);

    EXPECT_EQ(
        RunShellPipeline("/usr/bin/identify -format '%w %h %[bit-depth]' " + ShellQuote(path)),
        "19 7 8");
    const std::vector<uint32_t> pixels = ImageMagickPixels(path);
    ASSERT_EQ(pixels.size(), 19u * 7u);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 19; ++x) {
            EXPECT_EQ(pixels[y * 19 + x], image.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST(SaveBmpFileTest, ChinesePathIsStoredAsUtf8) {
    TempDir dir;
    const QString name = QString::fromUtf8("屏幕截图_中文.bmp");
    const AnsiString narrow = ToAnsi(QString::fromStdString(dir.Path()) + "/" + name);
    const QImage image = GradientImage(4, 4);
    SaveBmpFile(narrow, image);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.Path()) / name.toStdString()));
    EXPECT_EQ(LoadBmpFile(narrow), image);
}

TEST(SaveBmpFileTest, FullDiskThrowsWriteErrorAndLeavesNoFile) {
    TempDir dir;
    TmpfsMount tiny(dir.File("tiny"), "size=64k");
    if (!tiny.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    const std::string path = dir.File("tiny/big.bmp");
    try {
        SaveBmpFile(path, GradientImage(1920, 1080));
        FAIL() << "no exception";
    } catch (const EWriteError& error) {
        EXPECT_EQ(error.Message().toStdString(),
                  "无法写入文件“" + path + "”（No space left on device）");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LoadBmpFileTest, ErrorsNameTheFile) {
    TempDir dir;
    const std::string missing = dir.File("missing.bmp");
    EXPECT_THROW(LoadBmpFile(missing), EFOpenError);

    const std::string notBmp = dir.File("text.bmp");
    SaveBmpFile(notBmp, QImage());  // a header-only file: a 0 x 0 image is not one we load
    try {
        LoadBmpFile(notBmp);
        FAIL() << "no exception";
    } catch (const EInvalidGraphic& error) {
        EXPECT_EQ(
            error.Message().toStdString(),
            "无法读取文件“" + notBmp + "”：不是有效的BMP图像（BMP width must be positive, not 0）");
    }
}

TEST(LoadBmpFileTest, PlainThirtyTwoBitFilesReadStraightInStillCheckTheirLength) {
    // Shots are read back without the full decoder; top-down rows and a cut file must still be
    // handled as the decoder handles them.
    TempDir dir;
    QImage image(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) image.setPixel(x, y, qRgb(x * 30, y * 50, 99));
    const std::string path = dir.File("shot.bmp");
    SaveBmpFile(path, image);
    EXPECT_EQ(LoadBmpFile(path), image);

    std::vector<unsigned char> bytes = ReadWholeFile(path).ToVector();
    // The same pixels stored top-down: negative height, rows in screen order.
    std::vector<unsigned char> topDown(bytes.begin(), bytes.begin() + 54);
    const int32_t negative = -5;
    std::memcpy(&topDown[22], &negative, 4);
    for (int row = 4; row >= 0; --row)
        topDown.insert(topDown.end(), bytes.begin() + 54 + row * 28,
                       bytes.begin() + 54 + (row + 1) * 28);
    WriteNewFile(dir.File("top-down.bmp"), {std::span<const unsigned char>(topDown)});
    EXPECT_EQ(LoadBmpFile(dir.File("top-down.bmp")), image);

    bytes.resize(bytes.size() - 10);
    WriteNewFile(dir.File("cut.bmp"), {std::span<const unsigned char>(bytes)});
    EXPECT_THROW(LoadBmpFile(dir.File("cut.bmp")), EInvalidGraphic);
}

}  // namespace
