// Recordings that end badly keep what they had: a full disk, and a writer killed with SIGKILL.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "recording/avifile.h"
#include "tests/recording/avi_checks.h"
#include "tests/recording/avi_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct LimitCase {
    const char* name;
    uint64_t segmentLimit;  // 0 for the default
    int skipped = 0;        // positions skipped after each frame, as a stalled recorder does
};

std::string CaseName(const ::testing::TestParamInfo<LimitCase>& info) {
    return info.param.name;
}

// The position of the recording's frame `index`.
int PositionOf(int index, int skipped) {
    return index * (1 + skipped);
}

// What ffmpeg decodes from frames 0 .. count - 1, one per frame written, empty ones left out.
std::vector<uint8_t> FramesWritten(const TestFormat& format, int count, int skipped) {
    std::vector<uint8_t> expected;
    for (int i = 0; i < count; ++i) {
        const auto frame = format.Decoded(format.Frame(PositionOf(i, skipped)));
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    return expected;
}

constexpr const char* kAsStored = "-vsync passthrough";

// ffprobe shows a count of nothing as N/A.
int Count(const std::string& field) {
    return field.empty() || field == "N/A" ? 0 : std::stoi(field);
}

void CheckFinishedFile(const std::string& path, const TestFormat& format, int frames,
                       uint64_t segmentLimit) {
    const std::vector<uint8_t> file = FileBytes(path);
    if (segmentLimit == 0) {
        CheckPlainAvi(file, format.Block(), frames);
    } else {
        EXPECT_GE(CheckOpenDml(file, frames, segmentLimit), 2u);
    }
}

class AviFullDiskTest : public ::testing::TestWithParam<LimitCase> {
  protected:
    void TearDown() override { AVISetSegmentLimit(0); }
};

TEST_P(AviFullDiskTest, KeepsEveryFrameWrittenBeforeTheDiskFilled) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    TmpfsMount disk(dir.File("small"), "size=256k");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    AVISetSegmentLimit(GetParam().segmentLimit);
    const std::string path = dir.File("small/full.avi");
    // Tiny frames make the index a large part of the file: it must still find room at the end.
    const TestFormat format{8, 2, 24};

    Recording recording(path, format);
    HRESULT result = AVIERR_OK;
    const int skipped = GetParam().skipped;
    int written = 0;
    while (written < 100000 &&
           (result = recording.AddAt(PositionOf(written, skipped))) == AVIERR_OK) {
        ++written;
    }
    const int frames = recording.frames();
    EXPECT_EQ(result, AVIERR_FILEWRITE);
    const std::string reason = "无法写入文件“" + path + "”（No space left on device）";
    EXPECT_EQ(AVIGetLastError(), reason);
    EXPECT_GE(written, 500);
    EXPECT_EQ(recording.Add(), AVIERR_FILEWRITE) << "the failure stays";
    recording.Close();
    EXPECT_EQ(AVIGetLastError(), reason) << "finishing the file did not fail";

    // A gap cut short by the full disk keeps the empty frames that were written, so the header
    // may count a few positions past the last picture.
    auto probe = ProbeVideo(path);
    const int positions = Count(probe["nb_frames"]);
    EXPECT_GE(positions, frames);
    EXPECT_LE(positions, frames + skipped);
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(written));
    ExpectDecodesTo(path, format, FramesWritten(format, written, skipped), kAsStored);
    CheckFinishedFile(path, format, positions, GetParam().segmentLimit);
}

struct TinyDiskCase {
    const char* name;
    const char* size;  // of the tmpfs
    bool headerFits;
};

class AviTinyDiskTest : public ::testing::TestWithParam<TinyDiskCase> {};

