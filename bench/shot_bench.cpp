// One 1920×1080 desktop shot through the program's save sequence, against the floor: the same
// pipeline (SHM grab, BMP write, BMP read, TurboJPEG at quality 90, JPEG write) in bare calls.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <QApplication>
#include <cstring>
#include <filesystem>

#include "bench/bench_support.h"
#include "platform/x11/xcb.h"
#include "shell/UFrmMain.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

void ReportPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = usage.ru_maxrss / 1024.0;
}

// The program's way: the grab into a bitmap, then the save sequence (name, BMP, JPEG copy).
void BM_DesktopShot(benchmark::State& state) {
    TFrmMain form;
    form.AutoPathName = ScratchFolder();
    for (auto _ : state) {
        ScopedDC dc = GetDC(GetDesktopWindow());
        TBitmap bitmap;
        TRect r = GetWindowRect(GetDesktopWindow());
        bitmap.SetWidth(r.Width());
        bitmap.SetHeight(r.Height());
        BitBlt(bitmap.Canvas(), 0, 0, bitmap.Width(), bitmap.Height(), dc.get(), 0, 0, SRCCOPY);
        form.SaveShot(bitmap);
        state.PauseTiming();
        EmptyScratchFolder();
        state.ResumeTiming();
    }
    ReportPeakMemory(state);
}

// The whole command as the user starts it, notice included.
void BM_DesktopCommand(benchmark::State& state) {
    TFrmMain form;
    form.AutoPathName = ScratchFolder();
    for (auto _ : state) {
        form.MnuStartClick(nullptr);
        state.PauseTiming();
        EmptyScratchFolder();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    ReportPeakMemory(state);
}

void WriteAll(const std::string& path, const void* data, size_t size, const void* head = nullptr,
              size_t headSize = 0) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (headSize) (void)!::write(fd, head, headSize);
    (void)!::write(fd, data, size);
    ::close(fd);
}

// The floor: the same steps in bare calls, with nothing of ours in between.
void BM_Floor(benchmark::State& state) {
    xcb_connection_t* c = XConnection();
    const size_t bytes = size_t(kWidth) * kHeight * 4;
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    auto* shm = static_cast<unsigned char*>(shmat(id, nullptr, 0));
    xcb_shm_seg_t seg = xcb_generate_id(c);
    xcb_request_check(c, xcb_shm_attach_checked(c, seg, id, 0));
    shmctl(id, IPC_RMID, nullptr);
    tjhandle tj = tjInitCompress();
    std::vector<unsigned char> file(54 + bytes);
    std::string bmp = ScratchFolder() + "/floor.bmp", jpg = bmp + ".jpg";
    unsigned char header[54] = {'B', 'M'};
    for (auto _ : state) {
        free(xcb_shm_get_image_reply(c,
                                     xcb_shm_get_image(c, XRoot(), 0, 0, kWidth, kHeight, ~0u,
                                                       XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                                     nullptr));
        WriteAll(bmp, shm, bytes, header, sizeof header);
        int fd = ::open(bmp.c_str(), O_RDONLY);
        (void)!::read(fd, file.data(), file.size());
        ::close(fd);
        unsigned char* jpeg = nullptr;
        unsigned long jpegSize = 0;
        tjCompress2(tj, file.data() + 54, kWidth, 0, kHeight, TJPF_BGRX, &jpeg, &jpegSize,
                    TJSAMP_420, 90, 0);
        WriteAll(jpg, jpeg, jpegSize);
        tjFree(jpeg);
        state.PauseTiming();
        EmptyScratchFolder();
        state.ResumeTiming();
    }
    tjDestroy(tj);
    xcb_shm_detach(c, seg);
    shmdt(shm);
    ReportPeakMemory(state);
}

}  // namespace

// The screen's size is asked of the server at each use, so that shots follow a screen that changes
// size; this is what that costs a shot (one round trip), to set against BM_DesktopShot.
void BM_RootSize(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RootSize());
}

BENCHMARK(BM_RootSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_DesktopShot)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Name("BM_Floor/again");
BENCHMARK(BM_DesktopCommand)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv) {
    return RunProgramBenchmarks(argc, argv, PaintBusyScreen);
}
