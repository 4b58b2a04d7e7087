#include "platform/posix_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// Large writes go to the kernel in slices. Handing it megabytes in one call costs several times
// the system time: 8 to 11 ms for a 6 MB recording frame on ext4 here, against 1.4 to 1.6 ms in
// 256 KiB slices, with slices of 2 MiB already back near the slow end.
constexpr size_t kWriteSlice = 256 * 1024;

// Links are followed as far as the system follows them when it opens a file.
constexpr int kMaxLinkHops = 40;

// A new file beside `target` under a unique hidden name, removed again unless Keep() is called
// once it has been renamed into place, so that no failure leaves it behind. `mode` is narrowed by
// the umask and any default ACL, as for any new file.
class TempFile {
  public:
    TempFile(const std::string& target, mode_t mode) {
        const size_t slash = target.rfind('/');
        const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        // The hidden name adds nine bytes; a long file name is cut so that the result still fits
        // in a folder entry.
        const std::string stem =
            target.substr(0, nameStart) + "." + target.substr(nameStart, 200) + ".";
        static constexpr char kLetters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            unsigned char random[6] = {};
            if (::getrandom(random, sizeof random, 0) != sizeof random) {
                // Without the kernel's randomness the name still differs per attempt; O_EXCL
                // keeps a clash from ever sharing a file.
                for (unsigned char& byte : random)
                    byte = static_cast<unsigned char>(attempt * 61 + ::getpid() + (&byte - random));
            }
            m_path = stem;
            for (unsigned char byte : random) m_path += kLetters[byte % (sizeof kLetters - 1)];
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            m_error = m_fd < 0 ? errno : 0;
            if (m_error != EEXIST) return;
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (m_error == 0 && !m_kept) ::unlink(m_path.c_str());
    }

    int OpenError() const { return m_error; }
    int Get() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    void Keep() { m_kept = true; }

    // As FileDescriptor::Close().
    int Close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    std::string m_path;
    int m_fd = -1;
    int m_error = 0;
    bool m_kept = false;
};

// The rename reaches the disk only with the folder, so the folder is flushed too. By then the
// new content is in place for every reader, and the old one cannot be brought back, so a folder
// that refuses to be flushed (some file systems do not support it) is no reason to report the
// save as failed.
void SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsOpen()) ::fsync(dir.Get());
}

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

namespace {

const char* StepWords(FileStep step) {
    switch (step) {
        case FileStep::Create:
            return "无法创建文件";
        case FileStep::Write:
            return "无法写入文件";
        case FileStep::Finish:
            return "无法写完文件";
        case FileStep::Read:
            break;
    }
    return "无法读取文件";
}

// A file is named in the Chinese quotation marks that the program's texts use.
std::string QuotedPath(const std::string& utf8Path) {
    return "“" + utf8Path + "”";
}

}  // namespace

std::string FileErrorText(FileStep step, const std::string& utf8Path, int error) {
    return StepWords(step) + QuotedPath(utf8Path) + "（" + ErrorText(error) + "）";
}

std::string FileErrorText(FileStep step, const std::string& utf8Path, const std::string& reason) {
    return StepWords(step) + QuotedPath(utf8Path) + "：" + reason;
}

std::string ReplaceFailureText(const std::string& utf8Path, const ReplaceResult& result) {
    using Failure = ReplaceResult::Failure;
    switch (result.failure) {
        case Failure::NotRegularFile:
            return FileErrorText(FileStep::Create, utf8Path, "它不是普通文件");
        case Failure::ReadOnly:
            return FileErrorText(FileStep::Create, utf8Path, "该文件是只读的");
        case Failure::Write:
            return FileErrorText(FileStep::Write, utf8Path, result.error);
        case Failure::None:
        case Failure::Create:
            break;
    }
    return FileErrorText(FileStep::Create, utf8Path, result.error);
}

int ResolveLinks(std::string* path) {
    for (int hops = 0; hops < kMaxLinkHops; ++hops) {
        struct stat info {};
        if (::lstat(path->c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path->c_str(), link.data(), link.size());
        if (length < 0) return errno;
        if (static_cast<size_t>(length) == link.size()) return ENAMETOOLONG;
        link.resize(static_cast<size_t>(length));
        if (link.front() == '/') {
            *path = link;
        } else {
            const size_t slash = path->rfind('/');
            *path =
                (slash == std::string::npos ? std::string() : path->substr(0, slash + 1)) + link;
        }
    }
    return ELOOP;
}

ReplaceResult ReplaceFile(const std::string& target, std::optional<mode_t> newFileMode,
                          const std::function<int(int fd)>& write) {
    using Failure = ReplaceResult::Failure;
    // The check goes by the mode bits as well as by access(), since root may write any file and
    // the rename would replace it anyway.
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode)) return {Failure::NotRegularFile, 0};
        if ((old.st_mode & 0222) == 0) return {Failure::ReadOnly, 0};
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return {Failure::Create, errno};
        newFileMode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        return {Failure::Create, errno};
    }

    // A file whose mode is set afterwards starts out private, so that nobody can open it in
    // between and read what is written later.
    TempFile temp(target, newFileMode ? 0600 : 0666);
    if (temp.OpenError() != 0) return {Failure::Create, temp.OpenError()};
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Only root may hand a file to another owner. Anyone else who may write the folder ends
        // up owning the new file, as with every editor that saves by renaming.
        [[maybe_unused]] const int ignored = ::fchown(temp.Get(), old.st_uid, old.st_gid);
    }
    int error = 0;
    if (newFileMode && ::fchmod(temp.Get(), *newFileMode) != 0) error = errno;
    if (error == 0) error = write(temp.Get());
    if (error == 0 && ::fsync(temp.Get()) != 0) error = errno;
    const int closeError = temp.Close();
    if (error == 0) error = closeError;
    if (error != 0) return {Failure::Write, error};

    if (::rename(temp.Path().c_str(), target.c_str()) != 0) return {Failure::Create, errno};
    temp.Keep();
    SyncFolderOf(target);
    return {};
}
