/*
 * Checks AVI files in two ways: by comparing the frames ffmpeg decodes with ones generated from
 * the test format, and by comparing numbers in the raw bytes with the parsed chunk tree. The
 * structure checks take ids, offsets and sizes from the tree, then read the headers and indexes at
 * fixed offsets and expect them to agree. Finished files go to the plain or the OpenDML check. For
 * a file cut off while recording, SegmentsAsSized first trims it to its complete segments, and its
 * result is then passed to CheckIndexSoFar together with the same bytes.
 */
#include "tests/recording/avi_checks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The index of the first frame that differs, or -1; whole frames are too large to print.
int FirstDifferentFrame(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& expected,
                        size_t frameBytes) {
    // The longer side sets the count, so a missing or surplus whole frame is reported as a
    // difference: with 3 frames decoded and 2 expected, the result is 2.
    const size_t frames = std::max(decoded.size(), expected.size()) / frameBytes;
    for (size_t i = 0; i < frames; ++i) {
        const size_t at = i * frameBytes;
        // The two size tests come first so that the comparison never reads past the shorter
        // vector.
        if (at + frameBytes > decoded.size() || at + frameBytes > expected.size() ||
            !std::equal(decoded.begin() + at, decoded.begin() + at + frameBytes,
                        expected.begin() + at)) {
            return static_cast<int>(i);
        }
    }
    // The division above drops an incomplete last frame, so equal whole frames are not enough.
    // With frames of 100 bytes, 250 bytes against 200 compare equal for frames 0 and 1, and the
    // differing sizes then give 2.
    return decoded.size() == expected.size() ? -1 : static_cast<int>(frames);
}

}  // namespace

