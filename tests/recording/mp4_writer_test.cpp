// The MP4 writer checked by independent readers: ffprobe and ffmpeg, GStreamer (decodebin), mpv and
// MediaInfo read what it wrote, with gaps, in every row layout and size; and what Open refuses.
#include "recording/mp4_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/recording/allocation_count.h"
#include "tests/recording/mp4_test_support.h"
#include "tests/support/media_probe.h"
#include "tests/support/scratch.h"

namespace {

// Frames given at positions with gaps, some of them right after a fragment reached the file: the
// file keeps real time in every reader, and ends (last position + 1) × period after it starts.
TEST(Mp4Writer, GapsKeepRealTimeInEveryReader) {
    const TempDir folder;
    const std::string path = folder.File("录像 gaps.mp4");
    constexpr uint32_t kPeriod = 40;
    const std::vector<std::vector<int64_t>> bursts = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {30, 31, 32, 33}, {80}};
    std::vector<int64_t> positions;
    {
        auto writer = OpenOrFail(path, 320, 240, kPeriod);
        ASSERT_TRUE(writer);
        // A position out of order is refused with its reason, and the recording goes on.
        const Picture first = ScreenFrame(320, 240, 0);
        EXPECT_FALSE(writer->WriteFrame(3, first.pixels.data(), 320 * 4));
        EXPECT_NE(writer->LastError().find("第0帧"), std::string::npos) << writer->LastError();
        for (const auto& burst : bursts) {
            const uint64_t before = FileSize(path);
            for (int64_t position : burst) {
                const Picture picture = ScreenFrame(320, 240, static_cast<int>(position));
                ASSERT_TRUE(writer->WriteFrame(position, picture.pixels.data(), 320 * 4))
                    << writer->LastError();
                positions.push_back(position);
            }
            EXPECT_FALSE(writer->WriteFrame(burst.back(), first.pixels.data(), 320 * 4));
            if (&burst != &bursts.back()) {
                ASSERT_TRUE(WaitForGrowth(path, before)) << "no fragment reached the file";
            }
        }
        ASSERT_TRUE(writer->Finish()) << writer->LastError();
        EXPECT_FALSE(writer->Removed());
    }
    const auto fields = ProbeFields(
        path, "stream=codec_name,pix_fmt,width,height,time_base,r_frame_rate:format=duration",
        ProbeCount::kNothing);
    EXPECT_EQ(fields.count("codec_name") ? fields.at("codec_name") : "", "h264");
    EXPECT_EQ(fields.count("pix_fmt") ? fields.at("pix_fmt") : "", "yuv420p");
    EXPECT_EQ(fields.count("width") ? fields.at("width") : "", "320");
    EXPECT_EQ(fields.count("height") ? fields.at("height") : "", "240");
    EXPECT_EQ(fields.count("time_base") ? fields.at("time_base") : "", "1/1000");
    EXPECT_EQ(fields.count("r_frame_rate") ? fields.at("r_frame_rate") : "", "25/1");
    const double expected = (80 + 1) * kPeriod / 1000.0;
    EXPECT_NEAR(Seconds(fields, "duration"), expected, expected / 100);

    // The worker may have dropped frames it had no room for; those that it kept are where they
    // were given, each lasting until the next.
    const std::vector<int64_t> kept = KeptPositions(path, kPeriod);
    EXPECT_TRUE(std::includes(positions.begin(), positions.end(), kept.begin(), kept.end()))
        << testing::PrintToString(kept);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), 0);
    EXPECT_EQ(DecodeErrors(path), "");

    std::string error;
    const std::optional<GstPlayback> gst = DecodeWithGstreamer(path, &error);
    ASSERT_TRUE(gst) << error;
    EXPECT_EQ(gst->frames, static_cast<int64_t>(kept.size()));
    EXPECT_EQ(gst->lastPtsNs, kept.back() * kPeriod * int64_t{1000000});
    const std::optional<double> mpv = MpvLastFrameTime(path, &error);
    ASSERT_TRUE(mpv) << error;
    EXPECT_NEAR(*mpv, kept.back() * kPeriod / 1000.0, 0.001);
    const std::optional<MediaInfoVideo> info = MediaInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frameCount, std::to_string(kept.size()));
    EXPECT_EQ(info->durationMs, std::to_string((80 + 1) * kPeriod));
}

