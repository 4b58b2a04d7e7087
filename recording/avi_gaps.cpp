// Positions skipped by the recorder, because it stalled or the disk fell behind, become empty
// frame chunks: players hold the picture before them, and the file keeps the time that passed.
#include <sys/uio.h>

#include <algorithm>

#include "recording/avi_writer.h"

namespace avi {

namespace {

// Headers of empty chunks go out this many per piece of a write, and a write takes up to
// kPiecesPerWrite pieces: a gap of an hour at 60 frames per second is one write.
constexpr uint32_t kEmptyChunksPerPiece = 4096;
constexpr size_t kPiecesPerWrite = 64;

}  // namespace

void AviWriter::PrepareEmptyChunks() {
    m_emptyChunks.resize(8 * size_t{kEmptyChunksPerPiece});
    for (uint32_t i = 0; i < kEmptyChunksPerPiece; ++i) {
        PutU32(&m_emptyChunks[8 * i], m_frameChunkId);
        PutU32(&m_emptyChunks[8 * i + 4], 0);
    }
}

uint32_t AviWriter::EmptyFramesThatFit() const {
    // Each empty frame takes its header, its standard index entry, and in the first segment its
    // idx1 entry.
    const uint64_t used = m_end - m_riffAt + ClosingBytes(m_segmentFrames, m_segmentEntries);
    if (used >= m_segmentLimit) return 0;
    const uint64_t each = 8 + 8 + (m_segment == 0 ? 16 : 0);
    return static_cast<uint32_t>(std::min<uint64_t>((m_segmentLimit - used) / each, UINT32_MAX));
}

Status AviWriter::WriteGap(uint32_t positions) {
    while (positions > 0) {
        uint32_t count = std::min(positions, EmptyFramesThatFit());
        // A segment takes at least one chunk, whatever the limit, so that the gap moves on.
        if (count == 0 && m_segmentFrames == 0) count = 1;
        if (count > 0) {
            const uint64_t bytes = 8 * uint64_t{count};
            Status room = Reserve(m_end + bytes +
                                  ClosingBytes(m_segmentFrames + count, m_segmentEntries + count));
            if (!room.Ok()) return room;
            GrowIndexFor(1);
            uint64_t at = m_end;
            for (uint32_t left = count; left > 0;) {
                iovec pieces[kPiecesPerWrite];
                size_t used = 0;
                uint64_t written = 0;
                while (left > 0 && used < kPiecesPerWrite) {
                    const uint32_t take = std::min(left, kEmptyChunksPerPiece);
                    pieces[used++] = {m_emptyChunks.data(), 8 * size_t{take}};
                    written += 8 * uint64_t{take};
                    left -= take;
                }
                if (int error = WriteAllAt(m_file.Get(), at, pieces, used)) {
                    return WriteFailure(error);
                }
                at += written;
            }
            m_entries.push_back(
                {static_cast<uint32_t>(m_end - (m_moviAt + 8)), count, ChunkKind::EmptyRun});
            m_end += bytes;
            m_segmentFrames += count;
            m_segmentEntries += count;
            m_totalFrames += count;
            positions -= count;
        }
        if (positions > 0) {
            Status moved = MoveToNewSegment(8);
            if (!moved.Ok()) return moved;
        }
    }
    return Status::Success();
}

}  // namespace avi
