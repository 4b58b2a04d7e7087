// The colours a figure is shown in over a compositor, where no XOR reaches the screen: for each
// pixel of the screen, the pen's colour where it stands out from that pixel, and otherwise black
// or white, whichever is farther from it in lightness. A white band is thus black over a white page
// and white over a black one, and every pixel of a figure differs plainly from what lies beneath.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

// How the screen's pixels hold their channels, from the root visual and the pixmap formats.
struct PixelLayout {
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    uint32_t alphaBits = 0;  // set in every pixel written: the opaque alpha of an ARGB visual
    int bitsPerPixel = 0;    // 16 or 32; anything else is not read
    int depth = 0;
    xcb_visualid_t visual = 0;

    bool Readable() const {
        return (bitsPerPixel == 16 || bitsPerPixel == 32) && redMask && greenMask && blueMask;
    }
    // Bytes of one row of width pixels, padded to 32 bits as the server sends and takes them.
    uint32_t Stride(int width) const {
        return (static_cast<uint32_t>(width) * bitsPerPixel + 31) / 32 * 4;
    }
    uint32_t RgbOf(uint32_t pixel) const;  // 0xRRGGBB
    uint32_t PixelOf(uint32_t rgb) const;
};

// The screen's layout as connection c sees it; not Readable() for colour-mapped or MSB-first
// screens and packed 24-bit pixels.
PixelLayout ScreenPixelLayout(xcb_connection_t* c, const xcb_screen_t* screen);

// The colour, 0xRRGGBB, that a figure in the pen's colour shows over a pixel of colour under.
uint32_t ContrastTone(uint32_t pen, uint32_t under);

// The 32-bit visual with an alpha channel that a compositing server offers, as a layout; not
// Readable() where there is none.
PixelLayout ArgbPixelLayout(const xcb_screen_t* screen);

// Writes the tones of the pen over rows of screen pixels (in the layout from) to out, as pixels
// of the layout to. Both hold rows padded as the server sends them.
void ToneRows(const PixelLayout& from, const PixelLayout& to, uint32_t pen, const uint8_t* rows,
              uint8_t* out, int width, int height);

// A pixmap in the layout to (its depth and pixel format) holding the tones of the pen (0xRRGGBB)
// over what the screen's top-left width × height pixels show now, read and written in bands of
// rows. XCB_PIXMAP_NONE where the screen's pixels can't be read; the caller frees the pixmap.
xcb_pixmap_t TonePixmap(xcb_connection_t* c, const xcb_screen_t* screen, const PixelLayout& to,
                        uint32_t pen, int width, int height);
