#include "recording/avi_format.h"

#include <limits>
#include <string>

#include "recording/avi_layout.h"

namespace avi {

namespace {

Status Bad(std::string message) {
    return Status::Failure(AVIERR_BADFORMAT, std::move(message));
}

Status Unsupported(std::string message) {
    return Status::Failure(AVIERR_UNSUPPORTED, std::move(message));
}

}  // namespace

uint32_t DibStride(int32_t width, uint16_t bitCount) {
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4);
}

Status ParseDibFormat(const uint8_t* block, int32_t size, DibFormat* format) {
    if (size < static_cast<int32_t>(kBitmapHeaderBytes)) {
        return Bad("The frame format has " + std::to_string(size) +
                   " bytes, fewer than a BITMAPINFOHEADER");
    }
    const uint32_t headerSize = GetU32(block);
    const auto width = static_cast<int32_t>(GetU32(block + 4));
    const auto height = static_cast<int32_t>(GetU32(block + 8));
    const uint32_t planes = GetU16(block + 12);
    const auto bitCount = static_cast<uint16_t>(GetU16(block + 14));
    const uint32_t compression = GetU32(block + 16);
    const uint32_t sizeImage = GetU32(block + 20);
    const uint32_t coloursUsed = GetU32(block + 32);

    if (headerSize != kBitmapHeaderBytes) {
        return Unsupported(
            "Only BITMAPINFOHEADER frame formats (40 bytes) can be recorded; this "
            "one declares " +
            std::to_string(headerSize) + " bytes");
    }
    if (compression != 0) {
        return Unsupported("Only uncompressed frames can be recorded; the format has compression " +
                           std::to_string(compression));
    }
    if (planes != 1) return Bad("The frame format has " + std::to_string(planes) + " planes");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
        return Bad("The frame format has " + std::to_string(bitCount) +
                   " bits per pixel; a DIB has 1, 4, 8, 16, 24 or 32");
    }
    if (height < 0) {
        return Unsupported("Top-down frames (negative height) cannot be recorded");
    }
    if (width <= 0 || height == 0) {
        return Bad("The frame format is " + std::to_string(width) + " × " + std::to_string(height) +
                   " pixels");
    }
    const uint64_t frameBytes = static_cast<uint64_t>(DibStride(width, bitCount)) * height;
    if (frameBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return Bad("A " + std::to_string(width) + " × " + std::to_string(height) +
                   " frame is larger than 2 GiB");
    }
    if (sizeImage != 0 && sizeImage != frameBytes) {
        return Bad("The frame format gives an image size of " + std::to_string(sizeImage) +
                   " bytes where its rows take " + std::to_string(frameBytes));
    }
    const uint32_t maxEntries = bitCount <= 8 ? 1u << bitCount : kMaxColourEntries;
    if (coloursUsed > maxEntries) {
        return Bad("The frame format uses " + std::to_string(coloursUsed) +
                   " colours, more than its colour table can hold");
    }
    const uint32_t entries = bitCount <= 8 && coloursUsed == 0 ? maxEntries : coloursUsed;
    const uint32_t expected = kBitmapHeaderBytes + 4 * entries;
    if (static_cast<uint32_t>(size) != expected) {
        return Bad("The frame format has " + std::to_string(size) + " bytes where its header " +
                   "and colour table take " + std::to_string(expected));
    }

    format->width = width;
    format->height = height;
    format->bitCount = bitCount;
    format->colourEntries = entries;
    format->frameBytes = static_cast<uint32_t>(frameBytes);
    return Status::Success();
}

}  // namespace avi
