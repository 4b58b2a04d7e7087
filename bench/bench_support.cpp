#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "platform/application.h"
#include "platform/sysutils.h"
#include "platform/x11/xcb.h"
#include "tests/support/scratch.h"

namespace {

std::unique_ptr<TempDir>& Scratch() {
    static std::unique_ptr<TempDir> folder;
    return folder;
}

}  // namespace

const std::string& ScratchFolder() {
    if (!Scratch()) Scratch() = std::make_unique<TempDir>();
    return Scratch()->Path();
}

void EmptyScratchFolder() {
    if (Scratch()) Scratch()->Empty();
}

void RemoveScratchFolder() {
    Scratch().reset();
}

double RssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void PaintBusyScreen() {
    static xcb_window_t window = 0;
    xcb_connection_t* c = XConnection();
    if (window) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    } else {
        const xcb_screen_t* screen = XScreen();
        const int width = screen->width_in_pixels, height = screen->height_in_pixels;
        // The picture is the window's background, so the server repaints it by itself wherever
        // a notice or another window uncovers it; drawn content would be lost there.
        xcb_pixmap_t picture = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, picture, XRoot(), width, height);
        xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, picture, 0, nullptr);
        constexpr int kBand = 40;
        std::mt19937 random(42);
        std::vector<uint32_t> rows(size_t(width) * kBand);
        for (int top = 0; top < height; top += kBand) {
            const int band = std::min(kBand, height - top);
            for (int y = 0; y < band; ++y)
                for (int x = 0; x < width; ++x) {
                    uint32_t noise = random() & 0x1F;
                    uint32_t r = (x * 255 / width + noise) & 0xFF,
                             g = ((top + y) * 255 / height) & 0xFF;
                    uint32_t b = ((x / 64 + (top + y) / 64) % 2) ? 200 : 40 + noise;
                    rows[y * width + x] = r << 16 | g << 8 | b;
                }
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, picture, gc, width, band, 0, top, 0,
                          screen->root_depth, size_t(width) * band * 4,
                          reinterpret_cast<const uint8_t*>(rows.data()));
        }
        xcb_free_gc(c, gc);
        window = xcb_generate_id(c);
        const uint32_t values[] = {picture, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, XRoot(), 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        // The window holds the picture from here on.
        xcb_free_pixmap(c, picture);
        xcb_map_window(c, window);
    }
    // A round trip, so the screen shows the picture before the caller goes on.
    XcbGet(xcb_get_input_focus_reply, xcb_get_input_focus(c));
}

int RunProgramBenchmarks(int argc, char** argv, void (*prepare)()) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    TApplication app(argc, argv);
    SetProgramFileForTesting(ScratchFolder() + "/tovrix");
    if (prepare) prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveScratchFolder();
    return 0;
}
