// File access for the AVI writer beyond whole writes: little-endian fields in place, and space
// reservation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/posix_file.h"

namespace avi {

// Writes the value at `offset` in little-endian order. Returns 0, or the errno of the failure.
int WriteU32At(int fd, uint64_t offset, uint32_t value);

// Has the file system set aside blocks for [offset, offset + length) without changing the file's
// size, so that later writes there cannot run out of space. Returns 0, or the errno; EOPNOTSUPP
// where the file system cannot do it.
int ReserveSpace(int fd, uint64_t offset, uint64_t length);

}  // namespace avi
