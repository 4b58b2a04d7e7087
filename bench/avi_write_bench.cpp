// AVIStreamWrite of 1920×1080 24-bit frames against the floor: the same bytes through bare
// write() calls, in the same run and the same folder; and one real recording past 4 GiB, read back.
// Motion-JPEG: MjpegEncoder and the writer on screen-like frames, against ffmpeg's own MJPEG
// encoder on the same frames, with the CPU each takes per frame, the bytes per frame, and the
// PSNR of what ffmpeg decodes from each file against the source, so that the qualities compare.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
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
#include "recording/mjpeg_encoder.h"
#include "tests/support/command.h"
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

// Motion-JPEG. The frames are what the screen gives (B, G, R, X): a desktop gradient, windows of
// black text on white with coloured title bars, one of them moving, so that no two frames are
// alike. They repeat every kDistinctFrames.
constexpr int kDistinctFrames = 8;
constexpr int kScreenBytes = kWidth * kHeight * 4;
constexpr int kQuality = 90;  // the program's
constexpr int kFfmpegFrames = 120;

const std::vector<std::vector<uint8_t>>& ScreenFrames() {
    static const std::vector<std::vector<uint8_t>> frames = [] {
        std::vector<std::vector<uint8_t>> all;
        for (int index = 0; index < kDistinctFrames; ++index) {
            std::vector<uint8_t> pixels(kScreenBytes);
            struct Window {
                int x, y, w, h;
            };
            const Window windows[] = {{100, 80, 900, 700},
                                      {700 + 40 * index, 300 + 20 * index, 800, 500},
                                      {1300, 60, 560, 900}};
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    uint8_t* p = &pixels[(size_t{1} * y * kWidth + x) * 4];
                    p[0] = static_cast<uint8_t>(150 + 90 * x / kWidth);
                    p[1] = static_cast<uint8_t>(120 - 70 * y / kHeight);
                    p[2] = static_cast<uint8_t>(60);
                    p[3] = 0xFF;
                    for (const Window& w : windows) {
                        if (x < w.x || x >= w.x + w.w || y < w.y || y >= w.y + w.h) continue;
                        const int wx = x - w.x, wy = y - w.y;
                        uint8_t value = 245;
                        if (wy < 28) {
                            p[0] = 190, p[1] = 130, p[2] = 70;  // the title bar
                            continue;
                        }
                        // Lines of text 18 pixels apart, a blank one between paragraphs: words
                        // of 3 to 8 letters in cells of 7 × 12 pixels, each letter made of
                        // one-pixel strokes chosen by its place in the text.
                        const int line = (wy - 28) / 18, row = (wy - 28) % 18 - 3;
                        const int cell = (wx - 12) / 7, col = (wx - 12) % 7;
                        const int letter = cell + 11 * line + 5 * index;
                        const bool inWord = letter % 9 < 3 + letter / 9 % 6;
                        if (line % 6 != 5 && wx >= 12 && wx < w.w - 12 && row >= 0 && row < 12 &&
                            inWord) {
                            const int bits = (letter * 2654435761u) >> 24;
                            const bool stroke = (col == 1 && (bits & 1)) ||
                                                (col == 5 && (bits & 2)) ||
                                                (row == 0 && col < 6 && (bits & 4)) ||
                                                (row == 6 && col < 6 && (bits & 8)) ||
                                                (row == 11 && col < 6 && (bits & 16));
                            if (stroke) value = 20;
                        }
                        p[0] = p[1] = p[2] = value;
                    }
                }
            }
            all.push_back(std::move(pixels));
        }
        return all;
    }();
    return frames;
}

std::vector<uint8_t> MjpegFormatBlock() {
    std::vector<uint8_t> block = FormatBlock();
    for (int i = 0; i < 4; ++i) block[16 + i] = static_cast<uint8_t>("MJPG"[i]);
    return block;
}

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The PSNR over the first kDistinctFrames frames ffmpeg decodes from `path` against the sources.
double DecodedPsnr(const std::string& path) {
    const std::optional<std::vector<uint8_t>> decoded =
        DecodeFrames(path, "bgr0", "", "-frames:v " + std::to_string(kDistinctFrames));
    if (!decoded || decoded->size() != size_t{kScreenBytes} * kDistinctFrames) return 0;
    double squares = 0;
    size_t samples = 0;
    for (int f = 0; f < kDistinctFrames; ++f) {
        const uint8_t* source = ScreenFrames()[f].data();
        const uint8_t* got = decoded->data() + size_t{kScreenBytes} * f;
        for (size_t i = 0; i < size_t{kScreenBytes}; ++i) {
            if (i % 4 == 3) continue;
            const double d = double(source[i]) - got[i];
            squares += d * d;
            ++samples;
        }
    }
    return 10 * std::log10(255.0 * 255.0 * samples / squares);
}

