#include "recording/mp4_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "recording/mp4_encoder.h"

namespace mp4 {

namespace {

// The frame copies waiting for the encoder take about this much memory, in 3 to 8 frames: enough
// to ride out a slow moment of the encoder without holding up a tick, small enough at 4K.
constexpr size_t kRingBytes = size_t{48} << 20;
constexpr size_t kMinSlots = 3, kMaxSlots = 8;
constexpr int kMaxSide = 1 << 16;

std::string FrameText(int64_t position) {
    return "第" + std::to_string(position) + "帧";
}

}  // namespace

Mp4Writer::Mp4Writer(std::string utf8Path, int fd, int width, int height, uint32_t periodMs)
    : m_path(std::move(utf8Path)),
      m_file(fd),
      m_width(width),
      m_height(height),
      // yuv420p keeps one colour sample for every 2 × 2 pixels, so x264 takes only even sizes:
      // an odd width or height is padded by repeating the last column or row.
      m_paddedWidth(width + (width & 1)),
      m_paddedHeight(height + (height & 1)),
      m_periodMs(periodMs) {}

std::unique_ptr<Mp4Writer> Mp4Writer::Open(const std::string& utf8Path, int width, int height,
                                           uint32_t periodMs, int crf, std::string* error) {
    std::string unread;
    if (!error) error = &unread;
    if (width <= 0 || height <= 0) {
        *error = "录像的画面为空（" + std::to_string(width) + " × " + std::to_string(height) + "）";
        return nullptr;
    }
    // Far past any screen; larger sizes would overflow the arithmetic of the padding and buffers.
    if (width > kMaxSide || height > kMaxSide) {
        *error = "录像的画面 " + std::to_string(width) + " × " + std::to_string(height) + " 太大";
        return nullptr;
    }
    if (periodMs == 0 || periodMs > 1000u * 3600) {
        *error = "录像的帧间隔 " + std::to_string(periodMs) + " 毫秒无效";
        return nullptr;
    }
    if (crf < 0 || crf > 51) {
        *error = "录像质量（CRF）" + std::to_string(crf) + " 无效，应在0到51之间";
        return nullptr;
    }
    // Always a new file: a link planted at the name in a shared folder is never followed, and a
    // file already there is never emptied.
    const int fd =
        ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        int failure = errno;
        // O_EXCL says "exists" of a folder too, where "is a folder" tells the user more.
        struct stat info {};
        if (failure == EEXIST && ::stat(utf8Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            failure = EISDIR;
        *error = FileErrorText(FileStep::Create, utf8Path, failure);
        return nullptr;
    }
    std::unique_ptr<Mp4Writer> writer(new Mp4Writer(utf8Path, fd, width, height, periodMs));
    std::unique_ptr<Mp4Encoder> encoder = Mp4Encoder::Open(
        fd, utf8Path, writer->m_paddedWidth, writer->m_paddedHeight, periodMs, crf, error);
    if (!encoder) {
        writer->RemoveIfStillOurs();
        writer->m_finished = true;
        return nullptr;
    }
    writer->Start(std::move(encoder));
    return writer;
}

void Mp4Writer::Start(std::unique_ptr<Mp4Encoder> encoder) {
    m_encoder = std::move(encoder);
    const size_t frameBytes = size_t{4} * m_paddedWidth * m_paddedHeight;
    const size_t slots = std::clamp(kRingBytes / frameBytes, kMinSlots, kMaxSlots);
    m_slots.resize(slots);
    for (Slot& slot : m_slots) slot.pixels.resize(frameBytes);
    m_worker = std::thread([this] { Work(); });
}

Mp4Writer::~Mp4Writer() {
    if (!m_finished) Finish();
}

void Mp4Writer::TakeFailure() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastError = m_workerError;
}

bool Mp4Writer::WriteFrame(int64_t position, const uint8_t* topRow, ptrdiff_t stride) {
    if (m_finished) {
        m_lastError = "录像已经结束，" + FrameText(position) + "没有写入";
        return false;
    }
    if (m_failed.load(std::memory_order_acquire)) {
        TakeFailure();
        return false;
    }
    if (m_lastPosition < 0 && position != 0) {
        m_lastError = "给出了" + FrameText(position) + "，但录像从第0帧开始";
        return false;
    }
    if (position <= m_lastPosition) {
        m_lastError = "给出了" + FrameText(position) + "，但上一帧已是" + FrameText(m_lastPosition);
        return false;
    }
    m_lastPosition = position;
    Slot* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The worker is behind: the picture before lasts until the next frame that finds room.
        if (m_tail - m_head == m_slots.size()) return true;
        slot = &m_slots[m_tail % m_slots.size()];
    }
    // The slot past the tail is the caller's alone until the tail moves over it.
    CopyFrame(slot, topRow, stride);
    slot->position = position;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_tail;
    }
    m_wake.notify_one();
    return true;
}

