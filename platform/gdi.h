// Memory device contexts, device bitmaps and device-independent bitmaps on X11: what a screen
// recording needs to copy the screen into a bitmap and read that bitmap out at a chosen bit count.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/windows.h"

// A device bitmap: its pixels in the format of a screen of depth 24 (QImage::Format_RGB32, B, G,
// R, X in memory), so that a copy from such a screen needs no conversion; a screen of another
// depth is converted as it is copied (GrabScreen). A 0 × 0 bitmap has a null image.
// Its pixels lie in a segment shared with the X server when the server offers one, so that a copy
// from the screen lands in them directly.
class ShmSegment;
class DeviceBitmap {
  public:
    DeviceBitmap();
    ~DeviceBitmap();
    DeviceBitmap(const DeviceBitmap&) = delete;
    DeviceBitmap& operator=(const DeviceBitmap&) = delete;

    // Declared before the image, which may use its memory, so that it outlives the image.
    std::unique_ptr<ShmSegment> shm;
    QImage image;
};
using HBITMAP = DeviceBitmap*;

struct BitmapDelete {
    void operator()(HBITMAP bitmap) const;  // DeleteObject
};
// A bitmap must no longer be selected into a context when it is deleted, as with DeleteObject;
// the context would otherwise be left pointing at freed pixels.
using ScopedBitmap = std::unique_ptr<DeviceBitmap, BitmapDelete>;

// A memory context (window 0) with no bitmap selected; releasing it is DeleteDC. It never owns the
// bitmaps selected into it. dc is only there for the caller's sake: every context here is
// compatible with the screen.
ScopedDC CreateCompatibleDC(HDC dc);

// A black device bitmap; a width or height of 0 or less gives a 0 × 0 bitmap.
// Throws Exception when there is not enough memory for the pixels.
ScopedBitmap CreateCompatibleBitmap(HDC dc, int width, int height);

// Selects the bitmap (or none, with null) into a memory context and returns the one selected
// before, null at first. Anything but a memory context selects nothing and returns null.
HBITMAP SelectObject(HDC memoryDc, HBITMAP bitmap);

// Copies the w × h block at (sourceX, sourceY) of source to (x, y) of the bitmap selected into the
// memory context dest; a context with no bitmap selected takes nothing. A screen context as
// source reads the screen from its origin, black beyond the screen's edges. A memory context as
// source copies from its bitmap; destination pixels whose source falls outside that bitmap keep
// what they held, and source and destination may overlap. Only SRCCOPY exists; any other
// operation, a source that is null or a destination that is not a memory context throws
// std::logic_error, being a fault of the caller.
void BitBlt(HDC dest, int x, int y, int w, int h, HDC source, int sourceX, int sourceY, DWORD rop);

// The 24-byte record as a 32-bit platform defined it, so that callers keep passing 24 as its size.
// bmBits is a 32-bit field holding 0 rather than a pointer: a pointer would grow the record to 32
// bytes on a 64-bit platform, and a device bitmap's pixels are never addressable anyway (its
// bmBits was always null).
struct BITMAP {
    int32_t bmType;
    int32_t bmWidth;
    int32_t bmHeight;
    int32_t bmWidthBytes;
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
    uint32_t bmBits;
};
static_assert(sizeof(BITMAP) == 24 && offsetof(BITMAP, bmBits) == 20);

// Fills out with the bitmap's width, height, bytes a row (width × 4), one plane and 32 bits a
// pixel. False, with out untouched, when the bitmap or out is null.
bool GetObject(HBITMAP bitmap, BITMAP* out);

struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40 && offsetof(BITMAPINFOHEADER, biSizeImage) == 20);

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t DIB_RGB_COLORS = 0;

// Reads `lines` rows of the bitmap, from row `start` counted from the bottom, into bits as the
// device-independent bitmap that info describes. info is a BITMAPINFOHEADER (biSize 40, BI_RGB,
// a positive width and height) followed, for 8 bits or fewer, by room for 2^biBitCount RGBQUADs,
// which this fills with the fixed colour table of that bit count:
//   8 bits: a 6 × 7 × 6 colour cube (red and blue in six levels, green, to which the eye is most
//           sensitive, in seven; index = 42 × red + 6 × green + blue) and, at 252 to 255, the
//           greys 0x20, 0x60, 0xA0 and 0xE0, which keep every grey level about as near to an
//           entry as any four greys can;
//   4 bits: the 16 standard VGA colours in their classic order;
//   1 bit:  black and white.
// Each pixel becomes its nearest table entry, looked up by its 5-5-5 value, so a colour can land
// on an entry a few steps from the very nearest; at 1 bit a luminance of half or more is white.
// Rows are bottom-up and padded to 4 bytes with zeros; a header wider than the bitmap gets zeros
// beyond its last column, and a header shorter than the bitmap reads its lower rows. 16 bits are
// 5-5-5 and 32 bits leave the fourth byte 0.
// bits receives the first row read at its start and is never written beyond its size: the size
// that the header's width, height and bit count give, or the header's biSizeImage when that is
// smaller and not 0; only whole rows that fit are written. A top-down header (negative height),
// any other header size, compression or bit count (0, 2, 7, 64, ...), another usage than
// DIB_RGB_COLORS or null arguments write nothing and return 0. Returns the number of rows
// written.
int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, void* info,
              uint32_t usage);
