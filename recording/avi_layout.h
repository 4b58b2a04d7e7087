// Where everything sits in the files the writer makes, and little-endian byte access.
//
// The header has a fixed size whatever the format, so every field patched while recording has a
// constant offset:
//
//   RIFF 'AVI '
//     LIST 'hdrl'
//       avih
//       LIST 'strl'
//         strh
//         strf              the format as given; JUNK fills the rest of kMaxFormatBytes
//         JUNK or indx      the OpenDML super index; in use from the first refresh on, and JUNK
//                           again in a file that ends within one segment
//       JUNK or LIST 'odml' dmlh with the frames of the whole file, the same way
//     LIST 'movi'           00db frames (00dc for Motion-JPEG), 00pc palette changes; ix00 when
//                           more segments follow; live ix00 indexes while recording, JUNK once
//                           replaced
//     idx1
//   RIFF 'AVIX'             further segments, past the segment limit
//     LIST 'movi'           frames, palette changes, ix00 at the end
#pragma once

#include <cstdint>

#include "recording/avi_format.h"

namespace avi {

constexpr uint32_t FourCC(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

inline void PutU16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutU32(uint8_t* at, uint32_t value) {
    PutU16(at, value);
    PutU16(at + 2, value >> 16);
}
inline void PutU64(uint8_t* at, uint64_t value) {
    PutU32(at, static_cast<uint32_t>(value));
    PutU32(at + 4, static_cast<uint32_t>(value >> 32));
}
inline uint32_t GetU16(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8;
}
inline uint32_t GetU32(const uint8_t* at) {
    return GetU16(at) | GetU16(at + 2) << 16;
}

// The chunk id of the stream's frames, empty ones included: readers take a chunk's kind from its
// last two letters, "db" for an uncompressed picture and "dc" for a compressed one.
constexpr uint32_t FrameChunkId(bool compressed) {
    return compressed ? FourCC("00dc") : FourCC("00db");
}

// avih flags.
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
// idx1 flag of chunks that take no time, such as palette changes.
constexpr uint32_t kAviifNoTime = 0x100;
// The top bit of a size in a standard index: the chunk is no key frame.
constexpr uint32_t kNotKeyFrame = 0x80000000;

// Room in the super index: one entry per closed segment, and the places left for the open
// segment's live indexes, which are merged when they fill them. With 1 GiB segments that is 4 TiB,
// hours of uncompressed full-HD video.
constexpr uint32_t kSuperIndexEntries = 4096;

namespace layout {

constexpr uint64_t kHdrlList = 12;
constexpr uint64_t kAvih = 24;
constexpr uint64_t kAvihData = kAvih + 8;
constexpr uint32_t kAvihBytes = 56;
constexpr uint64_t kAvihFlags = kAvihData + 12;
constexpr uint64_t kAvihTotalFrames = kAvihData + 16;
constexpr uint64_t kAvihMaxBytesPerSec = kAvihData + 4;
constexpr uint64_t kAvihSuggestedBuffer = kAvihData + 28;

constexpr uint64_t kStrlList = kAvihData + kAvihBytes;
constexpr uint64_t kStrh = kStrlList + 12;
constexpr uint64_t kStrhData = kStrh + 8;
constexpr uint32_t kStrhBytes = 56;
constexpr uint64_t kStrhLength = kStrhData + 32;
constexpr uint64_t kStrhSuggestedBuffer = kStrhData + 36;

// strf and the JUNK after it always take this much, whatever the format's size.
constexpr uint64_t kStrf = kStrhData + kStrhBytes;
constexpr uint64_t kStrfData = kStrf + 8;
constexpr uint64_t kFormatSlotEnd = kStrf + 8 + kMaxFormatBytes + 8;

constexpr uint64_t kIndx = kFormatSlotEnd;
constexpr uint64_t kIndxData = kIndx + 8;
constexpr uint32_t kIndxBytes = 24 + 16 * kSuperIndexEntries;
constexpr uint64_t kIndxEntriesInUse = kIndxData + 4;
constexpr uint64_t kIndxEntries = kIndxData + 24;
constexpr uint64_t kStrlEnd = kIndxData + kIndxBytes;

constexpr uint64_t kOdml = kStrlEnd;
constexpr uint32_t kDmlhBytes = 248;
constexpr uint32_t kOdmlBytes = 4 + 8 + kDmlhBytes;
constexpr uint64_t kDmlhGrandFrames = kOdml + 20;
constexpr uint64_t kHdrlEnd = kOdml + 8 + kOdmlBytes;

constexpr uint64_t kFirstMovi = kHdrlEnd;
// The first frame's chunk starts here; everything before it is the header.
constexpr uint64_t kHeaderBytes = kFirstMovi + 12;

// A RIFF AVIX segment: its RIFF and LIST headers take this much before the first chunk.
constexpr uint64_t kSegmentHeaderBytes = 24;

// The fields patched while recording, pinned, so that the layout only ever changes on purpose.
static_assert(kAvihTotalFrames == 48 && kAvihFlags == 44);
static_assert(kStrhLength == 140);
static_assert(kIndx == 1244 && kIndxEntriesInUse == 1256 && kIndxEntries == 1276);
static_assert(kOdml == 66812 && kDmlhGrandFrames == 66832);
static_assert(kFirstMovi == 67080 && kHeaderBytes == 67092);

// The chunks that end a segment.
constexpr uint64_t StandardIndexBytes(uint64_t frames) {
    return 8 + 24 + 8 * frames;
}
constexpr uint64_t Idx1Bytes(uint64_t entries) {
    return 8 + 16 * entries;
}

}  // namespace layout
}  // namespace avi
