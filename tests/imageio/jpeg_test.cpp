#include "platform/imageio/jpeg.h"

#include <gtest/gtest.h>
#include <QImageReader>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>

#include "platform/imageio/file_io.h"
#include "platform/sysutils.h"
#include "tests/imageio/test_support.h"

namespace {

// The frame markers before the first scan, each with its segment (without the length field).
std::map<uint8_t, std::vector<unsigned char>> JpegSegments(const std::vector<unsigned char>& data) {
    std::map<uint8_t, std::vector<unsigned char>> segments;
    if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) return segments;
    size_t pos = 2;
    while (pos + 4 <= data.size() && data[pos] == 0xFF) {
        const uint8_t marker = data[pos + 1];
        const size_t length = data[pos + 2] << 8 | data[pos + 3];
        if (length < 2 || pos + 2 + length > data.size()) break;
        segments[marker].assign(data.begin() + pos + 4, data.begin() + pos + 2 + length);
        if (marker == 0xDA) break;  // start of scan: entropy-coded data follows
        pos += 2 + length;
    }
    return segments;
}

// 16 x 16 blocks of strong colours, aligned with the 4:2:0 macroblocks so that every chroma
// sample lies inside one block and the colours can be checked closely.
QImage ColourBlocks(int width, int height) {
    static const QRgb colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF,
                                   0xFFFF00FF, 0xFFFF8000, 0xFF8000FF, 0xFFFFFFFF, 0xFF000000,
                                   0xFF808080, 0xFF40C080, 0xFFC04020};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, colours[(x / 16 + y / 16 * 7) % std::size(colours)]);
        }
    }
    return image;
}

// Red across, green down and blue along the diagonal, with no sharp edges for JPEG to blur.
QImage SmoothGradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y,
                           qRgb(x * 255 / (width - 1), y * 255 / (height - 1),
                                (x + y) * 255 / (width + height - 2)));
        }
    }
    return image;
}

