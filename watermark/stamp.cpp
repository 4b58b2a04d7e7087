// The watermark on a freshly captured image.
#include <algorithm>
#include <cstdint>

#include "shell/UFrmMain.h"

namespace {

// Beyond this distance from the bitmap no glyph of the largest drawable size can reach it, and the
// drawing code's fixed-point coordinates still hold every value.
constexpr int64_t kFarOutside = int64_t{1} << 24;

int32_t Clipped(int64_t position) {
    return static_cast<int32_t>(std::clamp(position, -kFarOutside, kFarOutside));
}

}  // namespace

void TFrmMain::StampWatermark(TBitmap& bitmap) {
    // Computed in 64 bits: a font height from the settings file may be any 32-bit value, and the
    // products below must not overflow for any of them.
    const int64_t W = bitmap.Width();
    const int64_t H = bitmap.Height();
    // The text's width is estimated, not measured: one font height per byte of the narrow text,
    // so a Chinese character counts twice a Latin letter.
    const int64_t len = static_cast<int64_t>(MaskStr.size());
    // A negative height is a character height; the placement wants the cell the text occupies,
    // which for a positive height is the height itself.
    const int64_t fh = MaskFont->Height() >= 0 ? MaskFont->Height() : MaskFont->CellHeight();

    // clang-format off
    int64_t y;
    switch (v_pos) {
        case 1: y = H / 2; break;
        case 2: y = H - (fh + 5); break;
        default: y = 10; break;
    }
    int64_t x;
    switch (h_pos) {
        case 1: x = W / 2 - (len * fh) / 2; break;  // halved separately, then subtracted
        case 2: x = W - len * fh - 5; break;
        default: x = 10; break;
    }
    // clang-format on

    TCanvas& canvas = bitmap.Canvas();
    canvas.Font.Assign(*MaskFont);
    canvas.SetBkMode(TRANSPARENT);
    canvas.TextOut(Clipped(x), Clipped(y), FromAnsi(MaskStr));
}
