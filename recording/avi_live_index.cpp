// Indexes kept current while recording, so that a recording killed at any moment has one.
//
// Every file state in between stays valid: a live index is complete inside movi before the sizes
// take it in, and complete inside the sizes before the super index lists it; the full index of a
// segment replaces them in the super index only once it is complete itself.
#include "recording/avi_writer.h"

namespace avi {

Status AviWriter::WriteLiveIndex(bool* written) {
    *written = false;
    const uint32_t frames = m_segmentFrames - m_liveIndexedFrames;
    if (frames == 0) return Status::Success();
    // Past the last free place in the super index the index waits for the segment to close. With
    // two refreshes a second that takes over half an hour of one segment, and only recordings
    // below half a megabyte a second keep a segment that long.
    if (m_segment + m_liveIndexes.size() >= kSuperIndexEntries) return Status::Success();
    const uint64_t bytes = layout::StandardIndexBytes(frames);
    const uint64_t closing = ClosingBytes(m_segmentFrames, m_segmentEntries);
    // A segment too full for it closes at the next frame, with its full index.
    if (m_end + bytes + closing - m_riffAt > m_segmentLimit) return Status::Success();
    Status room = Reserve(m_end + bytes + closing);
    if (!room.Ok()) return room;
    if (int error = WriteStandardIndex(m_end, m_liveIndexedEntries, frames)) {
        return WriteFailure(error);
    }
    m_liveIndexes.push_back({m_end, static_cast<uint32_t>(bytes), frames});
    m_end += bytes;
    m_liveIndexedEntries = m_entries.size();
    m_liveIndexedFrames = m_segmentFrames;
    *written = true;
    return Status::Success();
}

int AviWriter::PublishLiveIndex() {
    const int fd = m_file.Get();
    const LiveIndex& live = m_liveIndexes.back();
    const uint32_t place = m_segment + static_cast<uint32_t>(m_liveIndexes.size()) - 1;
    uint8_t entry[16];
    PutU64(entry, live.at);
    PutU32(entry + 8, live.bytes);
    PutU32(entry + 12, live.frames);
    int error = WriteAllAt(fd, layout::kIndxEntries + 16 * uint64_t{place}, entry, sizeof entry);
    if (!error) error = WriteU32At(fd, layout::kIndxEntriesInUse, place + 1);
    if (!error && !m_superIndexLive) {
        error = WriteU32At(fd, layout::kDmlhGrandFrames, m_totalFrames);
        if (!error) error = WriteU32At(fd, layout::kIndx, FourCC("indx"));
        if (!error) error = WriteU32At(fd, layout::kOdml, FourCC("LIST"));
        if (!error) m_superIndexLive = true;
    }
    return error;
}

int AviWriter::RetireLiveIndexes(bool plainFile) {
    const int fd = m_file.Get();
    if (plainFile && m_superIndexLive) {
        // A file of one segment ends as a plain AVI, read through its idx1, which is complete.
        int error = WriteU32At(fd, layout::kIndx, FourCC("JUNK"));
        if (!error) error = WriteU32At(fd, layout::kOdml, FourCC("JUNK"));
        if (error) return error;
        m_superIndexLive = false;
    }
    // Nothing points at them any more; as JUNK every reader skips them.
    for (const LiveIndex& live : m_liveIndexes) {
        if (int error = WriteU32At(fd, live.at, FourCC("JUNK"))) return error;
    }
    m_liveIndexes.clear();
    return 0;
}

}  // namespace avi
