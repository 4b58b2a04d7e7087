#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <utility>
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

namespace {

// Covers the screen with a window whose background is the picture `paint` makes, row band by row
// band, as 0x00RRGGBB pixels; later calls raise the same window over windows mapped since. The
// picture is the window's background, so the server repaints it by itself wherever a notice or
// another window uncovers it; drawn content would be lost there.
using PaintBand = void (*)(int width, int height, int top, int band, uint32_t* rows);
void ShowScreenPicture(xcb_window_t& window, PaintBand paint) {
    xcb_connection_t* c = XConnection();
    if (window) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    } else {
        const xcb_screen_t* screen = XScreen();
        const int width = screen->width_in_pixels, height = screen->height_in_pixels;
        xcb_pixmap_t picture = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, picture, XRoot(), width, height);
        xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, picture, 0, nullptr);
        constexpr int kBand = 40;
        std::vector<uint32_t> rows(size_t(width) * kBand);
        for (int top = 0; top < height; top += kBand) {
            const int band = std::min(kBand, height - top);
            paint(width, height, top, band, rows.data());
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

void PaintBusyBand(int width, int height, int top, int band, uint32_t* rows) {
    // One generator for the whole picture, drawn band after band from the top.
    static std::mt19937 random(42);
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t noise = random() & 0x1F;
            uint32_t r = (x * 255 / width + noise) & 0xFF, g = ((top + y) * 255 / height) & 0xFF;
            uint32_t b = ((x / 64 + (top + y) / 64) % 2) ? 200 : 40 + noise;
            rows[y * width + x] = r << 16 | g << 8 | b;
        }
}

// A plasma fractal by midpoint displacement (diamond-square) on a square of 2^n + 1 points that
// covers the screen: smooth over large areas with detail down to the pixel, as a photograph of
// clouds or terrain has. Values lie in [0, 1]; the same seed gives the same field.
class Plasma {
  public:
    Plasma(int cover, uint32_t seed) {
        while (size_ - 1 < cover) size_ = (size_ - 1) * 2 + 1;
        values_.assign(size_t(size_) * size_, 0.5f);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> offset(-1.0f, 1.0f);
        for (int corner : {0, size_ - 1})
            for (int other : {0, size_ - 1}) At(corner, other) = 0.5f + 0.4f * offset(random);
        // Each halving of the step shrinks the displacement by less than half, which keeps
        // texture at every scale down to the pixel, as foliage, rock or water show it.
        float amplitude = 0.45f;
        for (int step = size_ - 1; step > 1; step /= 2, amplitude *= 0.68f) {
            const int half = step / 2;
            for (int y = half; y < size_; y += step)
                for (int x = half; x < size_; x += step)
                    At(x, y) = (At(x - half, y - half) + At(x + half, y - half) +
                                At(x - half, y + half) + At(x + half, y + half)) /
                                   4 +
                               amplitude * offset(random);
            for (int y = 0; y < size_; y += half)
                for (int x = (y / half) % 2 ? 0 : half; x < size_; x += step) {
                    float sum = 0;
                    int count = 0;
                    for (auto [dx, dy] : {std::pair{-half, 0}, {half, 0}, {0, -half}, {0, half}})
                        if (x + dx >= 0 && x + dx < size_ && y + dy >= 0 && y + dy < size_) {
                            sum += At(x + dx, y + dy);
                            ++count;
                        }
                    At(x, y) = sum / count + amplitude * offset(random);
                }
        }
        for (float& value : values_) value = std::clamp(value, 0.0f, 1.0f);
    }

    float At(int x, int y) const { return values_[size_t(y) * size_ + x]; }

  private:
    float& At(int x, int y) { return values_[size_t(y) * size_ + x]; }

    int size_ = 2;
    std::vector<float> values_;
};

const Plasma& PhotoChannel(int channel) {
    const xcb_screen_t* screen = XScreen();
    const int cover = std::max(screen->width_in_pixels, screen->height_in_pixels);
    static const Plasma fields[] = {{cover, 7}, {cover, 11}, {cover, 13}};
    return fields[channel];
}

void PaintPhotoBand(int width, int /*height*/, int top, int band, uint32_t* rows) {
    const Plasma& light = PhotoChannel(0);
    const Plasma& warmth = PhotoChannel(1);
    const Plasma& green = PhotoChannel(2);
    static std::minstd_rand grainRandom(17);
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < width; ++x) {
            // Brightness from one field and colour from two others, so that neighbouring pixels
            // differ a little in every channel, as in a photograph.
            const float l = light.At(x, top + y), w = warmth.At(x, top + y) - 0.5f,
                        g = green.At(x, top + y) - 0.5f;
            const auto channel = [](float value) {
                return static_cast<uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255 + 0.5f);
            };
            // A sensor's grain on top, the same in every run.
            const float grain = static_cast<float>(grainRandom() % 7) / 255 - 3.0f / 255;
            rows[y * width + x] = channel(l + 0.5f * w + grain) << 16 |
                                  channel(l + 0.4f * g + grain) << 8 |
                                  channel(l - 0.5f * w + grain);
        }
}

}  // namespace

void PaintBusyScreen() {
    static xcb_window_t window = 0;
    ShowScreenPicture(window, PaintBusyBand);
}

void PaintPhotoScreen() {
    static xcb_window_t window = 0;
    ShowScreenPicture(window, PaintPhotoBand);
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
