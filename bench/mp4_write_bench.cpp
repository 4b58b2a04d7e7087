// The MP4 writer on 1920×1080 screen-like frames at CRF 23: CPU per frame (all of the process's
// threads, x264's included) and bytes per second of video, beside the same raw frames piped into
// `ffmpeg -c:v libx264 -preset ultrafast` in the same run, with the quality each keeps and what
// WriteFrame costs the tick that calls it. Needs no X server; needs ffmpeg for the comparison.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "recording/mp4_writer.h"
#include "tests/support/media_probe.h"
#include "tests/support/scratch.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr size_t kFrameBytes = size_t{4} * kWidth * kHeight;
constexpr int kCrf = 23;
// Ten seconds of recording at 30 frames a second, five at 60; the pictures repeat every kDistinct
// frames.
constexpr int kFrames = 300;
constexpr int kDistinct = 16;
// Frames decoded back from each file for the quality figure.
constexpr int kCompared = 30;

const TempDir& Folder() {
    static const TempDir folder;
    return folder;
}

// A desktop: a page of text-like strokes in two windows with title bars, a line being typed that
// grows by a glyph a frame, and a picture-sized block of gradient that moves 12 pixels a frame.
const std::vector<std::vector<uint8_t>>& Frames() {
    static const std::vector<std::vector<uint8_t>> frames = [] {
        std::vector<uint8_t> page(kFrameBytes);
        auto put = [&](std::vector<uint8_t>& to, int x, int y, uint8_t b, uint8_t g, uint8_t r) {
            uint8_t* p = &to[(size_t{4} * kWidth * y) + 4 * x];
            p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
        };
        auto ink = [](int x, int y) {
            const int cellX = x / 9, cellY = y / 18, dotX = x % 9, dotY = y % 18;
            const uint32_t glyph = (static_cast<uint32_t>(cellX) * 2654435761u) ^
                                   (static_cast<uint32_t>(cellY) * 40503u);
            return dotX < 7 && dotY < 12 && (cellX * 7 + cellY) % 11 != 0 &&
                   ((glyph >> ((dotX * 12 + dotY) % 29)) & 1) != 0;
        };
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool secondWindow = x >= 1100;
                const int top = secondWindow ? 120 : 40;
                if (y < top) {
                    put(page, x, y, 0x50, 0x40, 0x30);  // the desktop
                } else if (y < top + 30) {
                    put(page, x, y, secondWindow ? 0x90 : 0xC0, 0x70, 0x30);  // a title bar
                } else if (ink(x, y)) {
                    put(page, x, y, 0x25, 0x25, 0x25);
                } else {
                    put(page, x, y, 0xFF, 0xFF, 0xFF);
                }
            }
        }
        std::vector<std::vector<uint8_t>> made;
        for (int i = 0; i < kDistinct; ++i) {
            std::vector<uint8_t> frame = page;
            // The line being typed: blank page past the glyphs typed so far.
            for (int y = 600; y < 618; ++y)
                for (int x = 100 + 9 * (20 + i); x < 1000; ++x) put(frame, x, y, 0xFF, 0xFF, 0xFF);
            const int left = 1200 + 12 * i;
            for (int y = 400; y < 700; ++y)
                for (int x = left; x < left + 400; ++x)
                    put(frame, x, y, static_cast<uint8_t>(x - left), static_cast<uint8_t>(y - 400),
                        static_cast<uint8_t>(0x80 + (x + y) % 64));
            made.push_back(std::move(frame));
        }
        return made;
    }();
    return frames;
}

