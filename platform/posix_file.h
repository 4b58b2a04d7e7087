// The file access that the image, settings and recording writers share: an owned descriptor, and
// writes that put every byte in place whatever the kernel takes per call.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// What the user is told when a file fails the program, in UTF-8: the program's own Chinese words
// naming the file, e.g. 无法创建文件“/x/y.bmp”, followed by the system's wording of an errno in
// brackets, e.g. （No such file or directory）, or by the program's own reason after a colon.
enum class FileStep {
    Create,  // the file could not be made, or an existing one not be replaced
    Write,   // the content did not reach the file
    Finish,  // the last writes that complete a file failed
    Read,    // the file could not be opened or read
};
std::string FileErrorText(FileStep step, const std::string& utf8Path, int error);
std::string FileErrorText(FileStep step, const std::string& utf8Path, const std::string& reason);

// Saving by renaming, for files the user keeps and edits: the settings file, and images saved
// over pictures the user has.

// Follows the symbolic links that `path` goes through to the file they name, as far as the
// system would when it opens the file; a link to a missing file gives that file. rename()
// replaces the last component of a path, not what it points to, so a save that did not follow
// them would turn the link into a plain file and leave its target as it was. Returns 0, or the
// errno that stopped it with `path` at the link that failed.
int ResolveLinks(std::string* path);

struct ReplaceResult {
    enum class Failure {
        None,
        NotRegularFile,  // the target exists but is a folder, a device or the like
        ReadOnly,        // the target's mode lets nobody write it
        Create,          // the target or the new file beside it could not be made; see `error`
        Write,           // the new content did not reach the disk; see `error`
    };
    Failure failure = Failure::None;
    int error = 0;
};

// Replaces the file at `target`, whose links are already followed, with what `write` puts in a
// new file (returning 0 or an errno): the new file is made beside the target under a hidden
// name, flushed to the disk, then renamed over the target, so the target holds either its old
// content or the whole new content, and no failure leaves the new file behind. An existing
// target is refused when it is not a regular file, when its mode lets nobody write it (which
// stops root too) or when the user may not write it; otherwise the new file takes its mode and,
// where the system allows, its owner. A new target gets `newFileMode` when given, else 0666
// less the umask.
ReplaceResult ReplaceFile(const std::string& target, std::optional<mode_t> newFileMode,
                          const std::function<int(int fd)>& write);

// The message for a ReplaceFile that failed, naming `utf8Path`: a Create step for every failure
// but Write.
std::string ReplaceFailureText(const std::string& utf8Path, const ReplaceResult& result);
