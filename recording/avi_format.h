// The frame formats the writer records: uncompressed bottom-up DIBs described by a
// BITMAPINFOHEADER and its colour table.
#pragma once

#include <cstdint>

#include "recording/avi_status.h"

namespace avi {

constexpr uint32_t kBitmapHeaderBytes = 40;
constexpr uint32_t kMaxColourEntries = 256;
// The largest format block accepted: the header with a full 256-entry colour table. The file
// keeps this much room for the format, so the header never moves when the format arrives.
constexpr uint32_t kMaxFormatBytes = kBitmapHeaderBytes + 4 * kMaxColourEntries;

struct DibFormat {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    uint32_t colourEntries = 0;  // entries in the colour table after the header
    uint32_t frameBytes = 0;     // rows padded to 4 bytes, times the height
};

// Checks a format block and describes it. AVIERR_BADFORMAT for a block that contradicts itself,
// AVIERR_UNSUPPORTED for a valid one the writer does not record (compressed, top-down, other
// header versions).
Status ParseDibFormat(const uint8_t* block, int32_t size, DibFormat* format);

// The bytes of one padded row.
uint32_t DibStride(int32_t width, uint16_t bitCount);

}  // namespace avi
