// Whole-file reads and writes for the image savers and loaders.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "platform/codepage.h"

// Writes the pieces one after another as the whole content of a new file at the narrow `path`.
// Throws EFileExists when anything (a file, a folder, a link, even one that leads nowhere) has
// the name already, EFCreateError when the file cannot be made otherwise, and EWriteError when
// writing or closing fails; in the last case the partial file is removed, so a failed save never
// leaves a truncated image behind.
void WriteNewFile(const AnsiString& path,
                  const std::vector<std::span<const unsigned char>>& pieces);

// Writes `head`, then the body that `fill` makes a slice at a time into a reused buffer of
// `sliceBytes` (it returns how many bytes it put there, 0 when the body is complete), as the whole
// content of the file at the narrow `path`. For content that is made on the way to the file: the
// buffer stays in the processor's cache where a whole staged copy would not. Errors as
// WriteNewFile.
void WriteNewFileInSlices(const AnsiString& path, std::span<const unsigned char> head,
                          size_t sliceBytes,
                          const std::function<size_t(std::span<unsigned char>)>& fill);

// As WriteNewFileInSlices, for a path that may name a file the user keeps: the content goes to a
// new file beside it, which is flushed to the disk and then renamed over it (see ReplaceFile in
// platform/posix_file.h), so a failure leaves the old file whole and nothing else behind. Throws
// EFCreateError when an existing target is read-only or not a regular file, or when the new file
// cannot be made or renamed, and EWriteError when the content does not reach the disk. A new
// target gets 0666 less the umask; a replaced one keeps its mode.
void ReplaceFileInSlices(const AnsiString& path, std::span<const unsigned char> head,
                         size_t sliceBytes,
                         const std::function<size_t(std::span<unsigned char>)>& fill);

// The content of the regular file at the narrow `path`, to its end or to `limit` bytes, whichever
// comes first. Throws EFOpenError when it cannot be opened or read, or is no regular file (a FIFO,
// a device, a folder), which is refused before anything is read.
struct FileBytes {
    // Not zero-filled before the read fills it: a pass over 8 MB per shot is not free.
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
    const unsigned char* data() const { return bytes.get(); }
    std::vector<unsigned char> ToVector() const { return {bytes.get(), bytes.get() + size}; }
};
FileBytes ReadWholeFile(const AnsiString& path,
                        uint64_t limit = std::numeric_limits<uint64_t>::max());

// Fills the pieces in order with the regular file's bytes from `offset` on, reading straight into
// them. Returns false when the file ends first. Throws EFOpenError as ReadWholeFile.
bool ReadFileAt(const AnsiString& path, uint64_t offset,
                const std::vector<std::span<unsigned char>>& pieces);
