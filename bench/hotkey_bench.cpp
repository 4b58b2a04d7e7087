// Hot key to files: from an XTest Ctrl+F11 to the 1920×1080 BMP and its JPEG copy closed on disk,
// with the real program running on its own as a user runs it, against scrot's whole process
// (`scrot -q 90`) taking the same screen in the same run. Ours should take at most half of
// scrot's time, on a busy screen and on one like a photograph (whose JPEG takes longer).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/x11/keyboard.h"
#include "platform/x11/xcb.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr xcb_keysym_t kKeysymControlL = 0xFFE3;
constexpr xcb_keysym_t kKeysymF11 = 0xFFC8;

// Each iteration starts the program's shot and a scrot process; a fixed count keeps the program
// started once per run instead of once per round of Google Benchmark's iteration estimate.
constexpr int kShots = 60;
// After a shot the program shows its notice in the tray, and the desktop redraws what the notice
// covers. That work is left to finish before the next measurement, so neither side pays for it.
constexpr milliseconds kSettle{200};
constexpr milliseconds kShotTimeout{10000};

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double value : values) sum += value;
    return values.empty() ? 0 : sum / values.size();
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Tells when a shot's two files, the BMP and its JPEG copy, have been written and closed in a
// folder. Only closes after writing count.
class ShotWatch {
  public:
    explicit ShotWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE) < 0)
            throw std::runtime_error("cannot watch " + folder);
    }
    ~ShotWatch() { ::close(fd_); }
    ShotWatch(const ShotWatch&) = delete;
    ShotWatch& operator=(const ShotWatch&) = delete;

    // Forgets the files closed so far.
    void Drain() {
        while (ReadNames() > 0) {
        }
    }

    // Whether a BMP and its copy are closed before the timeout.
    bool WaitForShot(milliseconds timeout) {
        names_.clear();
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            ReadNames();
            for (const std::string& name : names_)
                if (EndsWith(name, ".bmp") && names_.count(name + ".jpg")) return true;
            if (!Poll(deadline)) return false;
        }
    }

    // Whether a whole period goes by without any file closed; a shot still under way ends one.
    bool QuietFor(milliseconds period) {
        Drain();
        return !Poll(Clock::now() + period);
    }

  private:
    // Collects the names of the files closed since the last read; returns the bytes read.
    ssize_t ReadNames() {
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len) names_.insert(event->name);
            at += sizeof(inotify_event) + event->len;
        }
        return n;
    }

    bool Poll(Clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd_, POLLIN, 0};
        return ::poll(&watched, 1, static_cast<int>(left.count())) > 0;
    }

    int fd_;
    std::set<std::string> names_;
};

// The real program, copied into a folder of its own, where its captures land by default.
class Program {
  public:
    explicit Program(const std::string& folder) {
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/tovrix";
        std::filesystem::copy_file(TOVRIX_PROGRAM, file,
                                   std::filesystem::copy_options::overwrite_existing);
        char* argv[] = {const_cast<char*>(file.c_str()), nullptr};
        if (posix_spawn(&pid_, file.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    }
    ~Program() {
        if (!Running()) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && Running(); ++i) std::this_thread::sleep_for(milliseconds(50));
        if (!Running()) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Running() {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = 0;
        return pid_ > 0;
    }

  private:
    pid_t pid_ = 0;
};

struct HotKey {
    xcb_keycode_t control, f11;
};

// Down and up again as a quick user's fingers go; the X server delivers the press to the
// program's grab on the root window whatever window has the focus.
void Press(const HotKey& key) {
    xcb_connection_t* c = XConnection();
    const std::pair<uint8_t, xcb_keycode_t> steps[] = {{XCB_KEY_PRESS, key.control},
                                                       {XCB_KEY_PRESS, key.f11},
                                                       {XCB_KEY_RELEASE, key.f11},
                                                       {XCB_KEY_RELEASE, key.control}};
    for (const auto& [type, keycode] : steps)
        xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

// The program answers the hot key once its window is created and its message loop runs; presses
// before that go nowhere. Any shots that queued up while it started are let finish.
bool WaitForHotKey(Program& program, ShotWatch& watch, const HotKey& key) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && program.Running()) {
        Press(key);
        if (!watch.WaitForShot(milliseconds(1000))) continue;
        while (!watch.QuietFor(milliseconds(1000))) {
        }
        return true;
    }
    return false;
}

void RemoveCaptures(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (EndsWith(name, ".bmp") || EndsWith(name, ".jpg")) std::filesystem::remove(entry);
    }
}

// scrot's whole process, from the spawn to its exit, in milliseconds; negative when it failed.
double RunScrot(const std::string& file) {
    std::string quality = "90";
    char* argv[] = {const_cast<char*>("scrot"), const_cast<char*>("-q"), quality.data(),
                    const_cast<char*>(file.c_str()), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "scrot", nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double ms = MsSince(start);
    const bool made =
        WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(file);
    std::filesystem::remove(file);
    return made ? ms : -1;
}

// The same screen for both sides: whatever the last shot left on it (the program's notice) is
// covered again once it has been drawn.
void Settle(void (*paintScreen)()) {
    std::this_thread::sleep_for(kSettle);
    paintScreen();
}

// Manual time is ours alone; scrot's times, taken between ours, go into the counters.
void BM_HotKeyToFiles(benchmark::State& state, void (*paintScreen)()) {
    paintScreen();
    const HotKey key{KeycodeOf(kKeysymControlL), KeycodeOf(kKeysymF11)};
    if (!key.control || !key.f11) {
        state.SkipWithError("the keyboard map has no Control_L or F11");
        return;
    }
    const std::string folder = ScratchFolder() + "/program";
    const std::string scrotFile = ScratchFolder() + "/scrot.jpg";
    Program program(folder);
    ShotWatch watch(folder);
    if (!WaitForHotKey(program, watch, key)) {
        state.SkipWithError("the program did not start or never answered Ctrl+F11");
        return;
    }
    // The program's first shot above loaded what it needs from disk; scrot gets the same start.
    if (RunScrot(scrotFile) < 0) {
        state.SkipWithError("scrot failed (is the scrot package installed?)");
        return;
    }

    std::vector<double> ours, scrot;
    for (auto _ : state) {
        RemoveCaptures(folder);
        Settle(paintScreen);
        watch.Drain();
        const auto start = Clock::now();
        Press(key);
        if (!watch.WaitForShot(kShotTimeout)) {
            state.SkipWithError("no shot within 10 s of the hot key");
            break;
        }
        ours.push_back(MsSince(start));
        state.SetIterationTime(ours.back() / 1000);

        Settle(paintScreen);
        scrot.push_back(RunScrot(scrotFile));
        if (scrot.back() < 0) {
            state.SkipWithError("scrot failed");
            break;
        }
    }
    RemoveCaptures(folder);
    // Medians, as a stray slow run on a busy machine would pull a mean either way.
    state.counters["ours_ms"] = Median(ours);
    state.counters["scrot_ms"] = Median(scrot);
    state.counters["ratio"] = Median(scrot) > 0 ? Median(ours) / Median(scrot) : 0;
    state.counters["ours_mean_ms"] = Mean(ours);
    state.counters["scrot_mean_ms"] = Mean(scrot);
}

}  // namespace

BENCHMARK_CAPTURE(BM_HotKeyToFiles, busy, PaintBusyScreen)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kShots);
BENCHMARK_CAPTURE(BM_HotKeyToFiles, photo, PaintPhotoScreen)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kShots);

int main(int argc, char** argv) {
    return RunProgramBenchmarks(argc, argv, PaintBusyScreen);
}
