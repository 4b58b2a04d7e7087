#include "platform/posix_file.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// Large writes go to the kernel in slices. Handing it megabytes in one call costs several times
// the system time: 8 to 11 ms for a 6 MB recording frame on ext4 here, against 1.4 to 1.6 ms in
// 256 KiB slices, with slices of 2 MiB already back near the slow end.
constexpr size_t kWriteSlice = 256 * 1024;

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
}

int FileDescriptor::Close() {
    const int fd = m_fd;
    m_fd = -1;
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

int WriteAllAt(int fd, uint64_t offset, const iovec* pieces, size_t count) {
    // Where the next byte to write lies: piece `next`, `skip` bytes into it.
    size_t next = 0, skip = 0;
    iovec slice[IOV_MAX];
    for (;;) {
        int sliced = 0;
        size_t budget = kWriteSlice;
        for (size_t i = next; i < count && budget > 0 && sliced < IOV_MAX; ++i) {
            const size_t start = i == next ? skip : 0;
            const size_t length = std::min(pieces[i].iov_len - start, budget);
            if (length == 0) continue;
            slice[sliced++] = {static_cast<char*>(pieces[i].iov_base) + start, length};
            budget -= length;
        }
        if (sliced == 0) return 0;
        const ssize_t written = ::pwritev(fd, slice, sliced, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A regular file never accepts nothing without an error; this keeps the loop finite.
        if (written == 0) return EIO;
        offset += static_cast<uint64_t>(written);
        auto done = static_cast<size_t>(written);
        while (next < count && done >= pieces[next].iov_len - skip) {
            done -= pieces[next].iov_len - skip;
            skip = 0;
            ++next;
        }
        skip += done;
    }
}

int WriteAllAt(int fd, uint64_t offset, const void* data, size_t size) {
    const iovec piece{const_cast<void*>(data), size};
    return WriteAllAt(fd, offset, &piece, 1);
}

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}
