#include "recording/avi_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace avi {

namespace {

constexpr size_t kWriteSlice = 256 * 1024;

}  // namespace

FileHandle::~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
}

int FileHandle::Close() {
    const int fd = m_fd;
    m_fd = -1;
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

int WriteAt(int fd, uint64_t offset, const iovec* pieces, int count) {
    // A local copy, because a short write moves the start of the first unfinished piece.
    iovec left[kMaxPieces];
    int used = 0;
    for (int i = 0; i < count && i < kMaxPieces; ++i) {
        if (pieces[i].iov_len > 0) left[used++] = pieces[i];
    }
    int next = 0;
    while (next < used) {
        // A frame goes to the kernel in slices. Handing it a whole frame at once costs several
        // times the system time: 8 to 11 ms for a 6 MB frame on ext4 here, against 1.4 to 1.6 ms
        // in 256 KiB slices, with slices of 2 MiB already back near the slow end.
        iovec slice[kMaxPieces];
        int sliced = 0;
        size_t budget = kWriteSlice;
        for (int i = next; i < used && budget > 0; ++i) {
            const size_t length = std::min(left[i].iov_len, budget);
            slice[sliced++] = {left[i].iov_base, length};
            budget -= length;
        }
        const ssize_t written = ::pwritev(fd, slice, sliced, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A regular file never accepts nothing without an error; this keeps the loop finite.
        if (written == 0) return EIO;
        offset += static_cast<uint64_t>(written);
        auto done = static_cast<size_t>(written);
        while (next < used && done >= left[next].iov_len) {
            done -= left[next].iov_len;
            ++next;
        }
        if (done > 0) {
            left[next].iov_base = static_cast<char*>(left[next].iov_base) + done;
            left[next].iov_len -= done;
        }
    }
    return 0;
}

int WriteAt(int fd, uint64_t offset, const void* data, size_t size) {
    const iovec piece{const_cast<void*>(data), size};
    return WriteAt(fd, offset, &piece, 1);
}

int WriteU32At(int fd, uint64_t offset, uint32_t value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return WriteAt(fd, offset, bytes, sizeof bytes);
}

int ReserveSpace(int fd, uint64_t offset, uint64_t length) {
    for (;;) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                        static_cast<off_t>(length)) == 0) {
            return 0;
        }
        if (errno == EINTR) continue;
        // File systems and file types that cannot set space aside say so in several ways.
        const int error = errno;
        if (error == ENOSYS || error == EINVAL || error == ENODEV || error == ESPIPE) {
            return EOPNOTSUPP;
        }
        return error;
    }
}

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

std::string Quoted(const std::string& utf8Path) {
    return "\"" + utf8Path + "\"";
}

}  // namespace avi
