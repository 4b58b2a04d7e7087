// The watermark on a freshly captured image.
#include <cstdint>

#include "shell/UFrmMain.h"
#include "watermark/placement.h"

void TFrmMain::StampWatermark(TBitmap& bitmap) {
    // One font height per byte of the narrow text, so a Chinese character counts twice a Latin
    // letter.
    const int64_t len = static_cast<int64_t>(MaskStr.size());
    const TPoint at = PlaceWatermark(bitmap.Width(), bitmap.Height(), len,
                                     PlacementHeight(*MaskFont), v_pos, h_pos);

    TCanvas& canvas = bitmap.Canvas();
    canvas.Font.Assign(*MaskFont);
    canvas.SetBkMode(TRANSPARENT);
    canvas.TextOut(at.X, at.Y, FromAnsi(MaskStr));
}
