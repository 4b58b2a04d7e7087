// The Motion-JPEG encoder on its own: the pictures it makes, read by libjpeg-turbo's own tools,
// and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "recording/mjpeg_encoder.h"
#include "tests/recording/avi_test_support.h"
#include "tests/support/command.h"
#include "tests/support/scratch.h"

namespace {

using namespace mjpeg_test;

constexpr int kQuality = 90;  // the program's

std::vector<uint8_t> Encoded(const std::vector<uint8_t>& picture, int width, int height) {
    MjpegEncoder encoder;
    std::string error;
    EXPECT_TRUE(encoder.Start(width, height, kQuality, &error)) << error;
    EXPECT_TRUE(encoder.Encode(picture.data(), ptrdiff_t{4} * width, &error)) << error;
    return {encoder.Data(), encoder.Data() + encoder.Size()};
}

// The size of what jpegtran rewrites the picture at `path` to, the coefficients kept as they are.
size_t RewrittenSize(const std::string& path, bool optimize) {
    std::vector<std::string> argv = {"jpegtran", "-copy", "all"};
    if (optimize) argv.push_back("-optimize");
    argv.push_back(path);
    const CommandResult result = RunProgram(argv);
    EXPECT_EQ(result.code, 0) << "jpegtran (libjpeg-turbo-progs) could not rewrite " << path;
    return result.output.size();
}

// Each picture carries Huffman tables made for its own coefficients: jpegtran -optimize, which
// makes them anew, gains nothing, while the standard tables for the same coefficients take
// several percent more.
TEST(MjpegEncoderTest, HuffmanTablesAreMadeForEachPicture) {
    TempDir dir;
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(width) + " × " + std::to_string(height));
        const std::vector<uint8_t> jpeg = Encoded(ScreenPicture(width, height, 1), width, height);
        const std::string path = dir.File("picture.jpg");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        const size_t optimized = RewrittenSize(path, true);
        const size_t standard = RewrittenSize(path, false);
        EXPECT_LE(jpeg.size(), optimized + 16);
        EXPECT_LT(double(jpeg.size()), 0.97 * double(standard));
    }
}

// The encoder: a bottom-up DIB (negative stride) gives the same picture as the top-down one, and
// what it cannot do it says in words.
TEST(MjpegEncoderTest, BottomUpRowsGiveTheSamePicture) {
    for (const auto& [width, height] : {std::pair{13, 7}, std::pair{1, 1}, std::pair{321, 17}}) {
        SCOPED_TRACE(std::to_string(width) + " × " + std::to_string(height));
        const std::vector<uint8_t> picture = ScreenPicture(width, height, 3);
        // Rows padded to 8 extra bytes, stored bottom row first.
        const ptrdiff_t stride = ptrdiff_t{4} * width + 8;
        std::vector<uint8_t> bottomUp(static_cast<size_t>(stride) * height, 0x55);
        for (int y = 0; y < height; ++y) {
            std::copy_n(&picture[size_t(4) * width * y], 4 * width,
                        &bottomUp[static_cast<size_t>(stride) * (height - 1 - y)]);
        }
        MjpegEncoder encoder;
        std::string error;
        ASSERT_TRUE(encoder.Start(width, height, kQuality, &error)) << error;
        const uint8_t* firstBuffer = encoder.Data();
        ASSERT_TRUE(encoder.Encode(picture.data(), ptrdiff_t{4} * width, &error)) << error;
        const std::vector<uint8_t> topDown(encoder.Data(), encoder.Data() + encoder.Size());
        ASSERT_TRUE(
            encoder.Encode(&bottomUp[static_cast<size_t>(stride) * (height - 1)], -stride, &error))
            << error;
        EXPECT_EQ(std::vector<uint8_t>(encoder.Data(), encoder.Data() + encoder.Size()), topDown);
        EXPECT_EQ(encoder.Data(), firstBuffer) << "the buffer of Start serves every frame";
        ASSERT_GE(topDown.size(), 4u);
        EXPECT_EQ(topDown[0], 0xFF);
        EXPECT_EQ(topDown[1], 0xD8) << "a JPEG picture";
    }
}

TEST(MjpegEncoderTest, RefusesWhatItCannotDoInWords) {
    MjpegEncoder encoder;
    std::string error;
    const std::vector<uint8_t> picture(16 * 4 * 4);
    EXPECT_FALSE(encoder.Encode(picture.data(), 16, &error));
    EXPECT_EQ(error, "JPEG压缩尚未准备好");
    EXPECT_FALSE(encoder.Start(0, 4, kQuality, &error));
    EXPECT_EQ(error, "无法为 0 × 4 的画面准备JPEG压缩：尺寸无效");
    EXPECT_FALSE(encoder.Start(4, 4, 101, &error));
    EXPECT_EQ(error, "JPEG质量 101 无效，应在1到100之间");
    EXPECT_FALSE(encoder.Start(65501, 2, kQuality, &error));
    EXPECT_EQ(error, "65501 × 2 的画面太大，无法进行JPEG压缩") << "past JPEG's 65500 pixels";
    ASSERT_TRUE(encoder.Start(4, 4, kQuality, &error));
    EXPECT_FALSE(encoder.Encode(picture.data(), 12, &error));
    EXPECT_EQ(error, "画面的行距 12 字节与宽度 4 像素不符");
    EXPECT_EQ(encoder.Size(), 0u) << "a failed picture leaves nothing to write";
}

}  // namespace
