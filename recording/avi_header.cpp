#include "recording/avi_header.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "recording/avi_layout.h"

namespace avi {

namespace {

uint32_t Saturate(uint64_t value) {
    return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

uint32_t Int16Bits(int32_t value) {
    const int32_t clamped = std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                std::numeric_limits<int16_t>::max());
    return static_cast<uint16_t>(static_cast<int16_t>(clamped));
}

// A chunk or list header: the fourcc and the size of what follows it.
void PutChunk(uint8_t* at, const char (&fourcc)[5], uint64_t size) {
    PutU32(at, FourCC(fourcc));
    PutU32(at + 4, static_cast<uint32_t>(size));
}

void PutList(uint8_t* at, const char (&type)[5], uint64_t end, uint64_t start) {
    PutChunk(at, "LIST", end - start - 8);
    PutU32(at + 8, FourCC(type));
}

}  // namespace

BufferFields BufferFieldsFor(const AVISTREAMINFOA& info, uint32_t largestFrame) {
    // A frame takes its chunk header, and a pad byte when its size is odd, in the file.
    const uint64_t chunk = largestFrame == 0 ? 0 : uint64_t{largestFrame} + 8 + (largestFrame & 1);
    return {std::max(info.dwSuggestedBufferSize, largestFrame),
            Saturate((chunk * info.dwRate + info.dwScale - 1) / info.dwScale)};
}

std::vector<uint8_t> BuildHeader(const AVISTREAMINFOA& info, const uint8_t* format,
                                 uint32_t formatSize, const DibFormat& dib) {
    using namespace layout;
    std::vector<uint8_t> header(kHeaderBytes, 0);
    uint8_t* h = header.data();

    PutChunk(h, "RIFF", kHeaderBytes - 8);
    PutU32(h + 8, FourCC("AVI "));
    PutList(h + kHdrlList, "hdrl", kHdrlEnd, kHdrlList);

    // A Motion-JPEG stream has no frame yet, and so no known frame size.
    const BufferFields buffer = BufferFieldsFor(info, dib.mjpeg ? 0 : dib.frameBytes);
    const uint32_t bufferSize = buffer.suggestedBufferSize;
    PutChunk(h + kAvih, "avih", kAvihBytes);
    uint8_t* avih = h + kAvihData;
    PutU32(avih, Saturate((uint64_t{1000000} * info.dwScale + info.dwRate / 2) / info.dwRate));
    PutU32(h + kAvihMaxBytesPerSec, buffer.maxBytesPerSec);
    PutU32(avih + 12, kAvifIsInterleaved);
    PutU32(avih + 24, 1);  // streams
    PutU32(h + kAvihSuggestedBuffer, bufferSize);
    PutU32(avih + 32, static_cast<uint32_t>(dib.width));
    PutU32(avih + 36, static_cast<uint32_t>(dib.height));

    PutList(h + kStrlList, "strl", kStrlEnd, kStrlList);
    PutChunk(h + kStrh, "strh", kStrhBytes);
    uint8_t* strh = h + kStrhData;
    PutU32(strh, info.fccType);
    PutU32(strh + 4, info.fccHandler);
    PutU32(strh + 8, info.dwFlags);
    PutU16(strh + 12, info.wPriority);
    PutU16(strh + 14, info.wLanguage);
    PutU32(strh + 16, info.dwInitialFrames);
    PutU32(strh + 20, info.dwScale);
    PutU32(strh + 24, info.dwRate);
    PutU32(strh + 28, info.dwStart);
    PutU32(h + kStrhSuggestedBuffer, bufferSize);
    PutU32(strh + 40, info.dwQuality);
    PutU32(strh + 44, info.dwSampleSize);
    AVIRECT frame = info.rcFrame;
    if (frame.right <= frame.left || frame.bottom <= frame.top)
        frame = {0, 0, dib.width, dib.height};
    PutU16(strh + 48, Int16Bits(frame.left));
    PutU16(strh + 50, Int16Bits(frame.top));
    PutU16(strh + 52, Int16Bits(frame.right));
    PutU16(strh + 54, Int16Bits(frame.bottom));

    PutChunk(h + kStrf, "strf", formatSize);
    std::memcpy(h + kStrfData, format, formatSize);
    PutChunk(h + kStrfData + formatSize, "JUNK", kMaxFormatBytes - formatSize);

    // The super index is laid out in full but marked JUNK: a file that stays within one segment
    // is a plain AVI, read through idx1.
    PutChunk(h + kIndx, "JUNK", kIndxBytes);
    PutU16(h + kIndxData, 4);  // longs per entry; sub-type 0 and type 0, an index of indexes
    PutU32(h + kIndxData + 8, FrameChunkId(dib.mjpeg));

    PutChunk(h + kOdml, "JUNK", kOdmlBytes);
    PutU32(h + kOdml + 8, FourCC("odml"));
    PutChunk(h + kOdml + 12, "dmlh", kDmlhBytes);

    PutList(h + kFirstMovi, "movi", kHeaderBytes, kFirstMovi);
    return header;
}

}  // namespace avi
