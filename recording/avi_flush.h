// Pushes a recording's data towards the disk from a thread of its own, so that a power cut loses
// about a second of it and no frame write ever waits for the disk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace avi {

class BackgroundFlush {
  public:
    // Starts the thread for `fd`, which must stay open until Stop(). `headerBytes` at the start of
    // the file are pushed out with every request, since the counts there change all the time.
    BackgroundFlush(int fd, uint64_t headerBytes);
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;
    ~BackgroundFlush() { Stop(); }

    // Asks for everything up to `end`, and the 24 bytes of the segment header at `segmentAt`, to
    // be written out. Never waits for the disk: a request made while the thread is still busy is
    // merged into the next one.
    void Request(uint64_t end, uint64_t segmentAt);

    // The errno of the first failure of the thread, or 0. Cheap enough for every frame.
    int Error() const { return m_error.load(std::memory_order_relaxed); }

    // Lets the thread finish the write-out it is doing, drops what is still asked for, and joins.
    void Stop();

  private:
    void Run();
    // Returns false once the file cannot be flushed this way at all.
    bool Flush(uint64_t end, uint64_t segmentAt);

    const int m_fd;
    const uint64_t m_headerBytes;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_stopping = false;
    uint64_t m_requestedEnd = 0;
    uint64_t m_requestedSegment = 0;

    // The thread's own: the ranges already started, and the one still to be waited for.
    uint64_t m_startedEnd = 0;
    uint64_t m_waitFrom = 0;

    std::atomic<int> m_error{0};
    std::thread m_thread;  // last, so that it starts with everything above ready
};

}  // namespace avi
