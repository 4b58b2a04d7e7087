// Positions the recorder skips, because it stalled or the disk fell behind, keep their time in the
// file as empty frames: the file lasts as long as the recording did, and players hold the picture
// before a gap.
#include <gtest/gtest.h>

#include <vector>

#include "recording/avifile.h"
#include "tests/recording/avi_checks.h"
#include "tests/recording/avi_test_support.h"

namespace {

// Frames come out as they are in the file, without the copies ffmpeg would make to fill gaps.
constexpr const char* kAsStored = "-vsync passthrough";

struct GapCase {
    const char* name;
    int bits;
    uint32_t rate;
    std::vector<int> positions;
    std::vector<int> paletteSeeds;  // one per position written; none for all 0
};

std::string CaseName(const ::testing::TestParamInfo<GapCase>& info) {
    return info.param.name;
}

// What ffmpeg decodes from the frames written at `positions`.
std::vector<uint8_t> FramesAt(const TestFormat& format, const std::vector<int>& positions,
                              const std::vector<int>& seeds) {
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < positions.size(); ++i) {
        const auto frame = format.Decoded(format.Frame(positions[i]), seeds.empty() ? 0 : seeds[i]);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    return expected;
}

class AviGapTest : public ::testing::TestWithParam<GapCase> {};

TEST_P(AviGapTest, SkippedPositionsKeepTheirTimeAsEmptyFrames) {
    TempDir dir;
    const std::string path = dir.File("gaps.avi");
    const GapCase& gap = GetParam();
    const TestFormat format{16, 8, gap.bits};
    {
        Recording recording(path, format, gap.rate);
        for (size_t i = 0; i < gap.positions.size(); ++i) {
            const int seed = gap.paletteSeeds.empty() ? 0 : gap.paletteSeeds[i];
            ASSERT_EQ(recording.AddAt(gap.positions[i], seed), AVIERR_OK) << AVIGetLastError();
        }
    }
    const int positions = gap.positions.back() + 1;

    auto probe = ProbeVideo(path);
    EXPECT_EQ(probe["nb_frames"], std::to_string(positions));
    EXPECT_EQ(probe["duration_ts"], std::to_string(positions)) << "positions × period";
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(gap.positions.size()));
    const std::vector<int64_t> times = PacketTimesOrFail(path);
    EXPECT_EQ(times, std::vector<int64_t>(gap.positions.begin(), gap.positions.end()))
        << "each picture shows at its own position";
    EXPECT_EQ(DecodeErrors(path), "");
    ExpectDecodesTo(path, format, FramesAt(format, gap.positions, gap.paletteSeeds), kAsStored);
    // The header keeps the first format; idx1 lists the empty frames as no key frames.
    CheckPlainAvi(FileBytes(path), format.Block(), positions);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, AviGapTest,
    ::testing::Values(GapCase{"OneGapAfterTheFirstFrame", 24, 10, {0, 3, 4}, {}},
                      GapCase{"SeveralGaps", 32, 25, {0, 1, 2, 5, 6, 9, 10, 17}, {}},
                      GapCase{"GapOfOnePosition", 16, 10, {0, 2}, {}},
                      // The new colour table comes with the frame after the gap, not before it:
                      // the empty frames repeat a picture in the old colours.
                      GapCase{"PaletteChangeAcrossAGap", 8, 10, {0, 1, 6, 7, 12}, {0, 0, 1, 2, 2}},
                      // A stall of an hour at 60 frames per second.
                      GapCase{"HourLongGap", 24, 60, {0, 1, 216001, 216002}, {}}),
    CaseName);

TEST(AviGapSeekTest, SeekInsideAGapShowsThePictureBeforeIt) {
    TempDir dir;
    const std::string path = dir.File("seek.avi");
    const TestFormat format{16, 8, 24};
    {
        Recording recording(path, format, 10);
        for (int position : {0, 1, 6, 7}) ASSERT_EQ(recording.AddAt(position), AVIERR_OK);
    }
    // Seeking lands on key frames: the last picture before the gap, not an empty frame in it.
    ExpectDecodesTo(path, format, FramesAt(format, {1, 6, 7}, {}),
                    std::string(kAsStored) + " -noaccurate_seek -ss 0.3");
    ExpectDecodesTo(path, format, FramesAt(format, {1, 6, 7}, {}),
                    std::string(kAsStored) + " -noaccurate_seek -ss 0.5");
    // A seek to the end of the gap starts with the picture after it.
    ExpectDecodesTo(path, format, FramesAt(format, {6, 7}, {}),
                    std::string(kAsStored) + " -ss 0.6");
}

TEST(AviGapRangeTest, PositionsBeforeTheNextOneAreRefusedAfterAGap) {
    TempDir dir;
    const std::string path = dir.File("order.avi");
    const TestFormat format{8, 4, 24};
    Recording recording(path, format);
    ASSERT_EQ(recording.AddAt(0), AVIERR_OK);
    ASSERT_EQ(recording.AddAt(5), AVIERR_OK);
    EXPECT_EQ(recording.AddAt(3), AVIERR_BADPARAM) << "inside the gap just filled";
    EXPECT_EQ(AVIGetLastError(), "给出了第3帧的帧格式，但下一帧应是第6帧");
    const std::vector<uint8_t> frame = format.Frame(5);
    EXPECT_EQ(AVIStreamWrite(recording.stream(), 5, 1, frame.data(),
                             static_cast<int32_t>(frame.size()), AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_BADPARAM);
    EXPECT_EQ(AVIGetLastError(), "写入了第5帧，但下一帧应是第6帧");
    ASSERT_EQ(recording.AddAt(6), AVIERR_OK);
    recording.Close();
    EXPECT_EQ(PacketTimesOrFail(path), (std::vector<int64_t>{0, 5, 6}));
}

class AviGapOpenDmlTest : public SegmentLimitTest {};

TEST_F(AviGapOpenDmlTest, GapRunsOnAcrossSegments) {
    TempDir dir;
    const std::string path = dir.File("long_gap.avi");
    const uint64_t limit = 64 * 1024;
    AVISetSegmentLimit(limit);
    const TestFormat format{64, 48, 24};
    // 9 KiB frames, then a gap whose empty frames and their index entries fill several segments.
    const std::vector<int> positions = {0, 1, 2, 3, 8000, 8001, 8002, 8003, 8004, 8005};
    {
        Recording recording(path, format, 10);
        for (int position : positions) {
            ASSERT_EQ(recording.AddAt(position), AVIERR_OK) << AVIGetLastError();
        }
    }
    auto probe = ProbeVideo(path);
    EXPECT_EQ(probe["nb_frames"], "8006");
    EXPECT_EQ(probe["duration_ts"], "8006");
    EXPECT_EQ(PacketTimesOrFail(path), std::vector<int64_t>(positions.begin(), positions.end()));
    EXPECT_EQ(DecodeErrors(path), "");
    ExpectDecodesTo(path, format, FramesAt(format, positions, {}), kAsStored);
    // Through the OpenDML index: to the last segment, and from inside the gap back to the
    // picture before it, segments away.
    ExpectDecodesTo(path, format, FramesAt(format, {8003, 8004, 8005}, {}),
                    std::string(kAsStored) + " -ss 800.3");
    ExpectDecodesTo(path, format, FramesAt(format, {3, 8000, 8001, 8002, 8003, 8004, 8005}, {}),
                    std::string(kAsStored) + " -noaccurate_seek -ss 500");
    EXPECT_GE(CheckOpenDml(FileBytes(path), 8006, limit), 4u);
}

}  // namespace
