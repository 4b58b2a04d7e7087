// The frame buffer of a screen recording: a rectangle of the screen captured into a device bitmap,
// then read out as a device-independent bitmap at the recording's bit count.
#pragma once

#include <cstdint>

#include "platform/gdi.h"
#include "platform/windows.h"

class CBmp {
  public:
    CBmp();
    // The buffers belong to a recording, not to the object: InitDib allocates them when a
    // recording starts and FreeDib releases them when it ends, so destruction leaves them alone.
    virtual ~CBmp();
    // A copy would share the buffers and release them twice.
    CBmp(const CBmp&) = delete;
    CBmp& operator=(const CBmp&) = delete;

    // The rect of the source context (Right and Bottom exclusive), copied into a new bitmap.
    static ScopedBitmap CaptureRect(HDC source, const TRect& rect);

    // Describes the frame that bitmap gives at bitCount bits a pixel and allocates its buffers,
    // once for the whole recording. Returns the frame's size in bytes (biSizeImage). A frame
    // whose size does not fit in 32 signed bits is empty: biHeight and biSizeImage are 0, so no
    // read writes into it.
    int32_t InitDib(HBITMAP bitmap, uint16_t bitCount);
    // Reads the bottom `lines` rows of bitmap into Pixels, and the colour table of 8 bits or fewer
    // into InfoBlock; a negative count reads nothing. Returns 1.
    int32_t ReadDib(HBITMAP bitmap, int32_t lines);
    // Releases the buffers of InitDib; a second call, or one without InitDib, does nothing.
    void FreeDib();

    BITMAPINFOHEADER InfoHeader;
    // Bytes of the colour table: 4 × 2^bitCount for 8 bits or fewer, else 0.
    uint32_t PaletteSize;
    // The header followed by the colour table, when there is a table; null otherwise.
    unsigned char* InfoBlock;
    // The frame's rows, bottom-up, biSizeImage bytes; black until a read fills them.
    unsigned char* Pixels;
};
