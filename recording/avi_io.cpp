/*
 * Writes single 32-bit fields in place and reserves disk blocks, reporting failures as errno
 * values.
 */
#include "recording/avi_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace avi {

int WriteU32At(int fd, uint64_t offset, uint32_t value) {
    // Shifting fixes the byte order whatever the host's: 0x47504A4D is stored as 4D 4A 50 47.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return WriteAllAt(fd, offset, bytes, sizeof bytes);
}

int ReserveSpace(int fd, uint64_t offset, uint64_t length) {
    for (;;) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                        static_cast<off_t>(length)) == 0) {
            return 0;
        }
        // A signal interrupted the call, so the same range is requested again.
        if (errno == EINTR) continue;
        // File systems and file types that cannot set space aside say so in several ways.
        const int error = errno;
        if (error == ENOSYS || error == EINVAL || error == ENODEV || error == ESPIPE) {
            return EOPNOTSUPP;
        }
        return error;
    }
}

}  // namespace avi