void ReportPerFrame(benchmark::State& state, double frames, double cpu, double bytes) {
    state.counters["cpu_ms/frame"] = cpu * 1000 / frames;
    state.counters["KB/frame"] = bytes / frames / 1000;
}

// MjpegEncoder and AVIStreamWrite, one frame per iteration, as the recorder runs them, at the JPEG
// quality of the argument: the program's, and the ones around it, for the quality at which our
// pictures match ffmpeg's PSNR. The CPU includes the writer's flush thread.
void BM_MjpegEncodeAndWrite(benchmark::State& state) {
    const int quality = static_cast<int>(state.range(0));
    const auto& frames = ScreenFrames();
    const std::vector<uint8_t> block = MjpegFormatBlock();
    const std::string path = Folder().File("mjpeg.avi");
    MjpegEncoder encoder;
    std::string error;
    if (!encoder.Start(kWidth, kHeight, quality, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.fccHandler = 0x47504A4D;
    info.dwScale = 1;
    info.dwRate = 60;
    info.rcFrame = {0, 0, kWidth, kHeight};
    if (AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK ||
        AVIFileCreateStreamA(file, &stream, &info) != AVIERR_OK ||
        AVIStreamSetFormat(stream, 0, block.data(), static_cast<int32_t>(block.size())) !=
            AVIERR_OK) {
        state.SkipWithError(AVIGetLastError().c_str());
        return;
    }
    int32_t position = 0;
    double bytes = 0;
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        const std::vector<uint8_t>& frame = frames[position % kDistinctFrames];
        if (!encoder.Encode(frame.data(), ptrdiff_t{4} * kWidth, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        if (AVIStreamWrite(stream, position, 1, encoder.Data(),
                           static_cast<int32_t>(encoder.Size()), AVIIF_KEYFRAME, nullptr,
                           nullptr) != AVIERR_OK) {
            state.SkipWithError(AVIGetLastError().c_str());
            break;
        }
        bytes += static_cast<double>(encoder.Size());
        ++position;
    }
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    AVIStreamRelease(stream);
    AVIFileRelease(file);
    ReportPerFrame(state, position, cpu, bytes);
    state.counters["PSNR_dB"] = position >= kDistinctFrames ? DecodedPsnr(path) : 0;
    ::unlink(path.c_str());
}
BENCHMARK(BM_MjpegEncodeAndWrite)
    ->DenseRange(kQuality - 2, kQuality + 3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ffmpeg's MJPEG encoder on the same frames, fed through a pipe as raw bgr0, writing an AVI; its
// CPU is the child's, from getrusage once it has exited.
void BM_FfmpegMjpeg(benchmark::State& state) {
    const auto& frames = ScreenFrames();
    const std::string path = Folder().File("ffmpeg.avi");
    for (auto _ : state) {
        ::unlink(path.c_str());
        const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
        const std::string command =
            "ffmpeg -v error -f rawvideo -pix_fmt bgr0 -s 1920x1080 -r 60 -i - -c:v mjpeg "
            "-q:v 3 -f avi " +
            ShellQuote(path);
        FILE* pipe = ::popen(command.c_str(), "w");
        if (pipe == nullptr) {
            state.SkipWithError("ffmpeg did not start");
            break;
        }
        bool fed = true;
        for (int i = 0; i < kFfmpegFrames && fed; ++i) {
            const std::vector<uint8_t>& frame = frames[i % kDistinctFrames];
            fed = std::fwrite(frame.data(), 1, frame.size(), pipe) == frame.size();
        }
        const int status = ::pclose(pipe);
        const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
        if (!fed || status != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.PauseTiming();
        // The file's bytes, header and index included, as for the writer's frames they are not;
        // both are a few hundred bytes a frame at most.
        ReportPerFrame(state, kFfmpegFrames, cpu,
                       static_cast<double>(std::filesystem::file_size(path)));
        state.counters["PSNR_dB"] = DecodedPsnr(path);
        state.ResumeTiming();
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_FfmpegMjpeg)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
