// The file access that the image, settings and recording writers share: an owned descriptor, and
// writes that put every byte in place whatever the kernel takes per call.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Owns a file descriptor. Close() is separate from the destructor because a failing close (NFS,
// some FUSE file systems) means data may not have reached the file, and writers report that.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

    // The errno of a failed close, or 0 (also when nothing is open). The descriptor is released
    // either way: on Linux a close that reports an error has still closed it, so a retry could
    // close a descriptor that another thread has opened meanwhile.
    int Close();

  private:
    int m_fd = -1;
};

// Writes every byte of the pieces, in order, from `offset` on, resuming after short writes and
// EINTR; empty pieces are allowed. Returns 0, or the errno of the failure.
int WriteAllAt(int fd, uint64_t offset, const iovec* pieces, size_t count);
int WriteAllAt(int fd, uint64_t offset, const void* data, size_t size);

// The system's wording of an errno value.
std::string ErrorText(int error);
