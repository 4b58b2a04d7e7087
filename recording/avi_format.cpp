/*
 * Decides whether a frame format block can be recorded and, if so, reduces it to a DibFormat with
 * the frame sizes worked out. Both parsers check the block's length before ReadHeader touches its
 * bytes, then test the decoded fields in turn, so the first failing test decides the status and
 * message. The output is filled only after the last test, so a failed parse leaves the caller's
 * DibFormat as it was. Nothing is kept between calls.
 */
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

// The fields of a BITMAPINFOHEADER that a frame format is judged by, in their order.
struct HeaderFields {
    uint32_t headerSize;
    int32_t width, height;
    uint32_t planes;
    uint16_t bitCount;
    uint32_t compression, sizeImage, coloursUsed;
};

// Reads bytes 0 to 35 without a bounds check, so the caller must have made sure of a full header
// first. The two signed 32-bit fields at 24 and 28, the pixels per metre, are skipped. Callers
// unpack the result by position, so a change in field order has to be made in their bindings too.
HeaderFields ReadHeader(const uint8_t* block) {
    return {GetU32(block),
            static_cast<int32_t>(GetU32(block + 4)),
            static_cast<int32_t>(GetU32(block + 8)),
            GetU16(block + 12),
            static_cast<uint16_t>(GetU16(block + 14)),
            GetU32(block + 16),
            GetU32(block + 20),
            GetU32(block + 32)};
}

}  // namespace

// Rounds the row's bits up to whole 32-bit words. A width of 5 at 24 bits is 120 bits; (120 + 31)
// / 32 gives 4 words, so 16 bytes. The width must not be negative, as the cast would turn it into
// a huge unsigned value.
uint32_t DibStride(int32_t width, uint16_t bitCount) {
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4);
}

Status ParseDibFormat(const uint8_t* block, int32_t size, DibFormat* format) {
    if (size < static_cast<int32_t>(kBitmapHeaderBytes)) {
        return Bad("帧格式只有 " + std::to_string(size) + " 字节，不足一个BITMAPINFOHEADER");
    }
    const auto [headerSize, width, height, planes, bitCount, compression, sizeImage, coloursUsed] =
        ReadHeader(block);

    if (headerSize != kBitmapHeaderBytes) {
        return Unsupported("只能录制BITMAPINFOHEADER（40字节）的帧格式，而此格式声明为 " +
                           std::to_string(headerSize) + " 字节");
    }
    if (compression == kMjpgCompression) {
        return Unsupported("未压缩的视频流不能录制Motion-JPEG帧");
    }
    // This also turns away BI_BITFIELDS, so no colour masks can stand between the header and the
    // colour table, which the size check below relies on.
    if (compression != 0) {
        return Unsupported("只能录制未压缩的帧，而此格式的压缩方式为 " +
                           std::to_string(compression));
    }
    if (planes != 1) return Bad("帧格式有 " + std::to_string(planes) + " 个位面");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
        return Bad("帧格式的颜色位数为 " + std::to_string(bitCount) +
                   "；DIB的颜色位数只能是1、4、8、16、24或32");
    }
    // Tested before the size check so that a top-down frame is reported as unsupported rather than
    // malformed.
    if (height < 0) {
        return Unsupported("不能录制自上而下存放的帧（高度为负）");
    }
    if (width <= 0 || height == 0) {
        return Bad("帧格式的尺寸 " + std::to_string(width) + " × " + std::to_string(height) +
                   " 无效");
    }
    const uint64_t frameBytes = static_cast<uint64_t>(DibStride(width, bitCount)) * height;
    if (frameBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return Bad(std::to_string(width) + " × " + std::to_string(height) + " 的帧大于2 GiB");
    }
    // Zero is accepted because BI_RGB headers may leave the image size out; any other value has to
    // match the padded rows exactly.
    if (sizeImage != 0 && sizeImage != frameBytes) {
        return Bad("帧格式给出的图像大小为 " + std::to_string(sizeImage) + " 字节，而其各行共需 " +
                   std::to_string(frameBytes) + " 字节");
    }
    // Above 8 bits the table is only a palette hint, but it is still capped, which keeps the whole
    // block within kMaxFormatBytes.
    const uint32_t maxEntries = bitCount <= 8 ? 1u << bitCount : kMaxColourEntries;
    if (coloursUsed > maxEntries) {
        return Bad("帧格式使用 " + std::to_string(coloursUsed) + " 种颜色，超出了其颜色表的容量");
    }
    // At 8 bits or fewer, a count of zero means a full table: 4 bits gives 16 entries and a block
    // of 40 + 64 = 104 bytes. At 24 bits zero means no table, so 40 bytes.
    const uint32_t entries = bitCount <= 8 && coloursUsed == 0 ? maxEntries : coloursUsed;
    const uint32_t expected = kBitmapHeaderBytes + 4 * entries;
    if (static_cast<uint32_t>(size) != expected) {
        return Bad("帧格式有 " + std::to_string(size) + " 字节，而其头部和颜色表共需 " +
                   std::to_string(expected) + " 字节");
    }

    format->width = width;
    format->height = height;
    format->bitCount = bitCount;
    format->colourEntries = entries;
    format->frameBytes = static_cast<uint32_t>(frameBytes);
    format->mjpeg = false;
    format->maxFrameBytes = static_cast<uint32_t>(frameBytes);
    return Status::Success();
}

