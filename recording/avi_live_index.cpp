// Indexes kept current while recording, so that a recording killed at any moment has one.
//
// Every file state in between stays valid: a live index is complete inside movi before the sizes
// take it in, and complete inside the sizes before the super index lists it; an index that
// replaces others in the super index (a merged one, or the segment's full index) takes their
// place only once it is complete itself and once they have left the super index, so that no
// frame is ever listed twice and none that was listed stops being so.
#include "recording/avi_writer.h"

namespace avi {

size_t AviWriter::LiveIndexPlace() const {
    // The open segment has the places after the closed segments' ones.
    const size_t places = kSuperIndexEntries - m_segment;
    if (m_liveIndexes.size() < places) return m_liveIndexes.size();
    // With all of them taken (after half an hour of refreshes in the first segment), the indexes
    // since the last merge become one, which frees all but one of their places. Each merge keeps
    // its place for good, so once merged ones fill half of the places, everything goes into one:
    // what a merge writes stays in proportion to the frames since the one before, and the index
    // never runs out of room however long the segment lasts.
    return m_mergedIndexes < places / 2 ? m_mergedIndexes : 0;
}

Status AviWriter::WriteLiveIndex(bool* written) {
    *written = false;
    if (m_segmentFrames == m_liveIndexedFrames) return Status::Success();
    const size_t place = LiveIndexPlace();
    const bool merging = place < m_liveIndexes.size();
    const size_t firstEntry = merging ? m_liveIndexes[place].firstEntry : m_liveIndexedEntries;
    const uint32_t firstFrame = merging ? m_liveIndexes[place].firstFrame : m_liveIndexedFrames;
    const uint32_t frames = m_segmentFrames - firstFrame;
    const uint64_t bytes = layout::StandardIndexBytes(frames);
    const uint64_t closing = ClosingBytes(m_segmentFrames, m_segmentEntries);
    // A segment too full for it closes within a few frames, with its full index.
    if (m_end + bytes + closing - m_riffAt > m_segmentLimit) return Status::Success();
    Status room = Reserve(m_end + bytes + closing);
    if (!room.Ok()) return room;
    if (int error = WriteStandardIndex(m_end, firstEntry, frames)) {
        return WriteFailure(error);
    }
    // Listed at once, so that the segment's close and a failed publish turn it into JUNK as well.
    m_liveIndexes.push_back({m_end, static_cast<uint32_t>(bytes), frames, firstEntry, firstFrame});
    m_livePlace = place;
    m_end += bytes;
    m_liveIndexedEntries = m_entries.size();
    m_liveIndexedFrames = m_segmentFrames;
    *written = true;
    return Status::Success();
}

int AviWriter::PublishLiveIndex() {
    const int fd = m_file.Get();
    const LiveIndex& live = m_liveIndexes.back();
    const uint32_t place = m_segment + static_cast<uint32_t>(m_livePlace);
    const bool merged = m_livePlace + 1 < m_liveIndexes.size();
    uint8_t entry[16];
    PutU64(entry, live.at);
    PutU32(entry + 8, live.bytes);
    PutU32(entry + 12, live.frames);
    int error = 0;
    // The indexes a merged one replaces leave the super index first: the ones before its place
    // then still list a run of frames from the segment's first, and it takes the place of the
    // first of them, covering the same frames and those after.
    if (merged) error = WriteU32At(fd, layout::kIndxEntriesInUse, place + 1);
    if (!error) {
        error = WriteAllAt(fd, layout::kIndxEntries + 16 * uint64_t{place}, entry, sizeof entry);
    }
    if (!error && !merged) error = WriteU32At(fd, layout::kIndxEntriesInUse, place + 1);
    if (!error && !m_superIndexLive) {
        error = WriteU32At(fd, layout::kDmlhGrandFrames, m_totalFrames);
        if (!error) error = WriteU32At(fd, layout::kIndx, FourCC("indx"));
        if (!error) error = WriteU32At(fd, layout::kOdml, FourCC("LIST"));
        if (!error) m_superIndexLive = true;
    }
    if (error || !merged) return error;
    const auto replaced = m_liveIndexes.begin() + static_cast<std::ptrdiff_t>(m_livePlace);
    for (auto old = replaced; old + 1 != m_liveIndexes.end(); ++old) {
        if (int junk = WriteU32At(fd, old->at, FourCC("JUNK"))) return junk;
    }
    m_liveIndexes.erase(replaced, m_liveIndexes.end() - 1);
    m_mergedIndexes = m_livePlace + 1;
    return 0;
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
    m_mergedIndexes = 0;
    return 0;
}

}  // namespace avi