void Mp4Writer::CopyFrame(Slot* slot, const uint8_t* topRow, ptrdiff_t stride) const {
    const size_t rowBytes = size_t{4} * m_width;
    const size_t paddedRow = size_t{4} * m_paddedWidth;
    uint8_t* out = slot->pixels.data();
    if (stride == static_cast<ptrdiff_t>(paddedRow) && m_paddedWidth == m_width) {
        std::memcpy(out, topRow, rowBytes * m_height);
    } else {
        for (int y = 0; y < m_height; ++y) {
            uint8_t* row = out + paddedRow * y;
            std::memcpy(row, topRow + stride * y, rowBytes);
            if (m_paddedWidth != m_width) std::memcpy(row + rowBytes, row + rowBytes - 4, 4);
        }
    }
    if (m_paddedHeight != m_height) {
        std::memcpy(out + paddedRow * m_height, out + paddedRow * (m_height - 1), paddedRow);
    }
}

void Mp4Writer::Work() {
    const auto fail = [this](std::unique_lock<std::mutex>& lock) {
        if (!lock.owns_lock()) lock.lock();
        m_workerError = m_encoder->Error();
        m_failed.store(true, std::memory_order_release);
    };
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_head == m_tail) {
            if (m_stopping) break;
            // Between frames the fragment still closes on time, so a pause in the frames does not
            // keep the last ones out of the file.
            if (m_encoder->Waiting()) {
                m_wake.wait_until(lock, m_encoder->NextCut(),
                                  [this] { return m_head != m_tail || m_stopping; });
            } else {
                m_wake.wait(lock, [this] { return m_head != m_tail || m_stopping; });
            }
            if (m_head == m_tail && !m_stopping) {
                lock.unlock();
                const bool cut = m_encoder->CutFragment();
                lock.lock();
                if (!cut) return fail(lock);
            }
            continue;
        }
        Slot& slot = m_slots[m_head % m_slots.size()];
        lock.unlock();
        bool ok = m_encoder->Encode(slot.pixels.data(), 4 * m_paddedWidth, slot.position);
        if (ok && m_encoder->FragmentDue(std::chrono::steady_clock::now()))
            ok = m_encoder->CutFragment();
        lock.lock();
        ++m_head;
        if (!ok) return fail(lock);
    }
    const int64_t endMs = m_endMs;
    lock.unlock();
    if (!m_encoder->Finish(endMs)) fail(lock);
}

bool Mp4Writer::Finish() {
    if (m_finished) return m_finishedWell;
    m_finished = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endMs = (m_lastPosition + 1) * static_cast<int64_t>(m_periodMs);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_worker.joinable()) m_worker.join();
    bool ok = true;
    if (m_failed.load(std::memory_order_acquire)) {
        TakeFailure();
        ok = false;
    }
    const bool empty = m_encoder->FramesInFile() == 0;
    m_encoder.reset();
    if (empty) {
        m_removed = RemoveIfStillOurs();
        m_file.Close();
        return m_finishedWell = ok;
    }
    if (int error = m_file.Close(); error != 0 && ok) {
        m_lastError = FileErrorText(FileStep::Finish, m_path, error);
        ok = false;
    }
    return m_finishedWell = ok;
}

bool Mp4Writer::RemoveIfStillOurs() {
    // Only the file this writer made is removed, not one that took its name meanwhile.
    struct stat ours {
    }, named{};
    if (::fstat(m_file.Get(), &ours) != 0 || ::lstat(m_path.c_str(), &named) != 0) return false;
    if (ours.st_dev != named.st_dev || ours.st_ino != named.st_ino) return false;
    return ::unlink(m_path.c_str()) == 0;
}

}  // namespace mp4