Status ParseMjpegFormat(const uint8_t* block, int32_t size, DibFormat* format) {
    if (size != static_cast<int32_t>(kBitmapHeaderBytes)) {
        return Unsupported("Motion-JPEG的帧格式应是40字节的BITMAPINFOHEADER，而给出了 " +
                           std::to_string(size) + " 字节");
    }
    const auto [headerSize, width, height, planes, bitCount, compression, sizeImage, coloursUsed] =
        ReadHeader(block);

    if (headerSize != kBitmapHeaderBytes) {
        return Unsupported("帧格式声明为 " + std::to_string(headerSize) +
                           " 字节，而不是BITMAPINFOHEADER的40字节");
    }
    if (compression != kMjpgCompression) {
        return Unsupported(compression == 0 ? std::string("Motion-JPEG视频流不能录制未压缩的帧")
                                            : "Motion-JPEG视频流不能录制压缩方式为 " +
                                                  std::to_string(compression) + " 的帧");
    }
    if (planes != 1 || bitCount != 24 || coloursUsed != 0) {
        return Unsupported("Motion-JPEG的帧格式应是24位、1个位面、没有颜色表，而给出了 " +
                           std::to_string(bitCount) + " 位、" + std::to_string(planes) +
                           " 个位面、" + std::to_string(coloursUsed) + " 种颜色");
    }
    if (width <= 0 || height <= 0) {
        return Unsupported("Motion-JPEG的帧格式的尺寸 " + std::to_string(width) + " × " +
                           std::to_string(height) + " 无效");
    }
    const uint64_t frameBytes = uint64_t{3} * static_cast<uint64_t>(width) * height;
    // For 640 × 480, frameBytes is 921600 and the largest accepted frame 2 × 921600 + 65536 =
    // 1908736 bytes.
    const uint64_t maxFrameBytes = 2 * frameBytes + kMjpegFrameSlack;
    if (maxFrameBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return Bad(std::to_string(width) + " × " + std::to_string(height) +
                   " 的帧太大，无法录制为Motion-JPEG");
    }
    // Unlike in ParseDibFormat, a size of zero is refused here.
    if (sizeImage != frameBytes) {
        return Bad("Motion-JPEG的帧格式给出的图像大小为 " + std::to_string(sizeImage) +
                   " 字节，而不是宽×高×3 = " + std::to_string(frameBytes) + " 字节");
    }
    format->width = width;
    format->height = height;
    format->bitCount = bitCount;
    format->colourEntries = 0;
    format->frameBytes = static_cast<uint32_t>(frameBytes);
    format->mjpeg = true;
    format->maxFrameBytes = static_cast<uint32_t>(maxFrameBytes);
    return Status::Success();
}

}  // namespace avi
