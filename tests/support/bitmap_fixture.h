// Device-independent bitmap fixtures shared by the GDI and frame tests and the DIB benchmark: the
// header a caller fills in before GetDIBits, and how far apart two colours are.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/gdi.h"

// An uncompressed BITMAPINFOHEADER of the size and bit count; sizeImage as given (0: let the
// reader work it out).
inline BITMAPINFOHEADER DibHeader(int width, int height, int bitCount, uint32_t sizeImage = 0) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(bitCount);
    header.biCompression = BI_RGB;
    header.biSizeImage = sizeImage;
    return header;
}

// The distance of two 0xRRGGBB colours in RGB space, for checks that a reduced colour is the
// nearest one a table offers.
inline double ColourDistance(uint32_t a, uint32_t b) {
    double sum = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double d = double((a >> shift) & 0xFF) - double((b >> shift) & 0xFF);
        sum += d * d;
    }
    return std::sqrt(sum);
}
