// Assembles small BMP files field by field, so that a test states the pixel bytes it means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BmpParts {
    uint32_t headerSize = 40;  // 12 for BITMAPCOREHEADER
    int32_t width = 0;
    int32_t height = 0;  // negative for top-down rows
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    // R, G, B and optionally A masks: inside headers of 52 bytes or more, after a smaller one.
    std::vector<uint32_t> masks{};
    std::vector<uint32_t> palette{};  // 0xRRGGBB
    // Pixel rows in file order, each padded here to a multiple of four bytes.
    std::vector<std::vector<uint8_t>> rows{};
    // Pixel data taken as it is, after any rows: an RLE stream.
    std::vector<uint8_t> data{};
};

std::vector<uint8_t> BuildBmp(const BmpParts& parts);

// The rows of colour indices, in file order (bottom row first), as an RLE8 (bits 8) or RLE4
// (bits 4) stream: repeated pixels as runs, others as literal runs with their padding to 16 bits,
// an end of line after each row and an end-of-bitmap marker after the last.
std::vector<uint8_t> EncodeRle(const std::vector<std::vector<uint8_t>>& rows, unsigned bits);

void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
