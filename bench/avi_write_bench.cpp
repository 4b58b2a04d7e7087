// AVIStreamWrite of 1920×1080 24-bit frames against the floor: the same bytes through bare
// write() calls, in the same run and the same folder; and one real recording past 4 GiB, read back.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "recording/avifile.h"
#include "tests/support/media_probe.h"
#include "tests/support/scratch.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kFrameBytes = kWidth * 3 * kHeight;  // rows of 5760 bytes need no padding
// Files are started afresh every this many frames (1.6 GB), outside the timing, so that a long
// run does not fill /tmp.
constexpr int kFramesPerFile = 256;

// A scratch folder, removed with everything in it at exit.
const TempDir& Folder() {
    static const TempDir folder;
    return folder;
}

// A frame with the detail of a desktop, so that nothing is all zeros.
const std::vector<uint8_t>& Frame() {
    static const std::vector<uint8_t> frame = [] {
        std::vector<uint8_t> pixels(kFrameBytes);
        uint32_t state = 12345;
        for (uint8_t& byte : pixels) {
            state = state * 1103515245 + 12345;
            byte = static_cast<uint8_t>(state >> 16);
        }
        return pixels;
    }();
    return frame;
}

std::vector<uint8_t> FormatBlock() {
    std::vector<uint8_t> block(40, 0);
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put32(0, 40);
    put32(4, kWidth);
    put32(8, kHeight);
    block[12] = 1;
    block[14] = 24;
    put32(20, kFrameBytes);
    return block;
}

