// The MP4 writer checked by independent readers: ffprobe and ffmpeg, GStreamer (decodebin), mpv and
// MediaInfo read what it wrote, whole, with gaps, cut off by SIGKILL and on a full disk.
#include "recording/mp4_writer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/recording/allocation_count.h"
#include "tests/support/file_bytes.h"
#include "tests/support/media_probe.h"
#include "tests/support/scratch.h"

namespace {

using namespace std::chrono_literals;

// A picture of width × height BGRX pixels, top row first, rows packed.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t* At(int x, int y) { return &pixels[(size_t{4} * width * y) + 4 * x]; }
};

// What a desktop looks like to the encoder: dark glyph-like strokes in lines on a light page, a
// blue title bar, and a red block that moves with the frame number.
Picture ScreenFrame(int width, int height, int index) {
    Picture picture{width, height, std::vector<uint8_t>(size_t{4} * width * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = picture.At(x, y);
            uint8_t b = 0xF0, g = 0xEE, r = 0xEC;
            if (y < 20) {
                b = 0xB0, g = 0x60, r = 0x30;
            } else {
                // 7 × 12 cells, each a pseudo-glyph of 5 × 8 dots.
                const int cellX = x / 7, cellY = (y - 20) / 12, dotX = x % 7, dotY = (y - 20) % 12;
                const uint32_t glyph = (static_cast<uint32_t>(cellX) * 2654435761u) ^
                                       (static_cast<uint32_t>(cellY) * 40503u);
                const bool ink = dotX < 5 && dotY < 8 && (cellX + cellY) % 9 != 0 &&
                                 ((glyph >> ((dotX * 8 + dotY) % 29)) & 1) != 0;
                if (ink) b = 0x20, g = 0x22, r = 0x24;
            }
            const int blockX = (index * 7) % std::max(1, width - 24);
            if (x >= blockX && x < blockX + 24 && y >= height / 3 && y < height / 3 + 24)
                b = 0x30, g = 0x30, r = 0xE0;
            pixel[0] = b, pixel[1] = g, pixel[2] = r, pixel[3] = 0;
        }
    }
    return picture;
}

// The picture the encoder sees: an odd width or height padded by repeating the last column or row.
Picture Padded(const Picture& in) {
    Picture out{in.width + (in.width & 1), in.height + (in.height & 1), {}};
    out.pixels.resize(size_t{4} * out.width * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            std::memcpy(out.At(x, y),
                        &in.pixels[(size_t{4} * in.width * std::min(y, in.height - 1)) +
                                   4 * std::min(x, in.width - 1)],
                        4);
    return out;
}

// Peak signal to noise ratio over the B, G and R bytes.
double Psnr(const uint8_t* a, const uint8_t* b, size_t pixels) {
    double squares = 0;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(a[4 * i + c]) - double(b[4 * i + c]);
            squares += d * d;
        }
    const double mse = squares / (3.0 * pixels);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// How the caller lays its rows out in memory.
enum class Rows { kTopDown, kBottomUp, kPadded };

// A picture in the given layout, with the pointer to its top row and the stride to pass.
struct Laid {
    std::vector<uint8_t> bytes;
    const uint8_t* topRow = nullptr;
    ptrdiff_t stride = 0;
};

Laid Lay(const Picture& picture, Rows rows) {
    const size_t rowBytes = size_t{4} * picture.width;
    const size_t pitch = rows == Rows::kPadded ? rowBytes + 12 : rowBytes;
    // Padding bytes that are not the picture's, so that a writer that reads them shows it.
    Laid laid{std::vector<uint8_t>(pitch * picture.height, 0x5A), nullptr, 0};
    for (int y = 0; y < picture.height; ++y) {
        const int stored = rows == Rows::kBottomUp ? picture.height - 1 - y : y;
        std::memcpy(&laid.bytes[pitch * stored], &picture.pixels[rowBytes * y], rowBytes);
    }
    const auto stride = static_cast<ptrdiff_t>(pitch);
    laid.topRow =
        rows == Rows::kBottomUp ? &laid.bytes[pitch * (picture.height - 1)] : laid.bytes.data();
    laid.stride = rows == Rows::kBottomUp ? -stride : stride;
    return laid;
}

std::unique_ptr<mp4::Mp4Writer> OpenOrFail(const std::string& path, int width, int height,
                                           uint32_t periodMs, int crf = 23) {
    std::string error;
    auto writer = mp4::Mp4Writer::Open(path, width, height, periodMs, crf, &error);
    EXPECT_TRUE(writer) << error;
    return writer;
}

uint64_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// Waits for the file to pass `bytes`, as a fragment reaches it.
bool WaitForGrowth(const std::string& path, uint64_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (FileSize(path) <= bytes) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The positions of the frames in the file, from their presentation times in milliseconds.
std::vector<int64_t> KeptPositions(const std::string& path, uint32_t periodMs) {
    std::vector<int64_t> positions;
    for (int64_t time : PacketTimes(path).value_or(std::vector<int64_t>{})) {
        EXPECT_EQ(time % periodMs, 0) << "a frame at " << time << " ms";
        positions.push_back(time / periodMs);
    }
    return positions;
}

double Seconds(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto found = fields.find(key);
    return found == fields.end() ? -1 : std::stod(found->second);
}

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
        const double psnr = Psnr(decoded->data() + frameBytes * i, expected.pixels.data(),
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
