// Recordings of hours, made in seconds on a clock of the test's own: cut off at any moment they
// play in every reader up to their last refresh, however long they ran, and finished they are
// whole. The super index has room for about half an hour of refreshes of one segment; these run
// six times as long.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/posix_file.h"
#include "recording/avi_writer.h"
#include "tests/recording/avi_checks.h"
#include "tests/recording/avi_test_support.h"

namespace {

constexpr int kRate = 10;  // frames a second, as a recorder at RecStep 100 takes them
constexpr int kStepMs = 1000 / kRate;
// Three hours, and a little more, so that the cut does not fall on a refresh.
constexpr int kFrames = 3 * 3600 * kRate + 4;

struct LongCase {
    const char* name;
    uint64_t segmentLimit = avi::kDefaultSegmentLimit;
};

std::string CaseName(const ::testing::TestParamInfo<LongCase>& info) {
    return info.param.name;
}

// Where the super index keeps its count of entries in use, found in the header as a reader finds
// it. The super index is in use from the first refresh on.
uint64_t EntriesInUseOffset(const std::string& path) {
    const std::vector<Chunk> top = ParseRiff(FileBytes(path));
    const Chunk* indx = top.at(0).Find("hdrl")->Find("strl")->Find("indx");
    EXPECT_TRUE(indx) << "no super index after the first refresh";
    return indx ? indx->DataOffset() + 4 : 0;
}

uint32_t EntriesInUse(int fd, uint64_t offset) {
    uint8_t bytes[4] = {};
    EXPECT_EQ(::pread(fd, bytes, sizeof bytes, static_cast<off_t>(offset)), 4);
    return U32At({bytes, bytes + 4}, 0);
}

// ffprobe shows a count of nothing as N/A.
int64_t Count(const std::string& field) {
    return field.empty() || field == "N/A" ? 0 : std::stoll(field);
}

// Every reader finds between `least` and `most` frames, each position once. Players go by the
// index (GStreamer in its own way, MediaInfo in its own); ffmpeg may read on past it.
void ExpectReadersFind(const std::string& path, const TestFormat& format, int64_t least,
                       int64_t most) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ProbeErrors(path), "");
    const int64_t read = Count(ProbeVideo(path)["nb_read_frames"]);
    EXPECT_GE(read, least) << "ffmpeg";
    EXPECT_LE(read, most) << "ffmpeg";
    // The pictures at the end are the frames written there: nothing doubled, nothing shifted.
    const int64_t tailFrom = read - 2 * kRate;
    std::vector<uint8_t> tail;
    for (int64_t i = tailFrom; i < read; ++i) {
        const auto frame = format.Decoded(format.Frame(static_cast<int>(i)));
        tail.insert(tail.end(), frame.begin(), frame.end());
    }
    ExpectDecodesTo(
        path, format, tail,
        "-ss " + std::to_string(tailFrom / kRate) + "." + std::to_string(tailFrom % kRate));

    std::string error;
    const std::optional<GstPlayback> played = PlayWithGstreamer(path, &error);
    EXPECT_TRUE(played) << "GStreamer could not play it: " << error;
    if (played) {
        EXPECT_GE(played->frames, least) << "GStreamer";
        EXPECT_LE(played->frames, most) << "GStreamer";
        EXPECT_EQ(played->lastPtsNs, (played->frames - 1) * kStepMs * 1000000)
            << "GStreamer: the last frame's time is that of its position";
    }

    const std::optional<MediaInfoVideo> info = MediaInfo(path);
    EXPECT_TRUE(info) << "mediainfo could not read it (is it installed?)";
    if (info) {
        EXPECT_GE(Count(info->frameCount), least) << "MediaInfo";
        EXPECT_LE(Count(info->frameCount), most) << "MediaInfo";
        const double seconds = info->durationMs.empty() ? 0 : std::stod(info->durationMs) / 1000;
        EXPECT_GE(seconds, static_cast<double>(least) / kRate - 0.001) << "MediaInfo";
        EXPECT_LE(seconds, static_cast<double>(most) / kRate + 0.001) << "MediaInfo";
    }
}

