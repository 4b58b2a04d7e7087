// Writes one AVI file of video frames, uncompressed or Motion-JPEG: the header, the frames in RIFF
// segments, the indexes, and the counts and sizes that keep the file readable while it grows.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording/avi_flush.h"
#include "recording/avi_format.h"
#include "recording/avi_io.h"
#include "recording/avi_layout.h"
#include "recording/avi_status.h"
#include "recording/avifile.h"

namespace avi {

constexpr uint64_t kDefaultSegmentLimit = uint64_t{1} << 30;

// The counts, sizes and index in the file catch up with the frames written at the first frame
// after this much time has passed since they last did, and the file's thread is then asked to
// push the new data to the disk. Every frame is then in them within a second of being written,
// whatever the frame rate, as long as frames keep coming (and at once when they come more than
// half a second apart); a recording killed at any moment reads back, index and all, at least up
// to the last catch-up.
constexpr std::chrono::milliseconds kUpdateInterval{500};

class AviWriter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Creates the file, which must be new. AVIERR_FILEOPEN when that fails, as when anything (a
    // file, a folder, a link even if it leads nowhere) has the name already.
    static Status Open(const std::string& utf8Path, std::unique_ptr<AviWriter>* writer);

    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Where the writer reads the time that decides the refreshes; the steady clock unless given.
    // Tests hand it a clock of their own to make hours of recording in seconds. Set before
    // CreateStream.
    void SetClock(Clock now) { m_now = std::move(now); }

    // Writes the header, with a provisional format from the frame rectangle until SetFormat.
    // Segments end once they would pass `segmentLimit` bytes.
    Status CreateStream(const AVISTREAMINFOA& info, uint64_t segmentLimit);
    // `position` may lie past the next frame's: the positions in between are filled with empty
    // frames, which players show as the picture before them, so the file keeps the time that
    // passed. A position before the next frame's, or a first frame not at 0, is AVIERR_BADPARAM.
    Status SetFormat(int32_t position, const uint8_t* block, int32_t size);
    Status WriteFrame(int32_t position, const uint8_t* pixels, int32_t size);

    // Writes the indexes and the final counts and sizes, and closes the file. A file without a
    // frame (no header, no frame written yet, or a first frame the disk had no room for) holds no
    // recording and is removed instead; Removed() then says so. Reports the first failure; the
    // file is left as readable as the failure allows.
    Status Finish();
    bool Removed() const { return m_removed; }

  private:
    enum class ChunkKind : uint8_t { Frame, Palette, EmptyRun };
    struct IndexEntry {
        uint32_t offset;  // of the (first) chunk's header, from the segment's 'movi' fourcc
        uint32_t size;    // of the chunk's data; for a run of empty frames, how many there are
        ChunkKind kind;
    };

    explicit AviWriter(std::string utf8Path, int fd);

    Status WriteFailure(int error);
    Status CheckPosition(int32_t position, const std::string& what) const;
    void PrepareEmptyChunks();
    Status WriteGap(uint32_t positions);
    uint32_t EmptyFramesThatFit() const;
    Status MoveToNewSegment(uint64_t firstChunkBytes);
    Status Reserve(uint64_t end);
    void GrowIndexFor(size_t entries);
    uint32_t BuildPaletteChange();
    uint64_t ClosingBytes(uint64_t frames, uint64_t entries) const;

    // Standard indexes written into movi at each refresh of the counts, each covering the chunks
    // since the one before and listed in the super index at once: a recording killed at any
    // moment has an index up to its last refresh. When the super index has no free place left,
    // the latest of them are merged into one that takes the place of the first of them. When the
    // segment closes, its full index takes their place in the super index and they become JUNK.
    Status WriteLiveIndex(bool* written);
    size_t LiveIndexPlace() const;
    int PublishLiveIndex();
    int RetireLiveIndexes(bool plainFile);

    int WriteHeaderPart(const std::vector<uint8_t>& header, uint64_t end);
    int CloseSegment(bool last);
    int StartSegment();
    // The standard index of the open segment's frames from m_entries[firstEntry] on, `frames` of
    // them.
    int WriteStandardIndex(uint64_t at, size_t firstEntry, uint32_t frames);
    int WriteIdx1(uint64_t at);
    int UpdateCounts();
    // The suggested buffer size and data rate in the header, once a larger Motion-JPEG frame
    // than they allow for has been written.
    int UpdateBufferFields();
    // True once no name leads to the file any more.
    bool RemoveIfStillOurs();

    std::string m_path;
    FileDescriptor m_file;

    bool m_headerWritten = false;
    bool m_hasFormat = false;
    AVISTREAMINFOA m_info{};
    bool m_mjpeg = false;
    uint32_t m_frameChunkId = 0;     // 00db or 00dc
    uint32_t m_largestFrame = 0;     // of the frames written
    uint32_t m_largestInHeader = 0;  // as the header's buffer size and data rate allow for
    uint64_t m_segmentLimit = kDefaultSegmentLimit;

    // The latest format given, and the colour table as of the last frame written: a difference
    // between the two goes into the file as a palette change before the next frame.
    std::array<uint8_t, kMaxFormatBytes> m_format{};
    uint32_t m_formatSize = 0;
    DibFormat m_dib;
    std::array<uint8_t, 4 * kMaxColourEntries> m_filePalette{};
    std::array<uint8_t, 8 + 4 + 4 * kMaxColourEntries> m_paletteChunk{};

    // The open segment, 0 being the RIFF AVI one. m_end is the end of the last complete chunk:
    // what lies past it is unfinished and is overwritten or cut off.
    uint32_t m_segment = 0;
    bool m_segmentOpen = false;
    bool m_openDml = false;
    uint64_t m_riffAt = 0;
    uint64_t m_moviAt = layout::kFirstMovi;
    uint64_t m_end = 0;
    uint32_t m_segmentFrames = 0;   // frame chunks in the open segment, empty ones included
    uint32_t m_segmentEntries = 0;  // every chunk of the open segment that idx1 lists
    uint32_t m_totalFrames = 0;
    std::vector<IndexEntry> m_entries;   // the open segment's chunks
    std::vector<uint8_t> m_indexBlock;   // indexes go out through this, a block at a time
    std::vector<uint8_t> m_emptyChunks;  // headers of empty frame chunks, back to back

    struct LiveIndex {
        uint64_t at;
        uint32_t bytes;
        uint32_t frames;
        size_t firstEntry;    // of m_entries, the first it covers
        uint32_t firstFrame;  // of the segment, the first it covers
    };
    // The open segment's, in super index order; the last one may still wait for its place.
    std::vector<LiveIndex> m_liveIndexes;
    size_t m_liveIndexedEntries = 0;  // of m_entries, covered by them
    uint32_t m_liveIndexedFrames = 0;
    // Where the last one written goes among them: at the end, or in place of those from there on.
    size_t m_livePlace = 0;
    size_t m_mergedIndexes = 0;     // the first ones, each made by merging others
    bool m_superIndexLive = false;  // indx and odml are no longer JUNK in the header

    // Blocks are set aside ahead of the data, so that the indexes that end the file always find
    // room, even once the disk is full.
    bool m_canReserve = true;
    uint64_t m_reservedEnd = 0;

    Clock m_now = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point m_lastUpdate;
    Status m_writeError;  // once set, every later write fails with it
    bool m_removed = false;

    // Declared after the descriptor, so that the thread is joined before the file is closed.
    BackgroundFlush m_flush;
};

}  // namespace avi
