// A block of memory shared with the X server through MIT-SHM, which the server writes screen
// pixels into without sending them over the connection.
#pragma once

#include <xcb/shm.h>

#include <cstddef>

class ShmSegment {
  public:
    ShmSegment() = default;
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;
    ~ShmSegment() { Release(); }

    // Whether the X server offers shared memory at all; asked once.
    static bool Available();

    // Makes room for at least `bytes`, keeping the present segment when it is large enough and
    // rounding new ones up to `step` bytes. False when the system or the server refuses one; the
    // segment is then released.
    bool Reserve(size_t bytes, size_t step);
    void Release();

    xcb_shm_seg_t Seg() const { return seg_; }
    unsigned char* Data() const { return addr_; }
    size_t Size() const { return size_; }

  private:
    unsigned char* addr_ = nullptr;
    size_t size_ = 0;
    xcb_shm_seg_t seg_ = 0;
};