double CpuMs(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

// The mean PSNR of the file's first frames against the pictures at their positions.
double MeanPsnr(const std::string& path, const std::vector<int64_t>& positions) {
    const auto decoded = DecodeFrames(
        path, "bgr0", "", "-fps_mode passthrough -frames:v " + std::to_string(kCompared));
    if (!decoded || decoded->size() < kFrameBytes || positions.empty()) return 0;
    const size_t count = std::min(decoded->size() / kFrameBytes, positions.size());
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += PsnrBgrx(decoded->data() + kFrameBytes * i, Frames()[positions[i] % kDistinct].data(),
                    size_t{kWidth} * kHeight);
    return sum / count;
}

struct Figures {
    double cpuMs = 0;
    int frames = 0;
    double bytesPerSecond = 0;
    double psnr = 0;
    double longestCallMs = 0, meanCallMs = 0;
};

// A recording through the writer, one frame every periodMs as the recorder's timer gives them.
Figures RecordOurs(uint32_t periodMs, std::string* error) {
    const std::string path = Folder().File("ours.mp4");
    std::filesystem::remove(path);
    Figures figures;
    const double cpuBefore = CpuMs(RUSAGE_SELF);
    auto writer = mp4::Mp4Writer::Open(path, kWidth, kHeight, periodMs, kCrf, error);
    if (!writer) return figures;
    const auto start = std::chrono::steady_clock::now();
    double callsMs = 0;
    for (int i = 0; i < kFrames; ++i) {
        const auto before = std::chrono::steady_clock::now();
        if (!writer->WriteFrame(i, Frames()[i % kDistinct].data(), 4 * kWidth)) {
            *error = writer->LastError();
            return figures;
        }
        const double callMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                .count();
        callsMs += callMs;
        figures.longestCallMs = std::max(figures.longestCallMs, callMs);
        std::this_thread::sleep_until(start + (i + 1) * std::chrono::milliseconds(periodMs));
    }
    if (!writer->Finish()) {
        *error = writer->LastError();
        return figures;
    }
    figures.cpuMs = CpuMs(RUSAGE_SELF) - cpuBefore;
    figures.meanCallMs = callsMs / kFrames;
    std::vector<int64_t> positions;
    for (int64_t time : PacketTimes(path).value_or(std::vector<int64_t>{}))
        positions.push_back(time / periodMs);
    figures.frames = static_cast<int>(positions.size());
    figures.bytesPerSecond =
        std::filesystem::file_size(path) / (kFrames * static_cast<double>(periodMs) / 1000);
    figures.psnr = MeanPsnr(path, positions);
    return figures;
}

// The same frames piped into ffmpeg as fast as it takes them; its CPU is the child's. Left to
// itself ffmpeg turns bgr0 into yuv444p for libx264 (High 4:4:4 Predictive, which many players and
// hardware decoders refuse); `yuv420` asks for the writer's format, the like-for-like comparison.
Figures RecordFfmpeg(uint32_t periodMs, bool yuv420, std::string* error) {
    const std::string path = Folder().File("ffmpeg.mp4");
    std::filesystem::remove(path);
    Figures figures;
    int input[2];
    if (::pipe(input) != 0) return figures;
    const double cpuBefore = CpuMs(RUSAGE_CHILDREN);
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string rate = "1000/" + std::to_string(periodMs);
    const std::string crf = std::to_string(kCrf);
    std::vector<std::string> words{"ffmpeg",   "-nostdin", "-v",        "error", "-f",
                                   "rawvideo", "-pix_fmt", "bgr0",      "-s",    size,
                                   "-r",       rate,       "-i",        "-",     "-c:v",
                                   "libx264",  "-preset",  "ultrafast", "-crf",  crf};
    if (yuv420) words.insert(words.end(), {"-pix_fmt", "yuv420p"});
    words.insert(words.end(), {"-f", "mp4", path});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
        ::execvp("ffmpeg", argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    // A broken pipe (ffmpeg gone) shows as a failed write, not as a signal.
    ::signal(SIGPIPE, SIG_IGN);
    bool sent = true;
    for (int i = 0; i < kFrames && sent; ++i) {
        const uint8_t* data = Frames()[i % kDistinct].data();
        for (size_t done = 0; done < kFrameBytes && sent;) {
            const ssize_t written = ::write(input[1], data + done, kFrameBytes - done);
            if (written > 0)
                done += static_cast<size_t>(written);
            else if (written < 0 && errno != EINTR)
                sent = false;
        }
    }
    ::close(input[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!sent || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "ffmpeg failed";
        return figures;
    }
    figures.cpuMs = CpuMs(RUSAGE_CHILDREN) - cpuBefore;
    figures.frames = static_cast<int>(PacketTimes(path).value_or(std::vector<int64_t>{}).size());
    figures.bytesPerSecond =
        std::filesystem::file_size(path) / (kFrames * static_cast<double>(periodMs) / 1000);
    std::vector<int64_t> positions;
    for (int i = 0; i < kCompared; ++i) positions.push_back(i);
    figures.psnr = MeanPsnr(path, positions);
    return figures;
}

void BM_Mp4RecordingVsFfmpeg(benchmark::State& state) {
    Frames();
    for (auto _ : state) {
        std::string error;
        const auto periodMs = static_cast<uint32_t>(state.range(0));
        const Figures ours = RecordOurs(periodMs, &error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        const Figures ffmpeg = RecordFfmpeg(periodMs, true, &error);
        const Figures ffmpeg444 = error.empty() ? RecordFfmpeg(periodMs, false, &error) : Figures{};
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.counters["frames_kept"] = ours.frames;
        state.counters["cpu_ms_per_frame"] = ours.cpuMs / ours.frames;
        state.counters["ffmpeg_cpu_ms_per_frame"] = ffmpeg.cpuMs / ffmpeg.frames;
        state.counters["cpu_ratio"] = (ours.cpuMs / ours.frames) / (ffmpeg.cpuMs / ffmpeg.frames);
        state.counters["kB_per_s"] = ours.bytesPerSecond / 1e3;
        state.counters["ffmpeg_kB_per_s"] = ffmpeg.bytesPerSecond / 1e3;
        state.counters["size_ratio"] = ours.bytesPerSecond / ffmpeg.bytesPerSecond;
        state.counters["psnr_dB"] = ours.psnr;
        state.counters["ffmpeg_psnr_dB"] = ffmpeg.psnr;
        state.counters["ffmpeg444_cpu_ms_per_frame"] = ffmpeg444.cpuMs / ffmpeg444.frames;
        state.counters["ffmpeg444_kB_per_s"] = ffmpeg444.bytesPerSecond / 1e3;
        state.counters["ffmpeg444_psnr_dB"] = ffmpeg444.psnr;
        state.counters["call_ms_mean"] = ours.meanCallMs;
        state.counters["call_ms_max"] = ours.longestCallMs;
    }
}
// The program's 30 and 60 frames a second (RecStep 33 and 16).
BENCHMARK(BM_Mp4RecordingVsFfmpeg)->Arg(33)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
