#include "recording/avi_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "recording/avi_header.h"

namespace avi {

namespace {

// Reserving this far past what the next frame needs saves a system call on most frames.
constexpr uint64_t kReserveAhead = uint64_t{8} << 20;
constexpr size_t kIndexBlockBytes = 64 * 1024;

std::string FrameText(int64_t frame) {
    return "第" + std::to_string(frame) + "帧";
}

std::string FormatText(const DibFormat& dib) {
    return std::to_string(dib.width) + " × " + std::to_string(dib.height) + "、" +
           (dib.mjpeg ? std::string("Motion-JPEG") : std::to_string(dib.bitCount) + "位");
}

Status BadParam(std::string message) {
    return Status::Failure(AVIERR_BADPARAM, std::move(message));
}

}  // namespace

AviWriter::AviWriter(std::string utf8Path, int fd)
    : m_path(std::move(utf8Path)), m_file(fd), m_flush(fd, layout::kHeaderBytes) {}

Status AviWriter::Open(const std::string& utf8Path, std::unique_ptr<AviWriter>* writer) {
    // Always a new file: a link planted at the name in a shared folder is never followed, and a
    // file already there is never emptied.
    const int fd =
        ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        int error = errno;
        // O_EXCL says "exists" of a folder too, where "is a folder" tells the user more.
        struct stat info {};
        if (error == EEXIST && ::stat(utf8Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            error = EISDIR;
        return Status::Failure(AVIERR_FILEOPEN, FileErrorText(FileStep::Create, utf8Path, error));
    }
    writer->reset(new AviWriter(utf8Path, fd));
    return Status::Success();
}

Status AviWriter::WriteFailure(int error) {
    m_writeError = Status::Failure(AVIERR_FILEWRITE, FileErrorText(FileStep::Write, m_path, error));
    return m_writeError;
}

Status AviWriter::CreateStream(const AVISTREAMINFOA& info, uint64_t segmentLimit) {
    if (m_headerWritten) {
        return Status::Failure(AVIERR_UNSUPPORTED, "这里写出的AVI文件只含一个流");
    }
    if (info.fccType != streamtypeVIDEO) {
        return Status::Failure(AVIERR_UNSUPPORTED, "只能录制视频流");
    }
    const bool mjpeg = info.fccHandler == kMjpgCompression;
    if (info.fccHandler != 0 && info.fccHandler != FourCC("DIB ") && !mjpeg) {
        return Status::Failure(AVIERR_UNSUPPORTED, "只能录制未压缩或Motion-JPEG的视频");
    }
    if (info.dwScale == 0 || info.dwRate == 0) {
        return BadParam("流的帧率 " + std::to_string(info.dwRate) + "/" +
                        std::to_string(info.dwScale) + " 无效");
    }
    if (!m_writeError.Ok()) return m_writeError;
    m_info = info;
    m_segmentLimit = segmentLimit;
    m_mjpeg = mjpeg;
    m_frameChunkId = FrameChunkId(mjpeg);

    // Until the first format arrives the header describes 24-bit frames of the stream's
    // rectangle, so that a recording stopped before its first frame is still a valid, empty AVI.
    const int64_t width = std::max<int64_t>(1, int64_t{info.rcFrame.right} - info.rcFrame.left);
    const int64_t height = std::max<int64_t>(1, int64_t{info.rcFrame.bottom} - info.rcFrame.top);
    uint8_t provisional[kBitmapHeaderBytes] = {};
    PutU32(provisional, kBitmapHeaderBytes);
    PutU32(provisional + 4, static_cast<uint32_t>(width));
    PutU32(provisional + 8, static_cast<uint32_t>(height));
    PutU16(provisional + 12, 1);
    PutU16(provisional + 14, 24);
    if (mjpeg) {
        PutU32(provisional + 16, kMjpgCompression);
        PutU32(provisional + 20, static_cast<uint32_t>(3 * width * height));
    }
    DibFormat dib;
    Status parsed = mjpeg ? ParseMjpegFormat(provisional, sizeof provisional, &dib)
                          : ParseDibFormat(provisional, sizeof provisional, &dib);
    if (!parsed.Ok()) return BadParam("流的画面矩形太大");

    m_entries.reserve(1024);
    m_indexBlock.resize(kIndexBlockBytes);
    // A merged index joins the list before the ones it replaces leave it.
    m_liveIndexes.reserve(kSuperIndexEntries + 1);
    PrepareEmptyChunks();
    const std::vector<uint8_t> header = BuildHeader(m_info, provisional, sizeof provisional, dib);
    Status room = Reserve(layout::kHeaderBytes + ClosingBytes(0, 0));
    if (!room.Ok()) return room;
    if (int error = WriteAllAt(m_file.Get(), 0, header.data(), header.size())) {
        return WriteFailure(error);
    }
    m_headerWritten = true;
    m_segmentOpen = true;
    m_end = layout::kHeaderBytes;
    m_lastUpdate = m_now() - kUpdateInterval;
    return Status::Success();
}

Status AviWriter::SetFormat(int32_t position, const uint8_t* block, int32_t size) {
    if (!m_writeError.Ok()) return m_writeError;
    Status placed = CheckPosition(position, "给出了" + FrameText(position) + "的帧格式");
    if (!placed.Ok()) return placed;
    DibFormat dib;
    Status parsed =
        m_mjpeg ? ParseMjpegFormat(block, size, &dib) : ParseDibFormat(block, size, &dib);
    if (!parsed.Ok()) {
        // Once pictures are written, a Motion-JPEG stream takes no other format, valid or not.
        if (m_mjpeg && m_totalFrames > 0) parsed.code = AVIERR_UNSUPPORTED;
        return parsed;
    }
    const auto bytes = static_cast<uint32_t>(size);
    const bool same =
        m_hasFormat && bytes == m_formatSize && std::memcmp(block, m_format.data(), bytes) == 0;
    if (same) return Status::Success();

    if (m_totalFrames == 0) {
        // No frame depends on the format yet, so it is replaced in the header outright.
        const std::vector<uint8_t> header = BuildHeader(m_info, block, bytes, dib);
        if (int error = WriteHeaderPart(header, layout::kFormatSlotEnd)) return WriteFailure(error);
        std::memcpy(m_format.data(), block, bytes);
        m_formatSize = bytes;
        m_dib = dib;
        std::memcpy(m_filePalette.data(), block + kBitmapHeaderBytes, bytes - kBitmapHeaderBytes);
        m_hasFormat = true;
        return Status::Success();
    }
    if (bytes != m_formatSize || std::memcmp(block, m_format.data(), kBitmapHeaderBytes) != 0) {
        return Status::Failure(AVIERR_UNSUPPORTED,
                               "帧格式在" + FrameText(position) + "从" + FormatText(m_dib) +
                                   "变为" + FormatText(dib) + "；一段录像只能有一种格式");
    }
    std::memcpy(m_format.data() + kBitmapHeaderBytes, block + kBitmapHeaderBytes,
                bytes - kBitmapHeaderBytes);
    return Status::Success();
}

int AviWriter::WriteHeaderPart(const std::vector<uint8_t>& header, uint64_t end) {
    return WriteAllAt(m_file.Get(), 0, header.data(), end);
}

uint64_t AviWriter::ClosingBytes(uint64_t frames, uint64_t entries) const {
    // The first segment ends with idx1, and with a standard index too if more segments follow.
    const uint64_t standard = layout::StandardIndexBytes(frames);
    return m_segment == 0 ? standard + layout::Idx1Bytes(entries) : standard;
}

Status AviWriter::CheckPosition(int32_t position, const std::string& what) const {
    if (position < 0 || position < static_cast<int64_t>(m_totalFrames)) {
        return BadParam(what + "，但下一帧应是" + FrameText(m_totalFrames));
    }
    // Empty frames show the picture before them, and before the first frame there is none.
    if (m_totalFrames == 0 && position != 0) {
        return BadParam(what + "，但录像从第0帧开始");
    }
    return Status::Success();
}

Status AviWriter::Reserve(uint64_t end) {
    if (!m_canReserve || end <= m_reservedEnd) return Status::Success();
    const uint64_t from = std::max(m_reservedEnd, m_end);
    int error = ReserveSpace(m_file.Get(), from, end + kReserveAhead - from);
    if (error == 0) {
        m_reservedEnd = end + kReserveAhead;
        return Status::Success();
    }
    // Near a full disk the margin may be what does not fit: try for exactly what is needed.
    if (error == ENOSPC) error = ReserveSpace(m_file.Get(), from, end - from);
    if (error == 0) {
        m_reservedEnd = end;
        return Status::Success();
    }
    if (error == EOPNOTSUPP) {
        // Without reservation the writer still works; only a full disk may then cost the index.
        m_canReserve = false;
        return Status::Success();
    }
    return WriteFailure(error);
}

void AviWriter::GrowIndexFor(size_t entries) {
    const size_t needed = m_entries.size() + entries;
    if (needed > m_entries.capacity())
        m_entries.reserve(std::max(needed, 2 * m_entries.capacity()));
}

uint32_t AviWriter::BuildPaletteChange() {
    const uint8_t* table = m_format.data() + kBitmapHeaderBytes;
    const uint32_t entries = m_dib.colourEntries;
    uint32_t first = 0;
    while (first < entries && std::memcmp(table + 4 * first, &m_filePalette[4 * first], 4) == 0) {
        ++first;
    }
    if (first == entries) return 0;
    uint32_t last = entries - 1;
    while (std::memcmp(table + 4 * last, &m_filePalette[4 * last], 4) == 0) --last;
    const uint32_t count = last - first + 1;

    // The chunk holds PALETTEENTRY values (red, green, blue, flags), where the colour table has
    // RGBQUAD ones (blue, green, red, reserved); a count of 256 is written as 0.
    uint8_t* chunk = m_paletteChunk.data();
    const uint32_t dataBytes = 4 + 4 * count;
    PutU32(chunk, FourCC("00pc"));
    PutU32(chunk + 4, dataBytes);
    chunk[8] = static_cast<uint8_t>(first);
    chunk[9] = static_cast<uint8_t>(count);
    PutU16(chunk + 10, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* quad = table + 4 * (first + i);
        uint8_t* entry = chunk + 12 + 4 * i;
        entry[0] = quad[2];
        entry[1] = quad[1];
        entry[2] = quad[0];
        entry[3] = 0;
    }
    return 8 + dataBytes;
}

Status AviWriter::WriteFrame(int32_t position, const uint8_t* pixels, int32_t size) {
    if (!m_writeError.Ok()) return m_writeError;
    if (int error = m_flush.Error()) return WriteFailure(error);
    if (!m_hasFormat) {
        return BadParam(FrameText(position) + "在设定帧格式之前写入");
    }
    Status placed = CheckPosition(position, "写入了" + FrameText(position));
    if (!placed.Ok()) return placed;
    if (!m_dib.mjpeg && size != static_cast<int64_t>(m_dib.frameBytes)) {
        return BadParam(FrameText(position) + "有 " + std::to_string(size) +
                        " 字节，而其格式需要 " + std::to_string(m_dib.frameBytes) + " 字节");
    }
    if (m_dib.mjpeg && (size <= 0 || size > static_cast<int64_t>(m_dib.maxFrameBytes))) {
        return BadParam(FrameText(position) + "的JPEG数据有 " + std::to_string(size) +
                        " 字节，而此格式的一帧应在1到 " + std::to_string(m_dib.maxFrameBytes) +
                        " 字节之间");
    }
    // Every JPEG picture starts with its start-of-image marker; raw pixels given by mistake would
    // make a file no player can show.
    if (m_dib.mjpeg && (size < 2 || pixels[0] != 0xFF || pixels[1] != 0xD8)) {
        return BadParam(FrameText(position) + "不是JPEG图像（JPEG数据应以FF D8开头）");
    }
    if (position > static_cast<int64_t>(m_totalFrames)) {
        Status gap = WriteGap(static_cast<uint32_t>(position) - m_totalFrames);
        if (!gap.Ok()) return gap;
    }

    const uint32_t paletteBytes = BuildPaletteChange();
    const uint32_t newEntries = paletteBytes > 0 ? 2 : 1;
    // DIB rows are whole multiples of 4 bytes, so only a JPEG picture may need the pad byte that
    // keeps the next chunk at an even offset.
    const uint32_t pad = static_cast<uint32_t>(size) & 1;
    const uint64_t frameChunkBytes = 8 + static_cast<uint64_t>(size) + pad;
    const uint64_t chunkBytes = paletteBytes + frameChunkBytes;

    const uint64_t closingNow = ClosingBytes(m_segmentFrames + 1, m_segmentEntries + newEntries);
    if (m_segmentFrames > 0 && m_end + chunkBytes + closingNow - m_riffAt > m_segmentLimit) {
        Status moved = MoveToNewSegment(chunkBytes);
        if (!moved.Ok()) return moved;
    } else {
        Status room = Reserve(m_end + chunkBytes + closingNow);
        if (!room.Ok()) return room;
    }
    GrowIndexFor(newEntries);

    uint8_t frameHeader[8];
    PutU32(frameHeader, m_frameChunkId);
    PutU32(frameHeader + 4, static_cast<uint32_t>(size));
    uint8_t padByte = 0;
    const iovec pieces[4] = {{m_paletteChunk.data(), paletteBytes},
                             {frameHeader, sizeof frameHeader},
                             {const_cast<uint8_t*>(pixels), static_cast<size_t>(size)},
                             {&padByte, pad}};
    if (int error = WriteAllAt(m_file.Get(), m_end, pieces, std::size(pieces)))
        return WriteFailure(error);

    const auto offset = static_cast<uint32_t>(m_end - (m_moviAt + 8));
    if (paletteBytes > 0) {
        m_entries.push_back({offset, paletteBytes - 8, ChunkKind::Palette});
        std::memcpy(m_filePalette.data(), m_format.data() + kBitmapHeaderBytes,
                    m_formatSize - kBitmapHeaderBytes);
    }
    m_entries.push_back({offset + paletteBytes, static_cast<uint32_t>(size), ChunkKind::Frame});
    m_end += chunkBytes;
    m_largestFrame = std::max(m_largestFrame, static_cast<uint32_t>(size));
    m_segmentEntries += newEntries;
    ++m_segmentFrames;
    ++m_totalFrames;

    const auto now = m_now();
    if (now - m_lastUpdate >= kUpdateInterval) {
        m_lastUpdate = now;
        // The index goes in first, the sizes then take it in, and only then does the header
        // point at it.
        bool indexed = false;
        Status index = WriteLiveIndex(&indexed);
        if (!index.Ok()) return index;
        if (int error = UpdateCounts()) return WriteFailure(error);
        if (indexed) {
            if (int error = PublishLiveIndex()) return WriteFailure(error);
        }
        m_flush.Request(m_end, m_riffAt);
    }
    return Status::Success();
}

Status AviWriter::MoveToNewSegment(uint64_t firstChunkBytes) {
    if (m_segment + 1 >= kSuperIndexEntries) {
        m_writeError = Status::Failure(
            AVIERR_FILEWRITE, FileErrorText(FileStep::Write, m_path,
                                            "已达到AVI索引所能容纳的最大大小（" +
                                                std::to_string(kSuperIndexEntries) + " 段）"));
        return m_writeError;
    }
    Status room =
        Reserve(m_end + ClosingBytes(m_segmentFrames, m_segmentEntries) +
                layout::kSegmentHeaderBytes + firstChunkBytes + layout::StandardIndexBytes(1));
    if (!room.Ok()) return room;
    if (int error = CloseSegment(false)) return WriteFailure(error);
    if (int error = StartSegment()) return WriteFailure(error);
    return Status::Success();
}

int AviWriter::UpdateCounts() {
    // Each value covers complete chunks only and never shrinks, so a file cut off between any two
    // of these writes is still consistent.
    const int fd = m_file.Get();
    int error = WriteU32At(fd, m_riffAt + 4, static_cast<uint32_t>(m_end - m_riffAt - 8));
    if (!error) error = WriteU32At(fd, m_moviAt + 4, static_cast<uint32_t>(m_end - m_moviAt - 8));
    if (!error && m_segment == 0) error = WriteU32At(fd, layout::kAvihTotalFrames, m_segmentFrames);
    if (!error && (m_segment > 0 || m_superIndexLive)) {
        error = WriteU32At(fd, layout::kDmlhGrandFrames, m_totalFrames);
    }
    if (!error) error = WriteU32At(fd, layout::kStrhLength, m_totalFrames);
    if (!error) error = UpdateBufferFields();
    return error;
}

int AviWriter::UpdateBufferFields() {
    if (!m_mjpeg || m_largestFrame <= m_largestInHeader) return 0;
    const BufferFields fields = BufferFieldsFor(m_info, m_largestFrame);
    const int fd = m_file.Get();
    int error = WriteU32At(fd, layout::kAvihSuggestedBuffer, fields.suggestedBufferSize);
    if (!error) error = WriteU32At(fd, layout::kStrhSuggestedBuffer, fields.suggestedBufferSize);
    if (!error) error = WriteU32At(fd, layout::kAvihMaxBytesPerSec, fields.maxBytesPerSec);
    if (!error) m_largestInHeader = m_largestFrame;
    return error;
}

int AviWriter::CloseSegment(bool last) {
    // Everything here lands at fixed places worked out from the state before the call, and the
    // state moves on only once all of it is written, so a close that failed half-way is simply
    // done again by Finish. Each index is complete in the file before a header points at it.
    const int fd = m_file.Get();
    const bool first = m_segment == 0;
    if (first && !last) m_openDml = true;
    const bool standardIndex = !first || m_openDml;

    uint64_t at = m_end;
    const uint64_t standardAt = at;
    const uint64_t standardBytes = layout::StandardIndexBytes(m_segmentFrames);
    if (standardIndex) {
        if (int error = WriteStandardIndex(at, 0, m_segmentFrames)) return error;
        at += standardBytes;
    }
    const uint64_t moviEnd = at;
    if (first) {
        if (int error = WriteIdx1(at)) return error;
        at += layout::Idx1Bytes(m_segmentEntries);
    }

    int error = WriteU32At(fd, m_moviAt + 4, static_cast<uint32_t>(moviEnd - m_moviAt - 8));
    if (!error) error = WriteU32At(fd, m_riffAt + 4, static_cast<uint32_t>(at - m_riffAt - 8));
    if (!error && first) error = WriteU32At(fd, layout::kAvihTotalFrames, m_segmentFrames);
    if (!error && first) {
        error = WriteU32At(fd, layout::kAvihFlags, kAvifHasIndex | kAvifIsInterleaved);
    }
    if (!error) error = WriteU32At(fd, layout::kStrhLength, m_totalFrames);
    if (!error) error = UpdateBufferFields();
    if (!error && standardIndex) {
        uint8_t entry[16];
        PutU64(entry, standardAt);
        PutU32(entry + 8, static_cast<uint32_t>(standardBytes));
        PutU32(entry + 12, m_segmentFrames);
        // The segment's live indexes leave the super index before its full one takes their
        // first place, so that no frame is ever listed twice.
        if (!m_liveIndexes.empty()) {
            error = WriteU32At(fd, layout::kIndxEntriesInUse, m_segment);
        }
        if (!error) {
            error = WriteAllAt(fd, layout::kIndxEntries + 16 * uint64_t{m_segment}, entry,
                               sizeof entry);
        }
        if (!error) error = WriteU32At(fd, layout::kIndxEntriesInUse, m_segment + 1);
        if (!error) error = WriteU32At(fd, layout::kIndx, FourCC("indx"));
        if (!error) error = WriteU32At(fd, layout::kOdml, FourCC("LIST"));
        if (!error) error = WriteU32At(fd, layout::kDmlhGrandFrames, m_totalFrames);
    }
    if (!error) error = RetireLiveIndexes(!standardIndex);
    if (error) return error;
    m_end = at;
    m_segmentOpen = false;
    return 0;
}

int AviWriter::StartSegment() {
    uint8_t header[layout::kSegmentHeaderBytes];
    PutU32(header, FourCC("RIFF"));
    PutU32(header + 4, layout::kSegmentHeaderBytes - 8);
    PutU32(header + 8, FourCC("AVIX"));
    PutU32(header + 12, FourCC("LIST"));
    PutU32(header + 16, 4);
    PutU32(header + 20, FourCC("movi"));
    if (int error = WriteAllAt(m_file.Get(), m_end, header, sizeof header)) return error;
    ++m_segment;
    m_riffAt = m_end;
    m_moviAt = m_end + 12;
    m_end += sizeof header;
    m_segmentFrames = 0;
    m_segmentEntries = 0;
    m_entries.clear();
    m_liveIndexedEntries = 0;
    m_liveIndexedFrames = 0;
    m_segmentOpen = true;
    return 0;
}

bool AviWriter::RemoveIfStillOurs() {
    // The name may have been given to another file meanwhile; that one is left alone.
    struct stat ours = {};
    struct stat named = {};
    if (::fstat(m_file.Get(), &ours) == 0 && ::lstat(m_path.c_str(), &named) == 0 &&
        ours.st_dev == named.st_dev && ours.st_ino == named.st_ino) {
        ::unlink(m_path.c_str());
    }
    // Gone once no name leads to it, whoever took its name away; a file moved elsewhere stays.
    return ::fstat(m_file.Get(), &ours) == 0 && ours.st_nlink == 0;
}

Status AviWriter::Finish() {
    if (!m_file.IsOpen()) return Status::Success();
    m_flush.Stop();
    if (!m_headerWritten || m_totalFrames == 0) {
        // Without a frame the file holds no recording: a video of nothing plays as an error or
        // not at all, and would only take the user's name for the next one. Should the name not
        // come free, the file is finished as the empty video it is.
        m_removed = RemoveIfStillOurs();
        if (m_removed || !m_headerWritten) {
            m_file.Close();
            return Status::Success();
        }
    }
    Status result;
    auto fail = [&](int error) {
        if (result.Ok()) {
            result =
                Status::Failure(AVIERR_FILEWRITE, FileErrorText(FileStep::Finish, m_path, error));
        }
    };
    if (m_segmentOpen && m_segment > 0 && m_segmentFrames == 0) {
        // A segment left without frames by a failed write is dropped rather than indexed.
        m_end = m_riffAt;
        m_segmentOpen = false;
    }
    if (m_segmentOpen) {
        if (int error = CloseSegment(true)) {
            // Without its index the segment can still be read by scanning the chunks; the sizes
            // and counts must at least cover them.
            fail(error);
            if (int again = UpdateCounts()) fail(again);
        }
    }
    // A failure of the steady flush that a frame write has already reported is not repeated.
    if (int error = m_flush.Error(); error != 0 && m_writeError.Ok()) fail(error);
    while (::ftruncate(m_file.Get(), static_cast<off_t>(m_end)) != 0) {
        if (errno != EINTR) {
            fail(errno);
            break;
        }
    }
    // The steady flush has left little for this to wait for. File types that cannot be synced
    // (EINVAL, EROFS) hold nothing to lose.
    while (::fdatasync(m_file.Get()) != 0) {
        if (errno != EINTR) {
            if (errno != EINVAL && errno != EROFS) fail(errno);
            break;
        }
    }
    if (int error = m_file.Close()) fail(error);
    return result;
}

}  // namespace avi