TEST_P(AviTinyDiskTest, NoRoomForTheFirstFrameLeavesNoFileBehind) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    TmpfsMount disk(dir.File("tiny"), std::string("size=") + GetParam().size);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string path = dir.File("tiny/none.avi");
    // The header takes 67 KB, and a frame 30 KB more.
    const TestFormat format{100, 100, 24};
    const std::string reason = "无法写入文件“" + path + "”（No space left on device）";
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    const AVISTREAMINFOA info = VideoInfo(format);
    const HRESULT created = AVIFileCreateStreamA(file, &stream, &info);
    if (GetParam().headerFits) {
        ASSERT_EQ(created, AVIERR_OK) << AVIGetLastError();
        const std::vector<uint8_t> block = format.Block();
        const std::vector<uint8_t> frame = format.Frame(0);
        ASSERT_EQ(AVIStreamSetFormat(stream, 0, block.data(), static_cast<int32_t>(block.size())),
                  AVIERR_OK);
        EXPECT_EQ(AVIStreamWrite(stream, 0, 1, frame.data(), static_cast<int32_t>(frame.size()),
                                 AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_FILEWRITE);
        EXPECT_EQ(AVIGetLastError(), reason);
        AVIClearLastError();
        EXPECT_EQ(AVIStreamRelease(stream), 0u);
    } else {
        EXPECT_EQ(created, AVIERR_FILEWRITE);
        EXPECT_EQ(AVIGetLastError(), reason);
        EXPECT_EQ(stream, nullptr);
        AVIClearLastError();
    }
    EXPECT_EQ(AVIFileRelease(file), 0u);
    EXPECT_EQ(AVIGetLastError(), "") << "removing the file is no failure of its own";
    EXPECT_TRUE(AVILastFileRemoved());
    EXPECT_FALSE(std::filesystem::exists(path)) << "a file without a frame would not play";
}

INSTANTIATE_TEST_SUITE_P(Cases, AviTinyDiskTest,
                         ::testing::Values(TinyDiskCase{"NoRoomForTheHeader", "32k", false},
                                           TinyDiskCase{"NoRoomForTheFirstFrame", "80k", true}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Cases, AviFullDiskTest,
                         ::testing::Values(LimitCase{"OneSegment", 0},
                                           LimitCase{"OpenDml", 96 * 1024},
                                           LimitCase{"OneSegmentWithGaps", 0, 3},
                                           LimitCase{"OpenDmlWithGaps", 96 * 1024, 3}),
                         CaseName);

// Records a frame every 40 ms and reports each one written, until killed. After every fifth
// frame it skips positions, as a recorder that stalled does.
int KilledPosition(int index) {
    return index + 3 * (index / 5);
}

[[noreturn]] void RecordUntilKilled(const std::string& path, const TestFormat& format,
                                    int reportFd) {
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    const AVISTREAMINFOA info = VideoInfo(format, 25, 1);
    if (AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK ||
        AVIFileCreateStreamA(file, &stream, &info) != AVIERR_OK) {
        ::_exit(2);
    }
    const std::vector<uint8_t> block = format.Block();
    for (int32_t i = 0;; ++i) {
        const int32_t position = KilledPosition(i);
        const std::vector<uint8_t> frame = format.Frame(position);
        if (AVIStreamSetFormat(stream, position, block.data(),
                               static_cast<int32_t>(block.size())) != AVIERR_OK ||
            AVIStreamWrite(stream, position, 1, frame.data(), static_cast<int32_t>(frame.size()),
                           AVIIF_KEYFRAME, nullptr, nullptr) != AVIERR_OK) {
            ::_exit(3);
        }
        if (::write(reportFd, &i, sizeof i) != sizeof i) ::_exit(4);
        ::usleep(40000);
    }
}

// A child process that is killed and reaped when the test leaves, however it leaves.
class Child {
  public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Kills the child and returns its wait status.
    int Kill() {
        int status = 0;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

  private:
    pid_t m_pid;
};

// One end of the pipe the child reports through.
class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    int Get() const { return m_fd; }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
};

struct Report {
    int32_t frame;
    Clock::time_point at;  // when the parent heard of it, after the write had returned
};

// Takes in the reports waiting in the pipe; false once it holds no more.
bool ReadReports(int fd, Clock::time_point at, std::vector<Report>& reports) {
    int32_t frames[64];
    const ssize_t got = ::read(fd, frames, sizeof frames);
    for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof frames[0]); ++i) {
        reports.push_back({frames[i], at});
    }
    return got > 0;
}

