// The watermark on a freshly captured image.
#include "shell/UFrmMain.h"

void TFrmMain::StampWatermark(TBitmap& bitmap) {
    const int32_t W = bitmap.Width();
    const int32_t H = bitmap.Height();
    // The text's width is estimated, not measured: one font height per byte of the narrow text,
    // so a Chinese character counts twice a Latin letter.
    const int32_t len = static_cast<int32_t>(MaskStr.size());
    // A negative height is a character height; the placement wants the cell the text occupies,
    // which for a positive height is the height itself.
    const int32_t fh = MaskFont->Height() >= 0 ? MaskFont->Height() : MaskFont->CellHeight();

    // clang-format off
    int32_t y;
    switch (v_pos) {
        case 1: y = H / 2; break;
        case 2: y = H - (fh + 5); break;
        default: y = 10; break;
    }
    int32_t x;
    switch (h_pos) {
        case 1: x = W / 2 - (len * fh) / 2; break;  // halved separately, then subtracted
        case 2: x = W - len * fh - 5; break;
        default: x = 10; break;
    }
    // clang-format on

    TCanvas& canvas = bitmap.Canvas();
    canvas.Font.Assign(*MaskFont);
    canvas.SetBkMode(TRANSPARENT);
    canvas.TextOut(x, y, FromAnsi(MaskStr));
}
