// What stays of an MP4 recording cut short: killed by SIGKILL while it records, cut at any byte,
// or stopped by a full disk; ffmpeg, GStreamer and mpv play what the kernel had of it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "recording/mp4_writer.h"
#include "tests/recording/mp4_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/media_probe.h"
#include "tests/support/scratch.h"

namespace {

using namespace std::chrono_literals;

// Reads the positions a writing child reports until one reaches `until`; the last one read, or -1
// when the child stopped reporting first.
int64_t ReadPositionsUntil(int fd, int64_t until) {
    int64_t last = -1;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (last < until && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) continue;
        int64_t position = 0;
        if (::read(fd, &position, sizeof position) != static_cast<ssize_t>(sizeof position))
            return -1;
        last = position;
    }
    return last;
}

// A recording in real time, killed after about 3 s by SIGKILL in a child process: what the kernel
// had of the file plays in ffmpeg, GStreamer and mpv up to within a second of the last frame
// given, and from then on the file reads as a plain, shorter recording.
class Mp4Killed : public testing::TestWithParam<uint32_t> {};

TEST_P(Mp4Killed, RecordingPlaysUpToTheKill) {
    const TempDir folder;
    const std::string path = folder.File("killed.mp4");
    const uint32_t kPeriod = GetParam();
    constexpr int kWidth = 640, kHeight = 360;
    // Made before the fork, so that the child does nothing but record.
    std::vector<Picture> pictures;
    for (int i = 0; i < 25; ++i) pictures.push_back(ScreenFrame(kWidth, kHeight, i));
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        std::string error;
        auto writer = mp4::Mp4Writer::Open(path, kWidth, kHeight, kPeriod, 23, &error);
        if (!writer) ::_exit(2);
        // One frame a tick, at the position of the time that passed, as the recorder gives them.
        const auto start = std::chrono::steady_clock::now();
        for (int64_t position = 0;; ++position) {
            const Picture& picture = pictures[position % pictures.size()];
            if (!writer->WriteFrame(position, picture.pixels.data(), kWidth * 4)) ::_exit(3);
            if (::write(report[1], &position, sizeof position) != sizeof position) ::_exit(4);
            std::this_thread::sleep_until(start +
                                          (position + 1) * std::chrono::milliseconds(kPeriod));
        }
    }
    ::close(report[1]);
    const int64_t last = ReadPositionsUntil(report[0], 3000 / kPeriod);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    ASSERT_GE(last, 3000 / kPeriod) << "the child stopped recording early, status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const double given = last * kPeriod / 1000.0;

    const std::optional<std::vector<double>> times = DecodedFrameTimes(path);
    ASSERT_TRUE(times && !times->empty());
    EXPECT_TRUE(std::is_sorted(times->begin(), times->end()));
    EXPECT_GE(times->back(), given - 1.0) << "ffmpeg";
    EXPECT_LE(times->back(), given);
    std::string error;
    const std::optional<GstPlayback> gst = DecodeWithGstreamer(path, &error);
    ASSERT_TRUE(gst) << error;
    EXPECT_GE(gst->lastPtsNs / 1e9, given - 1.0) << "GStreamer";
    const std::optional<double> mpv = MpvLastFrameTime(path, &error);
    ASSERT_TRUE(mpv) << error;
    EXPECT_GE(*mpv, given - 1.0) << "mpv";
}

// 25 frames a second, and the program's default of one every 100 ms, where the encoder's few frames
// of delay weigh more.
INSTANTIATE_TEST_SUITE_P(Periods, Mp4Killed, testing::Values(40u, 100u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Every" + std::to_string(info.param) + "ms";
                         });

// The top-level boxes of an MP4 file: where each starts, its type and its size.
struct Box {
    uint64_t at, size;
    std::string type;
};

std::vector<Box> TopLevelBoxes(const std::vector<uint8_t>& file) {
    std::vector<Box> boxes;
    for (uint64_t at = 0; at + 8 <= file.size();) {
        uint64_t size = 0;
        for (int i = 0; i < 4; ++i) size = (size << 8) | file[at + i];
        if (size < 8) break;
        boxes.push_back({at, size, std::string(file.begin() + at + 4, file.begin() + at + 8)});
        at += size;
    }
    return boxes;
}

// How far each player plays a file: ffmpeg, GStreamer and mpv, in seconds; -1 for one that
// plays nothing.
std::vector<double> PlayedSeconds(const std::string& path) {
    const std::vector<double> times = DecodedFrameTimes(path).value_or(std::vector<double>{});
    const std::optional<GstPlayback> gst = DecodeWithGstreamer(path);
    return {times.empty() ? -1 : times.back(), gst ? gst->lastPtsNs / 1e9 : -1,
            MpvLastFrameTime(path).value_or(-1)};
}

