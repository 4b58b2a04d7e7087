// The indexes that close a segment: the OpenDML standard index and idx1.
#include <cstring>

#include "recording/avi_writer.h"

namespace avi {

namespace {

// Sends bytes to the file through a fixed block, so that an index of millions of entries needs
// no buffer of its own size. The first failure is kept and later output dropped.
class BlockOutput {
  public:
    BlockOutput(int fd, uint64_t at, std::vector<uint8_t>& block)
        : m_fd(fd), m_at(at), m_block(block) {}

    uint8_t* Next(size_t bytes) {
        if (m_used + bytes > m_block.size()) Flush();
        uint8_t* place = m_block.data() + m_used;
        m_used += bytes;
        return place;
    }

    int Finish() {
        Flush();
        return m_error;
    }

  private:
    void Flush() {
        if (m_error == 0 && m_used > 0) m_error = WriteAllAt(m_fd, m_at, m_block.data(), m_used);
        m_at += m_used;
        m_used = 0;
    }

    int m_fd;
    uint64_t m_at;
    std::vector<uint8_t>& m_block;
    size_t m_used = 0;
    int m_error = 0;
};

}  // namespace

int AviWriter::WriteStandardIndex(uint64_t at, size_t firstEntry, uint32_t frames) {
    BlockOutput out(m_file.Get(), at, m_indexBlock);
    uint8_t* header = out.Next(32);
    PutU32(header, FourCC("ix00"));
    PutU32(header + 4, static_cast<uint32_t>(layout::StandardIndexBytes(frames) - 8));
    PutU16(header + 8, 2);  // longs per entry
    header[10] = 0;         // sub-type: plain chunks
    header[11] = 1;         // type: an index of chunks
    PutU32(header + 12, frames);
    PutU32(header + 16, m_frameChunkId);
    PutU64(header + 20, m_moviAt + 8);
    PutU32(header + 28, 0);
    // Offsets here point at the chunk's data, and a clear top bit of the size marks a key frame.
    for (size_t i = firstEntry; i < m_entries.size(); ++i) {
        const IndexEntry& entry = m_entries[i];
        if (entry.kind == ChunkKind::Palette) continue;
        if (entry.kind == ChunkKind::Frame) {
            uint8_t* place = out.Next(8);
            PutU32(place, entry.offset + 8);
            PutU32(place + 4, entry.size);
            continue;
        }
        for (uint32_t k = 0; k < entry.size; ++k) {
            uint8_t* place = out.Next(8);
            PutU32(place, entry.offset + 8 * k + 8);
            PutU32(place + 4, kNotKeyFrame);
        }
    }
    return out.Finish();
}

int AviWriter::WriteIdx1(uint64_t at) {
    BlockOutput out(m_file.Get(), at, m_indexBlock);
    uint8_t* header = out.Next(8);
    PutU32(header, FourCC("idx1"));
    PutU32(header + 4, static_cast<uint32_t>(layout::Idx1Bytes(m_segmentEntries) - 8));
    for (const IndexEntry& entry : m_entries) {
        const uint32_t count = entry.kind == ChunkKind::EmptyRun ? entry.size : 1;
        for (uint32_t k = 0; k < count; ++k) {
            uint8_t* place = out.Next(16);
            if (entry.kind == ChunkKind::Palette) {
                PutU32(place, FourCC("00pc"));
                PutU32(place + 4, kAviifNoTime);
                PutU32(place + 8, entry.offset);
                PutU32(place + 12, entry.size);
            } else if (entry.kind == ChunkKind::Frame) {
                PutU32(place, m_frameChunkId);
                PutU32(place + 4, AVIIF_KEYFRAME);
                PutU32(place + 8, entry.offset);
                PutU32(place + 12, entry.size);
            } else {
                // An empty frame repeats the picture before it, so it is no key frame.
                PutU32(place, m_frameChunkId);
                PutU32(place + 4, 0);
                PutU32(place + 8, entry.offset + 8 * k);
                PutU32(place + 12, 0);
            }
        }
    }
    return out.Finish();
}

}  // namespace avi