class AviRecording {
  public:
    explicit AviRecording(const std::string& path) : m_path(path) {
        AVISTREAMINFOA info{};
        info.fccType = streamtypeVIDEO;
        info.dwScale = 1;
        info.dwRate = 60;
        info.dwSuggestedBufferSize = kFrameBytes;
        info.rcFrame = {0, 0, kWidth, kHeight};
        if (AVIFileOpenA(&m_file, path.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK ||
            AVIFileCreateStreamA(m_file, &m_stream, &info) != AVIERR_OK) {
            throw std::runtime_error(AVIGetLastError());
        }
    }
    ~AviRecording() {
        Finish();
        ::unlink(m_path.c_str());
    }

    // Finishes the file, leaving it in place until the recording is destroyed.
    void Finish() {
        if (m_stream) AVIStreamRelease(m_stream);
        if (m_file) AVIFileRelease(m_file);
        m_stream = nullptr;
        m_file = nullptr;
    }

    bool Write(const std::vector<uint8_t>& block, const std::vector<uint8_t>& frame) {
        return WriteAt(m_frames, block, frame);
    }
    // Positions skipped before `position` become empty frames.
    bool WriteAt(int32_t position, const std::vector<uint8_t>& block,
                 const std::vector<uint8_t>& frame) {
        const bool ok = AVIStreamSetFormat(m_stream, position, block.data(),
                                           static_cast<int32_t>(block.size())) == AVIERR_OK &&
                        AVIStreamWrite(m_stream, position, 1, frame.data(), kFrameBytes,
                                       AVIIF_KEYFRAME, nullptr, nullptr) == AVIERR_OK;
        m_frames = position + 1;
        return ok;
    }
    int Frames() const { return m_frames; }

  private:
    std::string m_path;
    PAVIFILE m_file = nullptr;
    PAVISTREAM m_stream = nullptr;
    int m_frames = 0;
};

void ReportRates(benchmark::State& state) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["MB/s"] =
        benchmark::Counter(frames * kFrameBytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_AviStreamWrite(benchmark::State& state) {
    const std::vector<uint8_t>& frame = Frame();
    const std::vector<uint8_t> block = FormatBlock();
    auto recording = std::make_unique<AviRecording>(Folder().File("bench.avi"));
    for (auto _ : state) {
        if (recording->Frames() == kFramesPerFile) {
            state.PauseTiming();
            recording.reset();
            recording = std::make_unique<AviRecording>(Folder().File("bench.avi"));
            state.ResumeTiming();
        }
        if (!recording->Write(block, frame)) {
            state.SkipWithError(AVIGetLastError().c_str());
            break;
        }
    }
    recording.reset();  // after the timed loop: finishing the file is not part of a frame
    ReportRates(state);
}
BENCHMARK(BM_AviStreamWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor: the frame's bytes appended with write(), nothing else.
void BM_BareWrite(benchmark::State& state) {
    const std::vector<uint8_t>& frame = Frame();
    const std::string path = Folder().File("bare.raw");
    int fd = -1;
    int frames = kFramesPerFile;
    for (auto _ : state) {
        if (frames == kFramesPerFile) {
            state.PauseTiming();
            if (fd >= 0) ::close(fd);
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            frames = 0;
            state.ResumeTiming();
        }
        size_t done = 0;
        while (done < frame.size()) {
            const ssize_t written = ::write(fd, frame.data() + done, frame.size() - done);
            if (written > 0) {
                done += static_cast<size_t>(written);
            } else if (written < 0 && errno != EINTR) {
                state.SkipWithError("write failed");
                break;
            }
        }
        ++frames;
    }
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
    ReportRates(state);
}
BENCHMARK(BM_BareWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

// The frame after a stall of an hour at 60 frames per second, which brings 216 000 empty frames
// with it: their headers go out in a few large writes, not one each.
void BM_FrameAfterAnHourLongStall(benchmark::State& state) {
    constexpr int32_t kStalledPositions = 60 * 60 * 60;
    const std::vector<uint8_t>& frame = Frame();
    const std::vector<uint8_t> block = FormatBlock();
    for (auto _ : state) {
        state.PauseTiming();
        auto recording = std::make_unique<AviRecording>(Folder().File("stall.avi"));
        const bool started = recording->WriteAt(0, block, frame);
        state.ResumeTiming();
        if (!started || !recording->WriteAt(kStalledPositions + 1, block, frame)) {
            state.SkipWithError(AVIGetLastError().c_str());
            break;
        }
        state.PauseTiming();
        recording.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FrameAfterAnHourLongStall)->UseRealTime()->Unit(benchmark::kMillisecond);

// One real recording past 4 GiB, read back as a player would: ffprobe counts its frames through the
// indexes, and ffmpeg seeks to the last frame, which must carry its own number.
void BM_FilePast4GiB(benchmark::State& state) {
    constexpr int kFrames = 720;  // 4.48 GB
    std::vector<uint8_t> frame = Frame();
    const std::vector<uint8_t> block = FormatBlock();
    const std::string path = Folder().File("past4gib.avi");
    for (auto _ : state) {
        auto recording = std::make_unique<AviRecording>(path);
        for (int32_t i = 0; i < kFrames; ++i) {
            // The first bytes of the DIB are the start of its bottom row.
            std::memcpy(frame.data(), &i, sizeof i);
            if (!recording->Write(block, frame)) {
                state.SkipWithError(AVIGetLastError().c_str());
                break;
            }
        }
        recording->Finish();

        state.PauseTiming();
        state.counters["file_GB"] = std::filesystem::file_size(path) / 1e9;
        std::map<std::string, std::string> probe =
            ProbeFields(path, "stream=nb_frames,nb_read_packets", ProbeCount::kPackets);
        const int headerFrames = std::atoi(probe["nb_frames"].c_str());
        const int readPackets = std::atoi(probe["nb_read_packets"].c_str());
        state.counters["frames_in_header"] = headerFrames;
        state.counters["frames_read"] = readPackets;
        char seek[32];
        std::snprintf(seek, sizeof seek, "%.4f", (kFrames - 1) / 60.0 - 0.001);
        const std::vector<uint8_t> last =
            DecodeFrames(path, "bgr24", std::string("-ss ") + seek, "-frames:v 1")
                .value_or(std::vector<uint8_t>());
        // ffmpeg turns the rows top-down, so the DIB's first row is its last.
        const size_t lastRow = size_t{kWidth} * 3 * (kHeight - 1);
        int32_t number = -1;
        if (last.size() == size_t{kFrameBytes}) std::memcpy(&number, last.data() + lastRow, 4);
        state.counters["last_frame_number"] = number;
        if (readPackets != kFrames || number != kFrames - 1)
            state.SkipWithError("the file past 4 GiB did not read back whole");
        recording.reset();  // removes the file
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FilePast4GiB)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
