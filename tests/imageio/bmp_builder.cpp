#include "tests/imageio/bmp_builder.h"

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
    PutU32(bytes, 10, static_cast<uint32_t>(bytes.size()));
    for (const auto& row : parts.rows) {
        bytes.insert(bytes.end(), row.begin(), row.end());
        bytes.resize(bytes.size() + (4 - row.size() % 4) % 4, 0);
    }
    PutU32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    return bytes;
}