class AviKillTest : public ::testing::TestWithParam<LimitCase> {
  protected:
    void TearDown() override { AVISetSegmentLimit(0); }
};

TEST_P(AviKillTest, KilledRecordingReadsBackAndIsIndexedAtLeastToItsLastUpdate) {
    TempDir dir;
    const std::string path = dir.File("killed.avi");
    const TestFormat format{64, 48, 24};
    AVISetSegmentLimit(GetParam().segmentLimit);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Descriptor readEnd(fds[0]), writeEnd(fds[1]);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        readEnd.Close();
        RecordUntilKilled(path, format, writeEnd.Get());
    }
    Child child(pid);
    writeEnd.Close();

    std::vector<Report> reports;
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(3900)) {
        pollfd wait{readEnd.Get(), POLLIN, 0};
        if (::poll(&wait, 1, 20) > 0) ReadReports(readEnd.Get(), Clock::now(), reports);
    }
    const Clock::time_point killedAt = Clock::now();
    const int status = child.Kill();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped on its own, status " << status;
    while (ReadReports(readEnd.Get(), killedAt, reports)) {
    }

    // The counts catch up within half a second and a frame of a write, so every frame heard of
    // 1.5 s before the kill must be in them, even on a busy machine.
    const auto reported = static_cast<int>(reports.size());
    int covered = 0;
    for (int i = 0; i < reported; ++i) {
        ASSERT_EQ(reports[i].frame, i);
        if (reports[i].at <= killedAt - std::chrono::milliseconds(1500)) covered = i + 1;
    }
    ASSERT_GE(covered, 10) << "the writer was too slow for the test to mean anything";

    // The sizes claim no more than was written, whole chunks only, and the counts claim no more
    // than the sizes hold and no less than the last update.
    const std::vector<uint8_t> file = FileBytes(path);
    const std::vector<Chunk> top = SegmentsAsSized(file);
    ASSERT_FALSE(top.empty());
    if (GetParam().segmentLimit != 0) {
        ASSERT_GE(top.size(), 2u) << "the kill was meant to come in a later segment";
    }
    // Counts are of positions, empty frames included.
    const auto coveredPositions = static_cast<uint32_t>(KilledPosition(covered - 1) + 1);
    uint32_t framesInSizes = 0;
    for (const Chunk& riff : top) framesInSizes += riff.Find("movi")->All("00db").size();
    const Chunk* strl = top[0].Find("hdrl")->Find("strl");
    const uint32_t length = U32At(file, strl->Find("strh")->DataOffset() + 32);
    EXPECT_GE(framesInSizes, length);
    EXPECT_GE(length, coveredPositions);
    if (const Chunk* odml = top[0].Find("hdrl")->Find("odml")) {
        EXPECT_GE(U32At(file, odml->Find("dmlh")->DataOffset()), coveredPositions);
    }

    // The index covers as much: readers that go by it find every frame up to the last update.
    EXPECT_GE(CheckIndexSoFar(file, top), coveredPositions);
    EXPECT_EQ(ProbeErrors(path), "");
    EXPECT_EQ(DecodeErrors(path), "");

    // ffmpeg reads on past the last update to the last whole frame.
    auto probe = ProbeVideo(path);
    EXPECT_GE(Count(probe["nb_frames"]), static_cast<int>(coveredPositions));
    const int read = Count(probe["nb_read_frames"]);
    EXPECT_GE(read, reported);
    EXPECT_LE(read, reported + 1) << "a frame written after the last report, at most";
    std::vector<uint8_t> expected;
    for (int i = 0; i < read; ++i) {
        const auto frame = format.Decoded(format.Frame(KilledPosition(i)));
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    ExpectDecodesTo(path, format, expected, kAsStored);
}

// Segments of about two seconds, so that the kill comes well inside the second one, where only
// the updates, not the closing of the first segment, can have covered the frames.
INSTANTIATE_TEST_SUITE_P(Cases, AviKillTest,
                         ::testing::Values(LimitCase{"OneSegment", 0},
                                           LimitCase{"OpenDml", 512 * 1024}),
                         CaseName);

}  // namespace
