// Recording: the cost of one 1920×1080×24 frame, and 20-second recordings as the program makes
// them (timer, grab, DIB, write, notice), beside ffmpeg's x11grab writing raw bgr24 AVI of the
// same rectangle on the same display in the same run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "shell/UFrmMain.h"

namespace {

struct Cpu {
    double user = 0, system = 0;
    double Total() const { return user + system; }
    Cpu operator-(const Cpu& o) const { return {user - o.user, system - o.system}; }
};

Cpu CpuMs(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return {usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3,
            usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3};
}

// Another program keeping one core busy for as long as the object lives, as a build or a browser
// would while the user records: a child process that only computes.
class BusyCore {
  public:
    BusyCore() : pid_(fork()) {
        if (pid_ == 0) {
            volatile uint64_t sum = 0;
            for (uint64_t i = 0;; ++i) sum = sum + i * i;
        }
    }
    ~BusyCore() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

  private:
    pid_t pid_;
};

// One frame: grab, DIB conversion and write, as each tick does it.
void BM_RecordFrame(benchmark::State& state) {
    CAvi recorder;
    std::string path = ScratchFolder() + "/frame.avi";
    recorder.OpenAvi(path, 24, TRect{0, 0, 1920, 1080}, 33);
    for (auto _ : state)
        if (!recorder.AddFrame()) state.SkipWithError(recorder.LastError().c_str());
    recorder.CloseAvi();
    EmptyScratchFolder();
}

struct RecordingFigures {
    Cpu cpu;
    int frames = 0;
    // Frames actually grabbed, and the positions the file holds (gaps included): the file plays
    // positions × step, which should match the wall time from the first frame to the stop.
    int realFrames = 0;
    double fileSeconds = 0, wallSeconds = 0;
    double tickSharePct = 0, rssStart = 0, rssAfterFirst = 0, rssPeak = 0;
    // The longest a tick took, and the longest time from one tick's start to the next one's.
    double longestTickMs = 0, longestGapMs = 0;
    // Ticks that came more than half a period after their time: each one loses a real frame.
    int lateTicks = 0;
    // How long the record and stop commands took.
    double startMs = 0, stopMs = 0;
    double fileBytes = 0;
};

// The bytes of the files in the scratch folder: the recording, once the shot is not there.
double ScratchBytes(const char* extension) {
    double bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder()))
        if (entry.path().extension() == extension) bytes += entry.file_size();
    return bytes;
}

// A recording of `seconds` at one frame every `step` ms of the rectangle w × h, through the main
// window's own commands and timer.
RecordingFigures RecordOurs(int step, int width, int height, int seconds, int format = 0) {
    TFrmMain form;
    form.AutoPathName = ScratchFolder();
    form.RecStep = step;
    form.RecFormat = format;
    form.BitCount = 24;
    form.CaptureMode = 2;
    form.TargetWnd = GetDesktopWindow();
    form.StartX = 0, form.StartY = 0, form.EndX = width, form.EndY = height;
    RecordingFigures figures;
    int ticks = 0;
    QElapsedTimer tickClock;
    tickClock.start();
    qint64 lastStart = -1, firstFrame = -1;
    form.TimerRec->OnTimer = [&] {
        const qint64 start = tickClock.nsecsElapsed();
        const int32_t before = form.Recorder.FrameIndex;
        form.TimerRecTimer();
        ++ticks;
        if (form.Recorder.FrameIndex != before) {
            ++figures.realFrames;
            if (firstFrame < 0) firstFrame = start;
        }
        const qint64 end = tickClock.nsecsElapsed();
        if (lastStart >= 0 && (start - lastStart) / 1e6 > 1.5 * step) ++figures.lateTicks;
        figures.longestTickMs = std::max(figures.longestTickMs, (end - start) / 1e6);
        if (lastStart >= 0)
            figures.longestGapMs = std::max(figures.longestGapMs, (start - lastStart) / 1e6);
        lastStart = start;
    };
    figures.rssStart = RssMiB();
    Cpu cpuBefore = CpuMs(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    form.MNuRecodeClick(nullptr);
    // Ticks are counted against the time the timer ran, from the record command's end to the stop
    // command's start.
    const qint64 running = clock.nsecsElapsed();
    figures.startMs = running / 1e6;
    QTimer sampler;
    sampler.callOnTimeout([&] {
        double rss = RssMiB();
        figures.rssPeak = std::max(figures.rssPeak, rss);
        if (figures.rssAfterFirst == 0) figures.rssAfterFirst = rss;
    });
    sampler.start(1000);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 stopping = clock.nsecsElapsed();
    const qint64 stoppingTick = tickClock.nsecsElapsed();
    figures.fileSeconds = form.Recorder.FrameIndex * (step / 1000.0);
    figures.wallSeconds = firstFrame < 0 ? 0 : (stoppingTick - firstFrame) / 1e9;
    form.MnuStopRecClick(nullptr);
    figures.stopMs = (clock.nsecsElapsed() - stopping) / 1e6;
    figures.cpu = CpuMs(RUSAGE_SELF) - cpuBefore;
    figures.frames = form.Recorder.FrameIndex ? form.Recorder.FrameIndex : ticks;
    figures.tickSharePct = 100.0 * ticks / ((stopping - running) / 1e6 / step);
    figures.fileBytes = ScratchBytes(format == 2 ? ".mp4" : ".avi");
    EmptyScratchFolder();
    return figures;
}

// The frames ffmpeg took from the screen, from the last report of its -progress file: those it
// wrote, less the repeats it added, plus those it left out; 0 when the file says nothing.
int GrabbedByFfmpeg(const std::string& progressFile) {
    std::ifstream in(progressFile);
    std::string line;
    long written = 0, duplicated = 0, dropped = 0;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const long value = std::atol(line.c_str() + equals + 1);
        if (key == "frame") written = value;
        if (key == "dup_frames") duplicated = value;
        if (key == "drop_frames") dropped = value;
    }
    return static_cast<int>(std::max(0L, written - duplicated + dropped));
}

