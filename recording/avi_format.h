// The frame formats the writer records: uncompressed bottom-up DIBs described by a
// BITMAPINFOHEADER and its colour table, and Motion-JPEG, one JPEG picture per frame.
#pragma once

#include <cstdint>

#include "recording/avi_status.h"

namespace avi {

constexpr uint32_t kBitmapHeaderBytes = 40;
constexpr uint32_t kMaxColourEntries = 256;
// The largest format block accepted: the header with a full 256-entry colour table. The file
// keeps this much room for the format, so the header never moves when the format arrives.
constexpr uint32_t kMaxFormatBytes = kBitmapHeaderBytes + 4 * kMaxColourEntries;

// biCompression (and the stream handler) of Motion-JPEG: "MJPG".
constexpr uint32_t kMjpgCompression = 0x47504A4D;
// A JPEG picture can come out larger than the pixels it holds (noise at quality 100, with its
// headers and tables); twice the 24-bit size and this much more is beyond anything an encoder
// makes of a real picture, and keeps a wild size from filling the disk.
constexpr uint32_t kMjpegFrameSlack = 64 * 1024;

struct DibFormat {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t colourEntries = 0;  // entries in the colour table after the header
    // Uncompressed: rows padded to 4 bytes, times the height, the size of every frame. Motion-JPEG:
    // the 24-bit size the header declares, from which only the largest frame follows.
    uint32_t frameBytes = 0;
    bool mjpeg = false;
    uint32_t maxFrameBytes = 0;  // the largest frame accepted
};

// Checks a format block and describes it. AVIERR_BADFORMAT for a block that contradicts itself,
// AVIERR_UNSUPPORTED for a valid one the writer does not record (compressed, top-down, other
// header versions).
Status ParseDibFormat(const uint8_t* block, int32_t size, DibFormat* format);

// Checks the format block of a Motion-JPEG stream: a BITMAPINFOHEADER alone, "MJPG", 24 bits, one
// plane, a positive size and biSizeImage its 24-bit size. AVIERR_UNSUPPORTED for anything else
// (an uncompressed format among them), AVIERR_BADFORMAT for a block that contradicts itself.
Status ParseMjpegFormat(const uint8_t* block, int32_t size, DibFormat* format);

// The bytes of one padded row.
uint32_t DibStride(int32_t width, uint16_t bitCount);

}  // namespace avi
