#include "recording/avi_flush.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace avi {

namespace {

// 0, or the errno of the failure.
int SyncRange(int fd, uint64_t from, uint64_t to, unsigned int flags) {
    if (to <= from) return 0;
    while (::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from), flags) !=
           0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Files that cannot be flushed by range (pipes, some special and network files) say so in these
// ways; they are written without the steady flush, and Finish's fdatasync still applies.
bool Unsupported(int error) {
    return error == EINVAL || error == ESPIPE || error == ENOSYS || error == EOPNOTSUPP;
}

// Lets the page cache give back the pages of a range that is on the disk. A recording writes
// hundreds of megabytes a second that nobody reads again soon: kept, they would push everything
// else out of the cache, and every frame would have to wait while the kernel reclaims memory for
// its pages instead of reusing the ones just given back. The pages that the writer still patches
// (the file's headers and the segment header) are left where they are; the kernel keeps a page
// that lies partly outside the range.
void DropCached(int fd, uint64_t from, uint64_t to, uint64_t headerBytes, uint64_t segmentAt) {
    auto drop = [fd](uint64_t a, uint64_t b) {
        if (b > a)
            ::posix_fadvise(fd, static_cast<off_t>(a), static_cast<off_t>(b - a),
                            POSIX_FADV_DONTNEED);
    };
    from = std::max(from, headerBytes);
    if (segmentAt >= from && segmentAt < to) {
        drop(from, segmentAt);
        drop(segmentAt + 24, to);
    } else {
        drop(from, to);
    }
}

}  // namespace

BackgroundFlush::BackgroundFlush(int fd, uint64_t headerBytes)
    : m_fd(fd), m_headerBytes(headerBytes) {
    try {
        m_thread = std::thread(&BackgroundFlush::Run, this);
    } catch (const std::system_error&) {
        // Without the thread the recording is still written; it only reaches the disk when the
        // system chooses, and at the end.
    }
}

void BackgroundFlush::Request(uint64_t end, uint64_t segmentAt) {
    {
        std::lock_guard lock(m_lock);
        if (!m_thread.joinable() || m_stopping) return;
        m_pending = true;
        m_requestedEnd = end;
        m_requestedSegment = segmentAt;
    }
    m_wake.notify_one();
}

void BackgroundFlush::Stop() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void BackgroundFlush::Run() {
    for (;;) {
        uint64_t end = 0, segmentAt = 0;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_pending || m_stopping; });
            if (m_stopping) return;
            m_pending = false;
            end = m_requestedEnd;
            segmentAt = m_requestedSegment;
        }
        if (!Flush(end, segmentAt)) return;
    }
}

bool BackgroundFlush::Flush(uint64_t end, uint64_t segmentAt) {
    // The new range is only started, so that the disk works on it while the older range, started
    // a request ago and most likely done by now, is waited for: what is in the page cache and not
    // yet on its way to the disk never grows past two requests' worth, however slow the disk.
    constexpr unsigned int kStart = SYNC_FILE_RANGE_WRITE;
    constexpr unsigned int kFinish =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    const uint64_t from = m_startedEnd < end ? m_startedEnd : end;
    int error = SyncRange(m_fd, from, end, kStart);
    if (!error) error = SyncRange(m_fd, 0, m_headerBytes, kStart);
    if (!error) error = SyncRange(m_fd, segmentAt, segmentAt + 24, kStart);
    if (!error) error = SyncRange(m_fd, m_waitFrom, from, kFinish);
    if (error) {
        if (!Unsupported(error)) {
            int none = 0;
            m_error.compare_exchange_strong(none, error, std::memory_order_relaxed);
        }
        return false;
    }
    DropCached(m_fd, m_waitFrom, from, m_headerBytes, segmentAt);
    m_waitFrom = from;
    m_startedEnd = end;
    return true;
}

}  // namespace avi
