// The colours a figure is shown in over a compositor, where no XOR reaches the screen: for each
// pixel of the screen, the pen's colour where it stands out from that pixel, and otherwise black
// or white, whichever is farther from it in lightness.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

class PixelLayout;

// The colour, 0xRRGGBB, that a figure in the pen's colour shows over a pixel of colour under.
uint32_t ContrastTone(uint32_t pen, uint32_t under);

// The colour, 0xRRGGBB, of one pixel value of the screen's layout.
uint32_t RgbOfPixel(const PixelLayout& layout, uint32_t pixel);

// Writes the pen's tones over width × height screen pixels (rows padded as the server sends
// them, in the screen's layout) to out, as opaque pixels of a 32-bit visual with alpha (A, R, G,
// B from the high byte down), width to a row.
void ToneRows(const PixelLayout& screen, uint32_t pen, const uint8_t* rows, uint32_t* out,
              int width, int height);

// The 32-bit TrueColor visual with an alpha channel that a compositing server offers, or 0.
xcb_visualid_t ArgbVisual(const xcb_screen_t* screen);

// A pixmap of depth 32 (ArgbVisual's) holding the pen's tones (0xRRGGBB) over what the screen's
// top-left width × height pixels show now, read and written in bands of rows. XCB_PIXMAP_NONE
// where there is no such visual or the screen can't be read; the caller frees the pixmap.
xcb_pixmap_t TonePixmap(xcb_connection_t* c, const xcb_screen_t* screen, const PixelLayout& layout,
                        uint32_t pen, int width, int height);