struct PixelCase {
    const char* name;
    int width, height;
    Rows rows;
    int frames = 12;
};

class Mp4Pixels : public testing::TestWithParam<PixelCase> {};

// Every frame decoded by ffmpeg against the picture given. At CRF 23 x264's ultrafast preset
// keeps these pictures near 40 dB (the flat page is nearly exact; the strokes and the block's
// edges lose some detail to 4:2:0 colour and quantisation); 30 dB leaves room for that and for the
// colour conversions, while a swapped channel, a row read from the wrong place or a frame out of
// order falls far below 20 dB.
TEST_P(Mp4Pixels, DecodedFramesMatchThePicturesGiven) {
    const PixelCase& c = GetParam();
    const TempDir folder;
    const std::string path = folder.File("pixels.mp4");
    const int kFrames = c.frames;
    std::vector<Picture> given;
    {
        auto writer = OpenOrFail(path, c.width, c.height, 33);
        ASSERT_TRUE(writer);
        for (int i = 0; i < kFrames; ++i) {
            given.push_back(ScreenFrame(c.width, c.height, i));
            const Laid laid = Lay(given.back(), c.rows);
            ASSERT_TRUE(writer->WriteFrame(i, laid.topRow, laid.stride)) << writer->LastError();
        }
        ASSERT_TRUE(writer->Finish()) << writer->LastError();
    }
    const auto decoded = DecodeFrames(path, "bgr0", "", "-fps_mode passthrough");
    ASSERT_TRUE(decoded);
    // The file lasts until the last frame given ends, whether or not the worker had room for it.
    const double expected = kFrames * 33 / 1000.0;
    EXPECT_NEAR(Seconds(ProbeFields(path, "format=duration", ProbeCount::kNothing), "duration"),
                expected, expected / 100);
    // Frames the worker had no room for are missing; each decoded one is matched with the
    // picture given at its position.
    const std::vector<int64_t> kept = KeptPositions(path, 33);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), 0);
    const Picture padded = Padded(given[0]);
    const size_t frameBytes = padded.pixels.size();
    ASSERT_EQ(decoded->size(), frameBytes * kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_LT(kept[i], kFrames);
        const Picture expected = Padded(given[kept[i]]);
        const double psnr = PsnrBgrx(decoded->data() + frameBytes * i, expected.pixels.data(),
                                 size_t{1} * expected.width * expected.height);
        EXPECT_GT(psnr, 30.0) << "frame " << kept[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Mp4Pixels,
                         testing::Values(PixelCase{"TopDown", 320, 240, Rows::kTopDown},
                                         PixelCase{"BottomUp", 320, 240, Rows::kBottomUp},
                                         PixelCase{"OddSizePaddedRows", 161, 97, Rows::kPadded},
                                         PixelCase{"OddBottomUp", 203, 117, Rows::kBottomUp},
                                         PixelCase{"OnePixel", 1, 1, Rows::kTopDown},
                                         PixelCase{"UltraHd", 3840, 2160, Rows::kBottomUp, 4}),
                         [](const testing::TestParamInfo<PixelCase>& info) {
                             return std::string(info.param.name);
                         });
// What Open refuses, each with its reason and without leaving a file or touching what is there.
struct RefusalCase {
    const char* name;
    // What is at the name before: nothing, a file, a link to nowhere, a folder; or no folder.
    enum Setup { kNothing, kFile, kDanglingLink, kFolder, kNoFolder } setup;
    int width, height, crf;
    uint32_t periodMs;
    const char* reason;  // what the message ends with
};

class Mp4Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Mp4Refusals, OpenFailsWithReasonAndNoFile) {
    const RefusalCase& c = GetParam();
    const TempDir folder;
    std::string path = folder.File("taken.mp4");
    const std::string target = folder.File("elsewhere.mp4");
    switch (c.setup) {
        case RefusalCase::kFile:
            std::ofstream(path) << "keep me";
            break;
        case RefusalCase::kDanglingLink:
            std::filesystem::create_symlink(target, path);
            break;
        case RefusalCase::kFolder:
            std::filesystem::create_directory(path);
            break;
        case RefusalCase::kNoFolder:
            path = folder.File("missing/taken.mp4");
            break;
        case RefusalCase::kNothing:
            break;
    }
    const std::vector<std::string> before = folder.Files();
    std::string error;
    const auto writer = mp4::Mp4Writer::Open(path, c.width, c.height, c.periodMs, c.crf, &error);
    EXPECT_FALSE(writer);
    const std::string reason(c.reason);
    ASSERT_GE(error.size(), reason.size()) << error;
    EXPECT_EQ(error.substr(error.size() - reason.size()), reason) << error;
    EXPECT_EQ(folder.Files(), before);
    if (c.setup == RefusalCase::kFile) {
        std::ifstream in(path);
        std::string content;
        std::getline(in, content);
        EXPECT_EQ(content, "keep me");
    }
    if (c.setup == RefusalCase::kFile || c.setup == RefusalCase::kDanglingLink ||
        c.setup == RefusalCase::kFolder || c.setup == RefusalCase::kNoFolder) {
        EXPECT_EQ(error.rfind("无法创建文件“" + path + "”", 0), 0u) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp4Refusals,
    testing::Values(
        RefusalCase{"FileThere", RefusalCase::kFile, 64, 48, 23, 40, "（File exists）"},
        RefusalCase{"LinkThere", RefusalCase::kDanglingLink, 64, 48, 23, 40, "（File exists）"},
        RefusalCase{"FolderThere", RefusalCase::kFolder, 64, 48, 23, 40, "（Is a directory）"},
        RefusalCase{"NoFolder", RefusalCase::kNoFolder, 64, 48, 23, 40,
                    "（No such file or directory）"},
        // Past what libavcodec takes for a picture: the encoder itself refuses to start.
        RefusalCase{"EncoderRefusesSize", RefusalCase::kNothing, 20000, 20000, 23, 40,
                    "的画面启动H.264编码器（Invalid argument）"},
        RefusalCase{"QualityOutOfRange", RefusalCase::kNothing, 64, 48, 52, 40, "应在0到51之间"},
        RefusalCase{"EmptyArea", RefusalCase::kNothing, 0, 48, 23, 40, "录像的画面为空（0 × 48）"},
        RefusalCase{"HugeArea", RefusalCase::kNothing, 64, 2147483647, 23, 40, " 太大"},
        RefusalCase{"NoPeriod", RefusalCase::kNothing, 64, 48, 23, 0, "毫秒无效"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The tick that gives a frame allocates nothing, whether the frame finds room or is dropped: the
// ring, the colour conversion and the encoder's pictures were all made at Open.
TEST(Mp4Writer, FramesCostTheCallerNoAllocation) {
    const TempDir folder;
    const std::string path = folder.File("calls.mp4");
    std::vector<Picture> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(ScreenFrame(640, 480, i));
    auto writer = OpenOrFail(path, 640, 480, 40);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->WriteFrame(0, pictures[0].pixels.data(), 640 * 4));
    const int64_t before = ThreadAllocations();
    bool written = true;
    for (int64_t position = 1; position < 60; ++position)
        written =
            writer->WriteFrame(position, pictures[position % 4].pixels.data(), 640 * 4) && written;
    EXPECT_EQ(ThreadAllocations(), before);
    EXPECT_TRUE(written) << writer->LastError();
    EXPECT_TRUE(writer->Finish()) << writer->LastError();
}

// A recording stopped before its first frame holds nothing: its file goes.
TEST(Mp4Writer, RecordingWithoutFramesLeavesNoFile) {
    const TempDir folder;
    const std::string path = folder.File("empty.mp4");
    auto writer = OpenOrFail(path, 64, 48, 40);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(writer->Finish()) << writer->LastError();
    EXPECT_TRUE(writer->Removed());
    EXPECT_TRUE(folder.Files().empty());
    const Picture picture = ScreenFrame(64, 48, 0);
    EXPECT_FALSE(writer->WriteFrame(0, picture.pixels.data(), 64 * 4));
}

}  // namespace
