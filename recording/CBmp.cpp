#include "recording/CBmp.h"

#include <cstddef>
#include <cstring>
#include <limits>

CBmp::CBmp() : InfoHeader{}, PaletteSize(0), InfoBlock(nullptr), Pixels(nullptr) {}

CBmp::~CBmp() = default;

ScopedBitmap CBmp::CaptureRect(HDC source, const TRect& rect) {
    const int width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
    ScopedDC memory = CreateCompatibleDC(source);
    ScopedBitmap bitmap = CreateCompatibleBitmap(source, width, height);
    HBITMAP old = SelectObject(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, width, height, source, rect.Left, rect.Top, SRCCOPY);
    SelectObject(memory.get(), old);
    return bitmap;
}

int32_t CBmp::InitDib(HBITMAP bitmap, uint16_t bitCount) {
    BITMAP description{};
    GetObject(bitmap, &description);
    PaletteSize = bitCount <= 8 ? 4u << bitCount : 0;

    InfoHeader = BITMAPINFOHEADER{};
    InfoHeader.biSize = sizeof(BITMAPINFOHEADER);
    InfoHeader.biWidth = description.bmWidth;
    InfoHeader.biHeight = description.bmHeight;
    InfoHeader.biPlanes = 1;
    InfoHeader.biBitCount = bitCount;
    // In 64 bits: wide frames at large bit counts overflow 32, and such a frame is made empty
    // rather than given a wrapped size that would let a read write past its buffer.
    int64_t size = (int64_t{bitCount} * description.bmWidth + 31) / 32 * 4 * description.bmHeight;
    if (size > std::numeric_limits<int32_t>::max()) {
        size = 0;
        InfoHeader.biHeight = 0;
    }
    InfoHeader.biSizeImage = static_cast<uint32_t>(size);

    // Zeroed, so a frame that a read leaves untouched is black rather than stale heap contents.
    Pixels = new unsigned char[static_cast<size_t>(size)]();
    if (PaletteSize > 0) {
        InfoBlock = new unsigned char[sizeof(BITMAPINFOHEADER) + PaletteSize]();
        std::memcpy(InfoBlock, &InfoHeader, sizeof(BITMAPINFOHEADER));
    }
    return static_cast<int32_t>(size);
}

int32_t CBmp::ReadDib(HBITMAP bitmap, int32_t lines) {
    // After FreeDib there is no block to describe the read, and so nothing is read.
    if (PaletteSize > 0 && !InfoBlock) return 1;
    const uint32_t rows = lines > 0 ? static_cast<uint32_t>(lines) : 0;
    // The colour tables of 8 bits and less are fixed, and a true-colour screen has no palette to
    // realise first: the rows are converted as they are, with no screen context, which also lets
    // a thread other than the display's do it.
    const uint32_t rgb = BI_RGB;
    if (PaletteSize > 0) {
        std::memcpy(InfoBlock + offsetof(BITMAPINFOHEADER, biCompression), &rgb, sizeof rgb);
        GetDIBits(nullptr, bitmap, 0, rows, Pixels, InfoBlock, DIB_RGB_COLORS);
    } else {
        InfoHeader.biCompression = rgb;
        GetDIBits(nullptr, bitmap, 0, rows, Pixels, &InfoHeader, DIB_RGB_COLORS);
    }
    return 1;
}

void CBmp::FreeDib() {
    delete[] Pixels;
    Pixels = nullptr;
    if (PaletteSize > 0) {
        delete[] InfoBlock;
        InfoBlock = nullptr;
    }
}