// The file as a kill leaves it at any byte, here in the middle of a fragment's header and of its
// data: every player still plays what the fragments before it hold.
TEST(Mp4Writer, FileCutInsideAFragmentPlaysTheFragmentsBefore) {
    const TempDir folder;
    const std::string path = folder.File("whole.mp4");
    constexpr uint32_t kPeriod = 40;
    {
        std::vector<Picture> pictures;
        for (int i = 0; i < 8; ++i) pictures.push_back(ScreenFrame(320, 240, i));
        auto writer = OpenOrFail(path, 320, 240, kPeriod);
        ASSERT_TRUE(writer);
        // In real time for 1.6 s, so that the recording has a few fragments.
        const auto start = std::chrono::steady_clock::now();
        for (int64_t position = 0; position < 40; ++position) {
            ASSERT_TRUE(
                writer->WriteFrame(position, pictures[position % 8].pixels.data(), 320 * 4));
            std::this_thread::sleep_until(start +
                                          (position + 1) * std::chrono::milliseconds(kPeriod));
        }
        ASSERT_TRUE(writer->Finish()) << writer->LastError();
    }
    const std::vector<uint8_t> whole = FileBytes(path);
    // Each fragment as its header (moof) and its data (mdat).
    std::vector<std::pair<Box, Box>> fragments;
    const std::vector<Box> boxes = TopLevelBoxes(whole);
    for (size_t i = 0; i + 1 < boxes.size(); ++i)
        if (boxes[i].type == "moof" && boxes[i + 1].type == "mdat")
            fragments.emplace_back(boxes[i], boxes[i + 1]);
    ASSERT_GE(fragments.size(), 3u) << "a fragment every 0.5 s";
    const auto cut = [&](uint64_t bytes) {
        const std::string name = folder.File("cut" + std::to_string(bytes) + ".mp4");
        WriteBytes(name, std::string(whole.begin(), whole.begin() + bytes));
        return PlayedSeconds(name);
    };
    // The second fragment and the last, which the trailer follows.
    for (size_t f : {size_t{1}, fragments.size() - 1}) {
        const auto& [moof, mdat] = fragments[f];
        const std::vector<double> clean = cut(moof.at);
        for (double seconds : clean) EXPECT_GT(seconds, 0) << "fragment " << f;
        for (uint64_t torn : {moof.at + moof.size / 2, mdat.at + mdat.size / 2}) {
            const std::vector<double> played = cut(torn);
            for (size_t player = 0; player < played.size(); ++player)
                EXPECT_GE(played[player], clean[player])
                    << "player " << player << ", cut at " << torn << " in fragment " << f;
        }
    }
}

// A disk that fills during the recording: the write that fails says so, in Chinese with the
// system's words, and the file ends cleanly at its last complete fragment, every frame in it
// decodable. A disk too small for the first fragment leaves no file.
struct FullDiskCase {
    const char* name;
    const char* size;
    bool keepsFile;
};

class Mp4FullDisk : public testing::TestWithParam<FullDiskCase> {};

TEST_P(Mp4FullDisk, FailsWithReasonAndLeavesAPlayableFile) {
    const FullDiskCase& c = GetParam();
    TmpfsMount disk("size=" + std::string(c.size));
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string path = disk.Path() + "/full.mp4";
    constexpr uint32_t kPeriod = 20;
    constexpr int kWidth = 320, kHeight = 240;
    // Noise, which x264 cannot compress: the disk fills within a few fragments.
    Picture noise{kWidth, kHeight, std::vector<uint8_t>(size_t{4} * kWidth * kHeight * 2)};
    uint32_t state = 1;
    for (uint8_t& byte : noise.pixels)
        byte = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 16);
    auto writer = OpenOrFail(path, kWidth, kHeight, kPeriod);
    ASSERT_TRUE(writer);
    // Frames at the recorder's pace, so that fragments come a few frames each.
    const auto start = std::chrono::steady_clock::now();
    bool failed = false;
    for (int64_t position = 0; position < 3000 && !failed; ++position) {
        const uint8_t* picture = noise.pixels.data() + (position % 2) * 4 * kWidth * kHeight;
        failed = !writer->WriteFrame(position, picture, kWidth * 4);
        std::this_thread::sleep_until(start + (position + 1) * std::chrono::milliseconds(kPeriod));
    }
    ASSERT_TRUE(failed) << "the disk never filled";
    const std::string expected = "无法写入文件“" + path + "”（No space left on device）";
    EXPECT_EQ(writer->LastError(), expected);
    EXPECT_FALSE(writer->Finish());
    EXPECT_EQ(writer->LastError(), expected);
    EXPECT_EQ(writer->Removed(), !c.keepsFile);
    EXPECT_EQ(std::filesystem::exists(path), c.keepsFile);
    if (!c.keepsFile) return;
    EXPECT_EQ(DecodeErrors(path), "");
    EXPECT_EQ(ProbeErrors(path), "");
    const std::optional<std::vector<double>> times = DecodedFrameTimes(path);
    ASSERT_TRUE(times);
    EXPECT_GE(times->size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Mp4FullDisk,
                         testing::Values(FullDiskCase{"AfterSomeFragments", "3m", true},
                                         FullDiskCase{"BeforeTheFirstFragment", "8k", false}),
                         [](const testing::TestParamInfo<FullDiskCase>& info) {
                             return std::string(info.param.name);
                         });
}  // namespace