std::vector<uint8_t> ExpectedFrames(const TestFormat& format, int first, int count,
                                    const std::vector<int>& paletteSeeds) {
    std::vector<uint8_t> expected;
    for (int i = first; i < first + count; ++i) {
        // Seeds are indexed by the frame's number in the recording, not by its place in the
        // result: first 5 and count 3 read seeds 5 to 7, so the list must reach that far even when
        // the earlier frames are not wanted.
        const int seed = paletteSeeds.empty() ? 0 : paletteSeeds[i];
        const std::vector<uint8_t> frame = format.Decoded(format.Frame(i), seed);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    return expected;
}

void ExpectDecodesTo(const std::string& path, const TestFormat& format,
                     const std::vector<uint8_t>& expected, const std::string& inputOptions) {
    const auto decoded = DecodeFrames(path, format.DecodeFormat(), inputOptions);
    // A failed ASSERT leaves only this function, which protects the dereferences below; the
    // calling test carries on.
    ASSERT_TRUE(decoded) << "ffmpeg could not decode " << path;
    EXPECT_EQ(decoded->size() / format.DecodedBytes(), expected.size() / format.DecodedBytes());
    EXPECT_EQ(FirstDifferentFrame(*decoded, expected, format.DecodedBytes()), -1)
        << "the first frame that differs";
}

// The pointers refer to elements of movi.children, so the parsed tree must outlive the result and
// stay unchanged. Index chunks such as ix00 are left out.
std::vector<const Chunk*> MediaChunks(const Chunk& movi) {
    std::vector<const Chunk*> media;
    for (const Chunk& chunk : movi.children) {
        if (chunk.id == "00db" || chunk.id == "00dc" || chunk.id == "00pc") media.push_back(&chunk);
    }
    return media;
}

std::vector<const Chunk*> FrameChunks(const Chunk& movi) {
    std::vector<const Chunk*> frames;
    for (const Chunk& chunk : movi.children) {
        if (chunk.id == "00db" || chunk.id == "00dc") frames.push_back(&chunk);
    }
    return frames;
}

namespace {

// avih and strh fields, by offset in the chunk's data.
constexpr uint64_t kAvihFlags = 12, kAvihTotalFrames = 16, kAvihStreams = 24;
constexpr uint64_t kStrhLength = 32;

// Palette changes are not counted, as they take no time and the header totals leave them out.
size_t CountFrames(const Chunk& movi) {
    return FrameChunks(movi).size();
}

}  // namespace

void CheckPlainAvi(const std::vector<uint8_t>& file, const std::vector<uint8_t>& format,
                   uint32_t frames) {
    const std::vector<Chunk> top = ParseRiff(file);
    ASSERT_EQ(top.size(), 1u);
    const Chunk& riff = top[0];
    ASSERT_EQ(riff.type, "AVI ");
    const Chunk* hdrl = riff.Find("hdrl");
    const Chunk* movi = riff.Find("movi");
    const Chunk* idx1 = riff.Find("idx1");
    ASSERT_TRUE(hdrl && movi && idx1);
    const Chunk* avih = hdrl->Find("avih");
    const Chunk* strl = hdrl->Find("strl");
    ASSERT_TRUE(avih && strl);
    EXPECT_EQ(U32At(file, avih->DataOffset() + kAvihFlags), 0x110u)
        << "AVIF_HASINDEX | AVIF_ISINTERLEAVED";
    EXPECT_EQ(U32At(file, avih->DataOffset() + kAvihTotalFrames), frames);
    EXPECT_EQ(U32At(file, avih->DataOffset() + kAvihStreams), 1u);
    const Chunk* strh = strl->Find("strh");
    const Chunk* strf = strl->Find("strf");
    ASSERT_TRUE(strh && strf);
    EXPECT_EQ(U32At(file, strh->DataOffset() + kStrhLength), frames);
    ASSERT_EQ(strf->size, format.size());
    // Reads as many bytes of the file as the format has; the size assertion before it keeps that
    // within the strf chunk.
    EXPECT_TRUE(std::equal(format.begin(), format.end(), file.begin() + strf->DataOffset()));
    EXPECT_FALSE(strl->Find("indx")) << "the super index stays JUNK in a one-segment file";
    EXPECT_FALSE(hdrl->Find("odml")) << "so does the OpenDML header";
    EXPECT_EQ(CountFrames(*movi), frames);

    const std::vector<const Chunk*> media = MediaChunks(*movi);
    // Fatal, because the loop reads one 16-byte entry for each chunk: id, flags, offset and size,
    // four bytes each.
    ASSERT_EQ(idx1->size, 16 * media.size());
    // The offsets in idx1 count from the movi four-character code, which follows the list's 8
    // bytes of id and size. The first chunk comes right after that code, so its entry holds 4.
    const uint64_t moviFourcc = movi->offset + 8;
    for (size_t i = 0; i < media.size(); ++i) {
        const uint64_t entry = idx1->DataOffset() + 16 * i;
        EXPECT_EQ(U32At(file, entry), U32At(file, media[i]->offset)) << "entry " << i;
        const uint32_t flags = media[i]->id == "00pc" ? 0x100u : media[i]->size > 0 ? 0x10u : 0u;
        EXPECT_EQ(U32At(file, entry + 4), flags)
            << "key frames, empty frames that are none, and palette changes that take no time";
        EXPECT_EQ(U32At(file, entry + 8), media[i]->offset - moviFourcc) << "entry " << i;
        EXPECT_EQ(U32At(file, entry + 12), media[i]->size) << "entry " << i;
    }
}

// ASSERT macros need a void function, so here a failed EXPECT is followed by an explicit return
// wherever later reads depend on it.
size_t CheckOpenDml(const std::vector<uint8_t>& file, uint32_t frames, uint64_t segmentLimit) {
    const std::vector<Chunk> top = ParseRiff(file);
    EXPECT_GE(top.size(), 2u);
    if (top.size() < 2) return top.size();
    EXPECT_EQ(top[0].type, "AVI ");
    const Chunk* hdrl = top[0].Find("hdrl");
    const Chunk* strl = hdrl ? hdrl->Find("strl") : nullptr;
    const Chunk* indx = strl ? strl->Find("indx") : nullptr;
    const Chunk* odml = hdrl ? hdrl->Find("odml") : nullptr;
    EXPECT_TRUE(indx && odml) << "the super index and the OpenDML header are in use";
    if (!indx || !odml) return top.size();

    const uint64_t super = indx->DataOffset();
    EXPECT_EQ(U32At(file, super) & 0xFFFF, 4u) << "longs per entry";
    EXPECT_EQ(U32At(file, super) >> 16, 0u) << "an index of indexes";
    EXPECT_EQ(U32At(file, super + 4), top.size()) << "one entry per segment";
    EXPECT_EQ(U32At(file, super + 8), U32At(file, top[0].Find("movi")->children[0].offset));

    uint32_t total = 0;
    for (size_t s = 0; s < top.size(); ++s) {
        const Chunk& riff = top[s];
        if (s > 0) {
            EXPECT_EQ(riff.type, "AVIX") << "segment " << s;
        }
        const Chunk* movi = riff.Find("movi");
        // Only a segment of one frame may pass the limit: a frame is never split.
        if (movi && CountFrames(*movi) > 1) {
            // A RIFF size leaves out its own 8 bytes of id and size, which do count towards the
            // limit.
            EXPECT_LE(riff.size + 8, segmentLimit) << "segment " << s << " is over the limit";
        }
        EXPECT_TRUE(movi && !movi->children.empty() && movi->children.back().id == "ix00")
            << "segment " << s << " ends in its standard index";
        // A skipped segment adds nothing to the total, so the frame count after the loop normally
        // fails as well.
        if (!movi || movi->children.empty() || movi->children.back().id != "ix00") continue;
        const Chunk& ix = movi->children.back();
        // The entries follow a 24-byte header and hold an 8-byte offset, a 4-byte size and a
        // 4-byte frame count. Segment 2 has its entry at super + 56.
        const uint64_t entry = super + 24 + 16 * s;
        EXPECT_EQ(U64At(file, entry), ix.offset) << "segment " << s;
        EXPECT_EQ(U32At(file, entry + 8), ix.size + 8) << "segment " << s;
        const std::vector<const Chunk*> chunks = FrameChunks(*movi);
        EXPECT_EQ(U32At(file, entry + 12), chunks.size()) << "segment " << s;

        const uint64_t data = ix.DataOffset();
        EXPECT_EQ(U32At(file, data), 2u | 1u << 24) << "2 longs per entry, an index of chunks";
        if (!chunks.empty()) {
            EXPECT_EQ(U32At(file, data + 8), U32At(file, chunks[0]->offset))
                << "segment " << s << ": the index names the frames' chunk id";
        }
        EXPECT_EQ(U32At(file, data + 4), chunks.size()) << "segment " << s;
        const uint64_t base = U64At(file, data + 12);
        EXPECT_EQ(base, movi->offset + 8) << "segment " << s;
        // Entry i ends at byte 24 + 8 * i + 8 of the index data; the second condition keeps a too
        // short index from being read past its end.
        for (size_t i = 0; i < chunks.size() && 24 + 8 * i + 8 <= ix.size; ++i) {
            // Unlike idx1, a standard index points at the frame's data, past the chunk's 8-byte
            // header. A frame that comes first in movi has its header at base + 4, so its entry
            // holds 12.
            EXPECT_EQ(base + U32At(file, data + 24 + 8 * i), chunks[i]->DataOffset())
                << "segment " << s << " frame " << i;
            // An empty frame repeats the picture before it: the size's top bit marks it as no
            // key frame.
            const uint32_t size = chunks[i]->size > 0 ? chunks[i]->size : 0x80000000u;
            EXPECT_EQ(U32At(file, data + 28 + 8 * i), size) << "segment " << s << " frame " << i;
        }
        total += static_cast<uint32_t>(chunks.size());
    }
    EXPECT_EQ(total, frames);

    const Chunk* first = top[0].Find("movi");
    const Chunk* idx1 = top[0].Find("idx1");
    EXPECT_TRUE(idx1) << "the first segment keeps its idx1 for readers without OpenDML";
    if (idx1) {
        EXPECT_EQ(idx1->size, 16 * MediaChunks(*first).size());
    }
    // Three counts are told apart here: avih covers the first segment, while strh and dmlh cover
    // the whole file.
    EXPECT_EQ(U32At(file, hdrl->Find("avih")->DataOffset() + kAvihTotalFrames), CountFrames(*first))
        << "avih counts the first segment's frames";
    EXPECT_EQ(U32At(file, strl->Find("strh")->DataOffset() + kStrhLength), frames);
    const Chunk* dmlh = odml->Find("dmlh");
    EXPECT_TRUE(dmlh);
    if (dmlh) {
        EXPECT_EQ(U32At(file, dmlh->DataOffset()), frames);
    }
    return top.size();
}

std::vector<Chunk> SegmentsAsSized(const std::vector<uint8_t>& file) {
    uint64_t end = 0;
    // Twelve bytes are the id, size and type of a RIFF header; a shorter remainder is not taken
    // for a segment.
    while (end + 12 <= file.size() &&
           std::equal(file.begin() + end, file.begin() + end + 4, std::string("RIFF").begin())) {
        const uint64_t next = end + 8 + U32At(file, end + 4);
        // The end stays at the last segment that fits. In a file of 1000 bytes, a first size of
        // 592 moves it to 600; a second size of 500 would reach 1108, so the test fails and the
        // first 600 bytes are parsed.
        if (next > file.size()) {
            ADD_FAILURE() << "a RIFF size runs past the written file";
            break;
        }
        end = next;
    }
    // The copy starts at byte 0, so chunk offsets in the result also hold for the untrimmed file.
    return ParseRiff({file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end)});
}