// ffmpeg on the same rectangle and display, at the same rate: raw bgr24 into AVI, or the codec
// and options given (H.264 into MP4, Motion-JPEG into AVI).
RecordingFigures RecordFfmpeg(int step, int width, int height, int seconds,
                              const std::vector<std::string>& codec = {"-c:v", "rawvideo",
                                                                       "-pix_fmt", "bgr24"},
                              const char* extension = ".avi") {
    Cpu before = CpuMs(RUSAGE_CHILDREN);
    std::string out = ScratchFolder() + "/ffmpeg" + extension;
    std::string rate = std::to_string(1000.0 / step);
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string duration = std::to_string(seconds);
    std::vector<const char*> args = {"ffmpeg",      "-v",
                                     "error",       "-y",
                                     "-f",          "x11grab",
                                     "-framerate",  rate.c_str(),
                                     "-video_size", size.c_str(),
                                     "-i",          getenv("DISPLAY"),
                                     "-t",          duration.c_str()};
    // ffmpeg's own count of what it grabbed: under load it repeats or leaves out frames to keep
    // its constant rate, and its CPU is counted per frame it really grabbed, as ours is.
    const std::string progress = ScratchFolder() + "/ffmpeg-progress.txt";
    args.push_back("-progress");
    args.push_back(progress.c_str());
    for (const std::string& word : codec) args.push_back(word.c_str());
    args.push_back(out.c_str());
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execvp("ffmpeg", const_cast<char* const*>(args.data()));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RecordingFigures figures;
    figures.cpu = CpuMs(RUSAGE_CHILDREN) - before;
    figures.frames = static_cast<int>(seconds * 1000.0 / step);
    figures.realFrames = GrabbedByFfmpeg(progress);
    figures.fileBytes = ScratchBytes(extension);
    EmptyScratchFolder();
    return figures;
}

