// The hot-window mode under a fast mouse: 1000 pointer moves a second for 5 s over a stack of
// windows, sent through XTest from a connection of their own as a mouse on another device would
// be. Reports how long after the last move the outline reaches the window the pointer ended on,
// and the share of the run the UI thread spent working.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <xcb/xtest.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "platform/x11/xcb.h"
#include "shell/UFrmMain.h"

using Clock = std::chrono::steady_clock;

namespace {

// The UI thread is idle only while its event loop waits in ppoll (Qt's Unix dispatcher waits
// there; XCB waits for a reply in poll, which counts as busy, as it keeps the thread from the next
// event). ppoll is wrapped here to add up that waiting.
std::atomic<int64_t> g_idleNs{0};
pthread_t g_uiThread;

}  // namespace

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    using Ppoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
    static const auto real = reinterpret_cast<Ppoll>(dlsym(RTLD_NEXT, "ppoll"));
    if (!pthread_equal(pthread_self(), g_uiThread)) return real(fds, count, timeout, mask);
    const auto start = Clock::now();
    const int result = real(fds, count, timeout, mask);
    g_idleNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return result;
}

namespace {

// Server-painted windows of the pointer's path, from a client of their own so the program sees
// ordinary windows of another program.
class WindowStack {
  public:
    WindowStack() : c_(xcb_connect(nullptr, nullptr)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        // Ten overlapping windows along a diagonal, and one apart where the pointer stops.
        for (int i = 0; i < 10; ++i) Add(screen, 100 + 120 * i, 100 + 60 * i, 400, 300, i);
        final_ = Add(screen, 1500, 200, 300, 300, 10);
        xcb_aux_sync();
    }
    ~WindowStack() { xcb_disconnect(c_); }
    xcb_connection_t* Connection() const { return c_; }
    xcb_window_t Final() const { return final_; }

  private:
    xcb_window_t Add(xcb_screen_t* screen, int x, int y, int w, int h, int shade) {
        xcb_window_t id = xcb_generate_id(c_);
        uint32_t values[] = {static_cast<uint32_t>(0x101010 * (shade + 2)) & 0xFFFFFF, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen->root, x, y, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, id);
        return id;
    }
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t final_ = 0;
};

// Moves the pointer once a millisecond for the given time, back and forth along the stack's
// diagonal, then once more onto the window apart; returns when that last move was sent.
Clock::time_point FastMouse(xcb_connection_t* c, xcb_window_t root, int seconds) {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const int moves = seconds * 1000;
    for (int i = 0; i < moves; ++i) {
        // 1.5 px a move: a window boundary every 80 moves or so.
        double along = std::fmod(i * 1.5, 2400.0);
        if (along > 1200) along = 2400 - along;
        int x = 150 + static_cast<int>(along), y = 150 + static_cast<int>(along / 2);
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, x, y, 0);
        xcb_flush(c);
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) next.tv_nsec -= 1000000000, ++next.tv_sec;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 1650, 350, 0);
    xcb_flush(c);
    return Clock::now();
}

void BM_HotWindowFastMouse(benchmark::State& state) {
    constexpr int kSeconds = 5;
    WindowStack stack;
    for (auto _ : state) {
        TFrmMain form;
        FrmMain = &form;
        HotWnd = 0;
        form.MNuHotSnapClick(nullptr);

        std::atomic<bool> sent{false};
        Clock::time_point lastMove;
        std::thread mouse([&] {
            lastMove = FastMouse(stack.Connection(), XRoot(), kSeconds);
            sent = true;
        });
        // The outline reaches the last window when the mode takes it as the hot window.
        QEventLoop loop;
        Clock::time_point outlined;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (sent && HotWnd == stack.Final()) {
                outlined = Clock::now();
                loop.quit();
            }
        });
        watch.start(1);
        QTimer::singleShot((kSeconds + 10) * 1000, &loop, &QEventLoop::quit);
        const auto start = Clock::now();
        const int64_t idleBefore = g_idleNs;
        loop.exec();
        const double idle = (g_idleNs - idleBefore) / 1e9;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        mouse.join();
        if (outlined == Clock::time_point()) {
            state.SkipWithError("the outline never reached the last window");
            break;
        }
        state.counters["last_move_to_outline_ms"] =
            std::chrono::duration<double, std::milli>(outlined - lastMove).count();
        state.counters["ui_busy_pct"] = 100.0 * (wall - idle) / wall;
        form.SetHookArmed(false);
        FrmMain = nullptr;
    }
}

}  // namespace

BENCHMARK(BM_HotWindowFastMouse)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    // The plain Unix dispatcher waits in ppoll, where the idle time is read; GLib's waits in
    // poll, as XCB's reply waits do.
    qputenv("QT_NO_GLIB", "1");
    g_uiThread = pthread_self();
    return RunProgramBenchmarks(argc, argv);
}
