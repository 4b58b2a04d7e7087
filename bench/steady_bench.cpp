// Whether memory and X resources stay flat: 500 desktop shots in a row, and a 1000-frame
// recording long enough to go on past the first 1 GiB segment. Each reports resident memory and
// the X server's count of this client's resources early on and at the end; flat means the two
// readings agree.
#include <benchmark/benchmark.h>
#include <xcb/res.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "bench/bench_support.h"
#include "platform/x11/xcb.h"
#include "shell/UFrmMain.h"

namespace {

// Everything the server holds for this client (windows, pixmaps, GCs, SHM segments, ...).
double XResources() {
    xcb_connection_t* c = XConnection();
    auto reply = XcbGet(xcb_res_query_client_resources_reply,
                        xcb_res_query_client_resources(c, xcb_get_setup(c)->resource_id_base));
    if (!reply) return -1;
    double total = 0;
    for (auto it = xcb_res_query_client_resources_types_iterator(reply.get()); it.rem;
         xcb_res_type_next(&it))
        total += it.data->count;
    return total;
}

void BM_ManyShots(benchmark::State& state) {
    constexpr int kShots = 500;
    for (auto _ : state) {
        TFrmMain form;
        form.AutoPathName = ScratchFolder();
        for (int shot = 1; shot <= kShots; ++shot) {
            form.MnuStartClick(nullptr);
            QApplication::processEvents();
            if (shot % 50 == 0) EmptyScratchFolder();
            if (shot == 10) {
                state.counters["rss_after_10_MiB"] = RssMiB();
                state.counters["xres_after_10"] = XResources();
            }
        }
        state.counters["rss_after_500_MiB"] = RssMiB();
        state.counters["xres_after_500"] = XResources();
        EmptyScratchFolder();
    }
}

void BM_LongRecording(benchmark::State& state) {
    constexpr int kFrames = 1000;
    for (auto _ : state) {
        TFrmMain form;
        form.AutoPathName = ScratchFolder();
        form.RecStep = 33;
        form.BitCount = 24;
        form.CaptureMode = 2;
        form.TargetWnd = GetDesktopWindow();
        form.StartX = 0, form.StartY = 0, form.EndX = 800, form.EndY = 600;
        state.counters["xres_before"] = XResources();
        form.MNuRecodeClick(nullptr);
        // The ticks are run here one after the other rather than waited for.
        form.TimerRec->SetEnabled(false);
        for (int frame = 1; frame <= kFrames; ++frame) {
            form.TimerRecTimer();
            QApplication::processEvents();
            if (frame == 10) {
                state.counters["rss_after_10_MiB"] = RssMiB();
                state.counters["xres_after_10"] = XResources();
            }
        }
        state.counters["frames"] = form.Recorder.FrameIndex;
        state.counters["rss_after_1000_MiB"] = RssMiB();
        state.counters["xres_after_1000"] = XResources();
        form.MnuStopRecClick(nullptr);
        QApplication::processEvents();
        state.counters["xres_after_stop"] = XResources();
        EmptyScratchFolder();
    }
}

}  // namespace

BENCHMARK(BM_ManyShots)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LongRecording)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    return RunProgramBenchmarks(argc, argv);
}
