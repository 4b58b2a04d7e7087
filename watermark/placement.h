// Where a watermark's text goes on a picture: the one rule for the shots' watermark and for the
// watermark tool, which differ only in how they count the text's length.
#pragma once

#include <cstdint>

#include "platform/font.h"
#include "platform/windows.h"

// The top-left corner of the text on a width × height picture. The text's width is estimated,
// not measured, as len font heights. vertical and horizontal are radio-group indexes: 1 centres,
// 2 goes to the far edge, anything else keeps 10 pixels from the near edge. Computed in 64 bits,
// since a font height from a settings file may be any 32-bit value, and kept far enough inside
// the drawing code's range that nothing overflows; what lies outside the picture is clipped.
TPoint PlaceWatermark(int64_t width, int64_t height, int64_t len, int64_t fontHeight, int vertical,
                      int horizontal);

// The font height the placement counts with: a positive height is the cell the text occupies; a
// negative one is a character height, whose cell is measured.
int64_t PlacementHeight(const TFont& font);
