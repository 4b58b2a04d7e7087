// File access for the AVI writer: an owned descriptor, positioned writes that survive short
// writes and signals, and space reservation.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace avi {

// Owns a file descriptor. Close() is separate from the destructor because a failing close (NFS,
// some FUSE file systems) means data may not have reached the file, and the writer reports that.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

    // The errno of a failed close, or 0. The descriptor is released either way: on Linux a close
    // interrupted by a signal has still closed it.
    int Close();

  private:
    int m_fd = -1;
};

// Writes every byte of the pieces at `offset`, resuming after short writes and EINTR. Returns 0,
// or the errno of the failure. At most kMaxPieces pieces.
constexpr int kMaxPieces = 4;
int WriteAt(int fd, uint64_t offset, const iovec* pieces, int count);
int WriteAt(int fd, uint64_t offset, const void* data, size_t size);
int WriteU32At(int fd, uint64_t offset, uint32_t value);

// Has the file system set aside blocks for [offset, offset + length) without changing the file's
// size, so that later writes there cannot run out of space. Returns 0, or the errno; EOPNOTSUPP
// where the file system cannot do it.
int ReserveSpace(int fd, uint64_t offset, uint64_t length);

// The system's wording of an errno value.
std::string ErrorText(int error);

// A path in double quotes, the way messages name files.
std::string Quoted(const std::string& utf8Path);

}  // namespace avi