class AviLongRecordingTest : public ::testing::TestWithParam<LongCase> {};

TEST_P(AviLongRecordingTest, KilledPlaysToItsLastRefreshAndFinishedPlaysWhole) {
    TempDir dir;
    const std::string path = dir.File("long.avi");
    const std::string merged = dir.File("killed_after_merge.avi");
    const std::string killed = dir.File("killed.avi");
    const TestFormat format{16, 8, 24};
    const uint64_t limit = GetParam().segmentLimit;

    std::unique_ptr<avi::AviWriter> writer;
    ASSERT_TRUE(avi::AviWriter::Open(path, &writer).Ok());
    auto now = std::chrono::steady_clock::now();
    writer->SetClock([&] { return now; });
    ASSERT_TRUE(writer->CreateStream(VideoInfo(format, kRate), limit).Ok());
    const std::vector<uint8_t> block = format.Block();
    ASSERT_TRUE(writer->SetFormat(0, block.data(), static_cast<int32_t>(block.size())).Ok());
    const FileDescriptor reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(reader.IsOpen());

    // A copy of the file as it is between two frames is what a process killed there leaves: the
    // data is all written, and nothing of the finish.
    uint64_t inUseAt = 0;
    uint32_t inUse = 0;
    int framesAtMerge = 0;
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<uint8_t> frame = format.Frame(i);
        const avi::Status written =
            writer->WriteFrame(i, frame.data(), static_cast<int32_t>(frame.size()));
        ASSERT_TRUE(written.Ok()) << "frame " << i << ": " << written.message;
        if (i == 0) inUseAt = EntriesInUseOffset(path);
        // The first time the super index has fewer entries than before, its live indexes have
        // just been merged into one: the first segment holds half an hour by then.
        const uint32_t entries = EntriesInUse(reader.Get(), inUseAt);
        if (framesAtMerge == 0 && entries < inUse) {
            framesAtMerge = i + 1;
            std::filesystem::copy_file(path, merged);
        }
        inUse = entries;
        now += std::chrono::milliseconds(kStepMs);
    }
    std::filesystem::copy_file(path, killed);
    ASSERT_TRUE(writer->Finish().Ok());
    EXPECT_FALSE(writer->Removed());
    EXPECT_GT(framesAtMerge, 30 * 60 * kRate) << "the live indexes were merged too early, or never";

    // Killed right after the merge: it lists every frame, each once.
    if (framesAtMerge > 0) {
        const std::vector<uint8_t> file = FileBytes(merged);
        EXPECT_EQ(CheckIndexSoFar(file, SegmentsAsSized(file)), framesAtMerge);
        ExpectReadersFind(merged, format, framesAtMerge, framesAtMerge);
    }
    // Killed at the end: the refreshes come every half second, so the index lacks a second at
    // most, after three hours.
    {
        const std::vector<uint8_t> file = FileBytes(killed);
        const std::vector<Chunk> top = SegmentsAsSized(file);
        if (limit != avi::kDefaultSegmentLimit) {
            EXPECT_GE(top.size(), 3u) << "the segments were meant to be shorter than the recording";
        }
        EXPECT_GE(CheckIndexSoFar(file, top), kFrames - kRate);
        ExpectReadersFind(killed, format, kFrames - kRate, kFrames);
    }
    // Finished: whole, as a plain AVI within one segment.
    const std::vector<uint8_t> file = FileBytes(path);
    if (limit == avi::kDefaultSegmentLimit) {
        CheckPlainAvi(file, block, kFrames);
    } else {
        CheckOpenDml(file, kFrames, limit);
    }
    ExpectReadersFind(path, format, kFrames, kFrames);
}

// 16 MiB segments hold about 70 minutes of these frames: the super index fills inside each of
// them, and the last one is cut off after its merge.
INSTANTIATE_TEST_SUITE_P(Cases, AviLongRecordingTest,
                         ::testing::Values(LongCase{"OneSegment"}, LongCase{"OpenDml", 16 << 20}),
                         CaseName);

}  // namespace
