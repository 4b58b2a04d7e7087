/*
 * Lays out a BMP in one growing byte vector: a zeroed block for the file and info headers, then
 * masks, palette and pixel data appended in that order. Header fields are patched in by offset,
 * and the pixel offset and file size go in only once the vector has reached the length they
 * record. EncodeRle is separate: its stream is meant for the data member, which BuildBmp appends
 * unpadded.
 */
#include "tests/imageio/bmp_builder.h"

// Overwrites two bytes in place, low byte first, and never grows the vector, so offset + 2 must
// not exceed its size.
void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    PutU16(bytes, offset, static_cast<uint16_t>(value));
    PutU16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

std::vector<uint8_t> BuildBmp(const BmpParts& parts) {
    std::vector<uint8_t> bytes(14 + parts.headerSize, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutU32(bytes, 14, parts.headerSize);
    if (parts.headerSize == 12) {
        PutU16(bytes, 18, static_cast<uint16_t>(parts.width));
        PutU16(bytes, 20, static_cast<uint16_t>(parts.height));
        PutU16(bytes, 22, 1);
        PutU16(bytes, 24, parts.bitCount);
    } else {
        PutU32(bytes, 18, static_cast<uint32_t>(parts.width));
        PutU32(bytes, 22, static_cast<uint32_t>(parts.height));
        PutU16(bytes, 26, 1);
        PutU16(bytes, 28, parts.bitCount);
        PutU32(bytes, 30, parts.compression);
        PutU32(bytes, 46, parts.coloursUsed);
    }
    // A header of 52 bytes has room for three masks at offsets 54, 58 and 62; a fourth needs at
    // least 56. After a 40-byte header, three masks lengthen the file from 54 to 66 bytes.
    for (size_t i = 0; i < parts.masks.size(); ++i) {
        if (parts.headerSize >= 52) {
            PutU32(bytes, 14 + 40 + 4 * i, parts.masks[i]);
        } else {
            bytes.resize(bytes.size() + 4);
            PutU32(bytes, bytes.size() - 4, parts.masks[i]);
        }
    }
    for (uint32_t colour : parts.palette) {
        bytes.push_back(static_cast<uint8_t>(colour));
        bytes.push_back(static_cast<uint8_t>(colour >> 8));
        bytes.push_back(static_cast<uint8_t>(colour >> 16));
        if (parts.headerSize != 12) bytes.push_back(0);
    }
    // Must follow the masks and palette and precede the rows: a 40-byte header with two palette
    // entries gives 14 + 40 + 8 = 62.
    PutU32(bytes, 10, static_cast<uint32_t>(bytes.size()));
    for (const auto& row : parts.rows) {
        bytes.insert(bytes.end(), row.begin(), row.end());
        // The outer % 4 keeps a full row unpadded: 6 bytes gain 2, 8 bytes gain none.
        bytes.resize(bytes.size() + (4 - row.size() % 4) % 4, 0);
    }
    bytes.insert(bytes.end(), parts.data.begin(), parts.data.end());
    PutU32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

namespace {

// Appends a literal run of the pixels, packed as the bit count says, padded to 16 bits.
void PutLiteral(std::vector<uint8_t>& out, const uint8_t* pixels, size_t count, unsigned bits) {
    // Callers pass 3 to 255 pixels, since the count is one byte and 0 to 2 are escapes. Five 4-bit
    // pixels take 3 bytes and one of padding.
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(count));
    const size_t start = out.size();
    for (size_t i = 0; i < count; ++i) {
        if (bits == 8) {
            out.push_back(pixels[i]);
        } else if (i % 2 == 0) {
            out.push_back(static_cast<uint8_t>(pixels[i] << 4));
        } else {
            out.back() |= pixels[i];
        }
    }
    if ((out.size() - start) % 2 != 0) out.push_back(0);
}

// Appends a run of `count` copies of one pixel.
void PutRun(std::vector<uint8_t>& out, uint8_t pixel, size_t count, unsigned bits) {
    out.push_back(static_cast<uint8_t>(count));
    // RLE4 alternates the two nibbles over a run, so both hold the pixel: 7 becomes 0x77.
    out.push_back(bits == 8 ? pixel : static_cast<uint8_t>(pixel << 4 | pixel));
}

}  // namespace

std::vector<uint8_t> EncodeRle(const std::vector<std::vector<uint8_t>>& rows, unsigned bits) {
    std::vector<uint8_t> out;
    for (const auto& row : rows) {
        size_t x = 0;
        while (x < row.size()) {
            size_t same = 1;
            while (x + same < row.size() && same < 255 && row[x + same] == row[x]) ++same;
            if (same >= 3) {
                PutRun(out, row[x], same, bits);
                x += same;
                continue;
            }
            // Literal pixels up to the next run of three; fewer than three cannot be a literal
            // run, since counts 0 to 2 are escapes, so they go as runs of one.
            size_t end = x;
            // No run of three starts at x here, so end moves at least once and the outer loop
            // always advances.
            while (end < row.size() && end - x < 255 &&
                   !(end + 2 < row.size() && row[end] == row[end + 1] && row[end] == row[end + 2]))
                ++end;
            if (end - x >= 3) {
                PutLiteral(out, row.data() + x, end - x, bits);
            } else {
                for (size_t i = x; i < end; ++i) PutRun(out, row[i], 1, bits);
            }
            x = end;
        }
        out.push_back(0);
        out.push_back(0);  // end of line
    }
    out.push_back(0);
    out.push_back(1);  // end of bitmap
    return out;
}