int ChannelDifference(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

QImage ReadJpeg(const std::string& path) {
    QImageReader reader(QString::fromStdString(path), "jpeg");
    QImage image = reader.read();
    EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
    return image.convertToFormat(QImage::Format_RGB32);
}

TEST(TJPEGImageTest, WritesABaselineColourJpegWithHalvedChroma) {
    TempDir dir;
    TJPEGImage jpeg;
    jpeg.Assign(ColourBlocks(160, 96));
    jpeg.Compress();
    const std::string path = dir.File("blocks.jpg");
    jpeg.SaveToFile(path);
    EXPECT_EQ(FileBytes(path), jpeg.Data());

    const auto segments = JpegSegments(jpeg.Data());
    ASSERT_TRUE(segments.contains(0xC0)) << "no baseline frame (SOF0)";
    EXPECT_FALSE(segments.contains(0xC2)) << "progressive frame (SOF2)";
    const std::vector<unsigned char>& frame = segments.at(0xC0);
    ASSERT_EQ(frame.size(), 6u + 3 * 3);
    EXPECT_EQ(frame[0], 8);                    // sample precision
    EXPECT_EQ(frame[1] << 8 | frame[2], 96);   // height
    EXPECT_EQ(frame[3] << 8 | frame[4], 160);  // width
    EXPECT_EQ(frame[5], 3);                    // components
    EXPECT_EQ(frame[6 + 1], 0x22);             // luma sampled 2 x 2 ...
    EXPECT_EQ(frame[9 + 1], 0x11);             // ... and each chroma channel once: 4:2:0
    EXPECT_EQ(frame[12 + 1], 0x11);
}

TEST(TJPEGImageTest, DecodedColoursStayCloseToTheOriginal) {
    TempDir dir;
    struct Case {
        const char* name;
        QImage image;
        bool blocks;  // check only inside the blocks: their edges blur under 4:2:0
        int tolerance;
    };
    const Case cases[] = {
        {"colour blocks", ColourBlocks(160, 96), true, 8},
        {"smooth gradients", SmoothGradient(200, 120), false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TJPEGImage jpeg;
        jpeg.Assign(c.image);
        const std::string path = dir.File("colours.jpg");
        std::filesystem::remove(path);  // the writers make new files only
        jpeg.SaveToFile(path);
        const QImage decoded = ReadJpeg(path);
        ASSERT_EQ(decoded.size(), c.image.size());

        int worst = 0;
        for (int y = 0; y < decoded.height(); ++y) {
            for (int x = 0; x < decoded.width(); ++x) {
                if (c.blocks && (x % 16 < 4 || x % 16 >= 12 || y % 16 < 4 || y % 16 >= 12))
                    continue;
                worst =
                    std::max(worst, ChannelDifference(decoded.pixel(x, y), c.image.pixel(x, y)));
            }
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(TJPEGImageTest, ImageMagickSeesQuality90) {
    if (!ImageMagickPresent()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    TJPEGImage jpeg;
    EXPECT_EQ(jpeg.CompressionQuality(), 90);
    jpeg.Assign(GradientImage(64, 64));
    const std::string path = dir.File("quality.jpg");
    jpeg.SaveToFile(path);
    EXPECT_EQ(RunShellPipeline("/usr/bin/identify -format '%Q %w %h' " + ShellQuote(path)),
              "90 64 64");
}

TEST(TJPEGImageTest, OddAndTinySizesKeepTheirSize) {
    TempDir dir;
    for (const QSize size : {QSize(1, 1), QSize(2, 1), QSize(17, 9), QSize(1, 33)}) {
        SCOPED_TRACE(size.width() * 1000 + size.height());
        TJPEGImage jpeg;
        jpeg.Assign(GradientImage(size.width(), size.height()));
        const std::string path = dir.File("odd.jpg");
        std::filesystem::remove(path);  // the writers make new files only
        jpeg.SaveToFile(path);
        EXPECT_EQ(ReadJpeg(path).size(), size);
    }
}

TEST(TJPEGImageTest, AssignKeepsThePixelsOfTheMoment) {
    // The caller goes on drawing on its bitmap after Assign; the JPEG still shows the pixels as
    // they were when assigned.
    const QImage original = ColourBlocks(32, 32);
    QImage bitmap = original.copy();
    TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    bitmap.fill(Qt::black);

    TempDir dir;
    const std::string path = dir.File("copy.jpg");
    jpeg.SaveToFile(path);
    EXPECT_LE(ChannelDifference(ReadJpeg(path).pixel(8, 8), original.pixel(8, 8)), 8);
}

TEST(TJPEGImageTest, AssignDropsTheEarlierCompression) {
    TJPEGImage jpeg;
    jpeg.Assign(GradientImage(40, 30));
    jpeg.Compress();
    jpeg.Assign(GradientImage(20, 10));
    EXPECT_TRUE(jpeg.Data().empty());

    TempDir dir;
    const std::string path = dir.File("second.jpg");
    jpeg.SaveToFile(path);  // compresses the second image on demand
    EXPECT_EQ(ReadJpeg(path).size(), QSize(20, 10));
    EXPECT_EQ(FileBytes(path), jpeg.Data());
}

TEST(TJPEGImageTest, EmptyImageIsRefusedAndNoFileWritten) {
    TempDir dir;
    const std::string path = dir.File("empty.jpg");
    for (const QImage& image : {QImage(), QImage(0, 0, QImage::Format_RGB32)}) {
        TJPEGImage jpeg;
        jpeg.Assign(image);
        try {
            jpeg.Compress();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), QString::fromUtf8("无法把空白图像压缩为JPEG"));
        }
        EXPECT_THROW(jpeg.SaveToFile(path), Exception);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(TJPEGImageTest, CompressionFailureCarriesLibjpegTurbosMessage) {
    // JPEG dimensions are 16-bit, and libjpeg-turbo refuses anything past 65500.
    TJPEGImage jpeg;
    jpeg.Assign(QImage(70000, 1, QImage::Format_RGB32));
    try {
        jpeg.Compress();
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_TRUE(error.Message().startsWith(QString::fromUtf8("无法压缩JPEG图像（")))
            << error.what();
        EXPECT_NE(error.Message().indexOf("65500"), -1) << error.what();
    }
    EXPECT_TRUE(jpeg.Data().empty());
}

TEST(TJPEGImageTest, SaveErrorsComeFromTheFileWriter) {
    TempDir dir;
    TJPEGImage jpeg;
    jpeg.Assign(GradientImage(8, 8));
    EXPECT_THROW(jpeg.SaveToFile(dir.File("missing/out.jpg")), EFCreateError);
}

// The shot's way: the BMP is written from the same pixels on a second thread while the copy is
// compressed. The copy is the one compression alone gives, and of two failures the work's is
// the one reported, as it would be met first when the two run one after the other.
TEST(TJPEGImageTest, CompressAlongsideGivesTheSameCopyAndTheWorksErrorFirst) {
    const QImage image = ColourBlocks(160, 96);
    TJPEGImage alone;
    alone.Assign(image);
    alone.Compress();

    TempDir dir;
    TJPEGImage jpeg;
    jpeg.Assign(image);
    jpeg.CompressAlongside([&] {
        WriteNewFile(dir.File("pixels.raw"),
                     {std::span(image.constBits(), static_cast<size_t>(image.sizeInBytes()))});
    });
    EXPECT_EQ(jpeg.Data(), alone.Data());
    EXPECT_EQ(std::filesystem::file_size(dir.File("pixels.raw")),
              static_cast<uintmax_t>(image.sizeInBytes()));

    struct Case {
        const char* what;
        bool workFails;
        QImage pixels;
        const char* message;
    };
    const Case cases[] = {
        {"the work fails", true, image, "写入失败"},
        {"the compression fails", false, QImage(), "无法把空白图像压缩为JPEG"},
        {"both fail", true, QImage(), "写入失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TJPEGImage failing;
        failing.Assign(c.pixels);
        bool workDone = false;
        try {
            failing.CompressAlongside([&] {
                workDone = true;
                if (c.workFails) throw Exception(QString::fromUtf8("写入失败"));
            });
            ADD_FAILURE() << "no exception";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), QString::fromUtf8(c.message));
        }
        // The thread was joined before the error came out: its work is done and seen.
        EXPECT_TRUE(workDone);
    }
}

}  // namespace
