#include "watermark/placement.h"

#include <algorithm>

namespace {

// Beyond this distance from the bitmap no glyph of the largest drawable size can reach it, and the
// drawing code's fixed-point coordinates still hold every value.
constexpr int64_t kFarOutside = int64_t{1} << 24;

int32_t Clipped(int64_t position) {
    return static_cast<int32_t>(std::clamp(position, -kFarOutside, kFarOutside));
}

}  // namespace

TPoint PlaceWatermark(int64_t W, int64_t H, int64_t len, int64_t fh, int vertical, int horizontal) {
    // clang-format off
    int64_t y;
    switch (vertical) {
        case 1: y = H / 2; break;
        case 2: y = H - (fh + 5); break;
        default: y = 10; break;
    }
    int64_t x;
    switch (horizontal) {
        case 1: x = W / 2 - (len * fh) / 2; break;  // halved separately, then subtracted
        case 2: x = W - len * fh - 5; break;
        default: x = 10; break;
    }
    // clang-format on
    return TPoint{Clipped(x), Clipped(y)};
}

int64_t PlacementHeight(const TFont& font) {
    return font.Height() >= 0 ? font.Height() : font.CellHeight();
}