// Both recorders, one after the other, the order swapped every iteration: the one that runs
// second gets the page-cache pages the first one's file just gave back, which on a virtual
// machine can be much cheaper to write than pages the guest has not touched for a while.
void BM_Recording(benchmark::State& state) {
    const int step = state.range(0), width = state.range(1), height = state.range(2);
    const bool loaded = state.range(3) != 0;
    const int seconds = 20;
    static int round = 0;
    // The first recording of a run would otherwise take the pages that have been free longest.
    static bool warmedUp = false;
    if (!warmedUp) {
        warmedUp = true;
        RecordFfmpeg(step, width, height, seconds);
    }
    for (auto _ : state) {
        RecordingFigures ours, ffmpeg;
        // Both recorders share the machine with the same busy program, started afresh for each.
        std::optional<BusyCore> load;
        if (loaded) load.emplace();
        if (round++ % 2 == 0) {
            ours = RecordOurs(step, width, height, seconds);
            ffmpeg = RecordFfmpeg(step, width, height, seconds);
        } else {
            ffmpeg = RecordFfmpeg(step, width, height, seconds);
            ours = RecordOurs(step, width, height, seconds);
        }
        // CPU is counted per frame grabbed; the shares against the positions the file holds.
        const int frames = std::max(1, ours.frames);
        const int grabbed = std::max(1, ours.realFrames);
        state.counters["tick_share_pct"] = ours.tickSharePct;
        state.counters["real_frame_share_pct"] = 100.0 * ours.realFrames / frames;
        state.counters["file_s"] = ours.fileSeconds;
        state.counters["wall_s"] = ours.wallSeconds;
        state.counters["duration_error_pct"] =
            ours.wallSeconds > 0 ? 100.0 * (ours.fileSeconds - ours.wallSeconds) / ours.wallSeconds
                                 : 0;
        state.counters["frames"] = ours.frames;
        state.counters["longest_tick_ms"] = ours.longestTickMs;
        state.counters["longest_gap_ms"] = ours.longestGapMs;
        state.counters["late_ticks"] = ours.lateTicks;
        state.counters["record_command_ms"] = ours.startMs;
        state.counters["stop_command_ms"] = ours.stopMs;
        state.counters["cpu_ms_per_frame"] = ours.cpu.Total() / grabbed;
        state.counters["user_ms_per_frame"] = ours.cpu.user / grabbed;
        state.counters["sys_ms_per_frame"] = ours.cpu.system / grabbed;
        state.counters["rss_start_MiB"] = ours.rssStart;
        state.counters["rss_1s_MiB"] = ours.rssAfterFirst;
        state.counters["rss_peak_MiB"] = ours.rssPeak;
        const int ffmpegGrabbed = ffmpeg.realFrames > 0 ? ffmpeg.realFrames : ffmpeg.frames;
        state.counters["ffmpeg_cpu_ms_per_frame"] = ffmpeg.cpu.Total() / ffmpegGrabbed;
        state.counters["ffmpeg_user_ms_per_frame"] = ffmpeg.cpu.user / ffmpegGrabbed;
        state.counters["ffmpeg_sys_ms_per_frame"] = ffmpeg.cpu.system / ffmpegGrabbed;
        state.counters["ffmpeg_real_frame_share_pct"] = 100.0 * ffmpegGrabbed / ffmpeg.frames;
    }
}

// A compressed recording (1 Motion-JPEG AVI, 2 H.264 MP4) beside ffmpeg's x11grab encoding the same
// rectangle the way a user would ask it to (libx264 ultrafast at its default CRF 23, the quality
// ours defaults to; mjpeg at -q:v 3): CPU
// per frame and the bytes each file takes, against those the uncompressed frames would take.
void BM_CompressedRecording(benchmark::State& state) {
    const int format = state.range(0), step = state.range(1), width = state.range(2),
              height = state.range(3);
    const int seconds = state.range(4);
    const std::vector<std::string> codec =
        format == 2 ? std::vector<std::string>{"-c:v",      "libx264",  "-preset",
                                               "ultrafast", "-pix_fmt", "yuv420p"}
                    : std::vector<std::string>{"-c:v", "mjpeg", "-q:v", "3"};
    const char* extension = format == 2 ? ".mp4" : ".avi";
    for (auto _ : state) {
        const RecordingFigures ours = RecordOurs(step, width, height, seconds, format);
        const RecordingFigures ffmpeg =
            RecordFfmpeg(step, width, height, seconds, codec, extension);
        const int grabbed = std::max(1, ours.realFrames);
        state.counters["real_frame_share_pct"] = 100.0 * ours.realFrames / std::max(1, ours.frames);
        state.counters["duration_error_pct"] =
            ours.wallSeconds > 0 ? 100.0 * (ours.fileSeconds - ours.wallSeconds) / ours.wallSeconds
                                 : 0;
        state.counters["cpu_ms_per_frame"] = ours.cpu.Total() / grabbed;
        state.counters["ffmpeg_cpu_ms_per_frame"] =
            ffmpeg.cpu.Total() / (ffmpeg.realFrames > 0 ? ffmpeg.realFrames : ffmpeg.frames);
        state.counters["MB_per_s"] = ours.fileBytes / 1e6 / seconds;
        state.counters["ffmpeg_MB_per_s"] = ffmpeg.fileBytes / 1e6 / seconds;
        // What the uncompressed AVI of the same frames takes, 24 bits a pixel: not recorded, as a
        // minute of it fills 11 GB of the disk.
        const double raw = double(ours.realFrames) * width * height * 3;
        state.counters["uncompressed_MB_per_s"] = raw / 1e6 / seconds;
        state.counters["uncompressed_over_ours"] = raw / std::max(1.0, ours.fileBytes);
        state.counters["rss_peak_MiB"] = ours.rssPeak;
    }
}

}  // namespace

BENCHMARK(BM_CompressedRecording)
    ->Args({2, 33, 1920, 1080, 20})
    ->Args({1, 33, 1920, 1080, 20})
    ->Args({2, 33, 1920, 1080, 60})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Recording)
    ->ArgNames({"step", "width", "height", "busy_core"})
    ->Args({33, 1920, 1080, 0})
    ->Args({16, 1920, 1080, 0})
    ->Args({16, 1920, 1080, 1})
    ->Args({16, 800, 600, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunProgramBenchmarks(argc, argv);
}