uint32_t CheckIndexSoFar(const std::vector<uint8_t>& file, const std::vector<Chunk>& top) {
    const Chunk* hdrl = top.at(0).Find("hdrl");
    const Chunk* indx = hdrl->Find("strl")->Find("indx");
    EXPECT_TRUE(indx) << "the super index is in use from the first refresh on";
    EXPECT_TRUE(hdrl->Find("odml"));
    if (!indx) return 0;
    std::vector<const Chunk*> frames;
    uint64_t end = 0;
    for (const Chunk& riff : top) {
        for (const Chunk* chunk : FrameChunks(*riff.Find("movi"))) frames.push_back(chunk);
        // After the loop this is the end of the last segment, the bound that the indexes must stay
        // within.
        end = riff.offset + 8 + riff.size;
    }

    const uint64_t super = indx->DataOffset();
    const uint32_t inUse = U32At(file, super + 4);
    EXPECT_GE(inUse, 1u);
    EXPECT_LE(24 + 16 * uint64_t{inUse}, indx->size);
    // Runs on across the indexes, so each must continue where the one before it stopped: after a
    // first index of 10 entries, the second must start with frame 10.
    size_t next = 0;  // the next frame chunk an index must list
    uint32_t positions = 0;
    for (uint32_t e = 0; e < inUse && 24 + 16 * uint64_t{e} + 16 <= indx->size; ++e) {
        const uint64_t entry = super + 24 + 16 * uint64_t{e};
        const uint64_t at = U64At(file, entry);
        const uint32_t bytes = U32At(file, entry + 8);
        const uint32_t duration = U32At(file, entry + 12);
        EXPECT_LE(at + bytes, end) << "index " << e << " lies past the sizes";
        // Nothing past the sizes can be relied on, so the index is not read.
        if (at + bytes > end) break;
        // Offsets here start at the index chunk's header, 8 bytes before its data: the entry count
        // is at 12, the base at 20 and the entries from 32.
        EXPECT_EQ(U32At(file, at), U32At({'i', 'x', '0', '0'}, 0)) << "index " << e;
        EXPECT_EQ(U32At(file, at + 12), duration) << "index " << e << " entries";
        // 8 bytes of chunk header, 24 of index header and 8 for each entry: 10 entries make 112
        // bytes.
        EXPECT_EQ(bytes, 32 + 8 * uint64_t{duration}) << "index " << e;
        const uint64_t base = U64At(file, at + 20);
        for (uint32_t i = 0; i < duration && next < frames.size(); ++i, ++next) {
            const uint64_t place = at + 32 + 8 * uint64_t{i};
            EXPECT_EQ(base + U32At(file, place), frames[next]->DataOffset())
                << "index " << e << " entry " << i;
            const uint32_t size = frames[next]->size > 0 ? frames[next]->size : 0x80000000u;
            EXPECT_EQ(U32At(file, place + 4), size) << "index " << e << " entry " << i;
        }
        // Adds the claimed count even when the loop ran out of frames. An index of 5 entries with
        // 3 frames left has 3 compared but adds 5, which the check below catches.
        positions += duration;
    }
    // Fewer positions than frames is accepted, since the last frames may not be indexed yet; the
    // caller gets the number to judge how far the index reaches.
    EXPECT_LE(positions, frames.size()) << "the index lists more frames than the segments hold";
    return positions;
}
