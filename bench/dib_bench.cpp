// Reading one 1920×1080 recording frame out of its device bitmap at each bit count a recording can
// use. It needs no X server: the bitmap is filled in memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi.h"
#include "tests/support/bitmap_fixture.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Gradients, edges and noise, so that the colour lookups of the low bit counts meet many colours
// rather than the same few cache lines.
ScopedBitmap BusyBitmap() {
    ScopedBitmap bitmap = CreateCompatibleBitmap(nullptr, kWidth, kHeight);
    std::mt19937 random(42);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bitmap->image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            uint32_t noise = random() & 0x1F;
            uint32_t r = (x * 255 / kWidth + noise) & 0xFF, g = (y * 255 / kHeight) & 0xFF;
            uint32_t b = ((x / 64 + y / 64) % 2) ? 200 : 40 + noise;
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    return bitmap;
}

void BM_GetDIBits(benchmark::State& state) {
    static const ScopedBitmap bitmap = BusyBitmap();
    const int bitCount = static_cast<int>(state.range(0));
    const size_t stride = (static_cast<size_t>(bitCount) * kWidth + 31) / 32 * 4;
    // The header with room for the largest colour table, and the frame, both made once as a
    // recording makes them.
    std::vector<unsigned char> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    const BITMAPINFOHEADER header = DibHeader(kWidth, kHeight, bitCount);
    std::vector<unsigned char> bits(stride * kHeight);
    for (auto _ : state) {
        std::memcpy(info.data(), &header, sizeof header);
        int lines =
            GetDIBits(nullptr, bitmap.get(), 0, kHeight, bits.data(), info.data(), DIB_RGB_COLORS);
        if (lines != kHeight) state.SkipWithError("GetDIBits read fewer rows than the frame has");
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_GetDIBits)
    ->ArgName("bits")
    ->Arg(32)
    ->Arg(24)
    ->Arg(16)
    ->Arg(8)
    ->Arg(4)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
