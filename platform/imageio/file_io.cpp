#include "platform/imageio/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix_file.h"
#include "platform/sysutils.h"

namespace {

QString Text(FileStep step, const std::string& utf8Path, int error) {
    return QString::fromStdString(FileErrorText(step, utf8Path, error));
}

// Writes every byte of the pieces from the start of the file. Returns the errno of the first
// failure, or 0.
int WriteAll(int fd, const std::vector<std::span<const unsigned char>>& pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const auto& piece : pieces)
        vectors.push_back({const_cast<unsigned char*>(piece.data()), piece.size()});
    return WriteAllAt(fd, 0, vectors.data(), vectors.size());
}

// Files are read as pictures only when they are regular files: opening a FIFO would block the
// whole program until something writes to it, and a device such as /dev/zero never ends. The
// open itself must not block either, hence O_NONBLOCK, which CheckRegularFile takes off again.
int OpenToRead(const std::string& utf8Path) {
    return ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

void CheckRegularFile(const FileDescriptor& file, const std::string& utf8Path, struct stat* info) {
    auto fail = [&](int error) { return EFOpenError(Text(FileStep::Read, utf8Path, error)); };
    if (!file.IsOpen()) throw fail(errno);
    if (::fstat(file.Get(), info) != 0) throw fail(errno);
    if (!S_ISREG(info->st_mode)) {
        throw EFOpenError(QString::fromStdString(
            FileErrorText(FileStep::Read, utf8Path,
                          S_ISDIR(info->st_mode) ? "它是文件夹，不是文件" : "它不是普通文件")));
    }
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw fail(errno);
}

}  // namespace

namespace {

// Creates the file, lets `write` fill it (returning 0 or an errno) and closes it; a failed write
// or close removes the partial file. The file must be new: in a folder others can write to, a
// link planted at the name would otherwise take the content wherever it points.
void WriteFileWith(const AnsiString& path, const std::function<int(int fd)>& write) {
    const std::string utf8Path = AnsiToUtf8(path);
    FileDescriptor file(
        ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.IsOpen()) {
        const int error = errno;
        if (error == EEXIST) throw EFileExists(Text(FileStep::Create, utf8Path, error));
        throw EFCreateError(Text(FileStep::Create, utf8Path, error));
    }
    int error = write(file.Get());
    int closeError = file.Close();
    if (error == 0) error = closeError;
    if (error != 0) {
        ::unlink(utf8Path.c_str());
        throw EWriteError(Text(FileStep::Write, utf8Path, error));
    }
}

}  // namespace

void WriteNewFile(const AnsiString& path,
                  const std::vector<std::span<const unsigned char>>& pieces) {
    WriteFileWith(path, [&](int fd) { return WriteAll(fd, pieces); });
}

namespace {

// Writes `head`, then the slices that `fill` makes, from the start of the file. Returns the errno
// of the first failure, or 0.
int WriteSlices(int fd, std::span<const unsigned char> head, size_t sliceBytes,
                const std::function<size_t(std::span<unsigned char>)>& fill) {
    std::unique_ptr<unsigned char[]> slice(new unsigned char[sliceBytes]);
    if (int error = WriteAllAt(fd, 0, head.data(), head.size())) return error;
    uint64_t offset = head.size();
    while (size_t made = fill({slice.get(), sliceBytes})) {
        if (int error = WriteAllAt(fd, offset, slice.get(), made)) return error;
        offset += made;
    }
    return 0;
}

}  // namespace

void WriteNewFileInSlices(const AnsiString& path, std::span<const unsigned char> head,
                          size_t sliceBytes,
                          const std::function<size_t(std::span<unsigned char>)>& fill) {
    WriteFileWith(path, [&](int fd) { return WriteSlices(fd, head, sliceBytes, fill); });
}

void ReplaceFileInSlices(const AnsiString& path, std::span<const unsigned char> head,
                         size_t sliceBytes,
                         const std::function<size_t(std::span<unsigned char>)>& fill) {
    const std::string utf8Path = AnsiToUtf8(path);
    std::string target = utf8Path;
    if (const int error = ResolveLinks(&target))
        throw EFCreateError(Text(FileStep::Create, utf8Path, error));
    const ReplaceResult result = ReplaceFile(
        target, std::nullopt, [&](int fd) { return WriteSlices(fd, head, sliceBytes, fill); });
    if (result.failure == ReplaceResult::Failure::None) return;
    // The user is told of the path they gave, not of where its links lead.
    const QString message = QString::fromStdString(ReplaceFailureText(utf8Path, result));
    if (result.failure == ReplaceResult::Failure::Write) throw EWriteError(message);
    throw EFCreateError(message);
}

FileBytes ReadWholeFile(const AnsiString& path, uint64_t limit) {
    const std::string utf8Path = AnsiToUtf8(path);
    auto fail = [&](int error) { return EFOpenError(Text(FileStep::Read, utf8Path, error)); };
    struct stat info {};
    FileDescriptor file(OpenToRead(utf8Path));
    CheckRegularFile(file, utf8Path, &info);

    // The size from fstat is only a first guess: a file that grows meanwhile, or one in /proc
    // that reports 0, is still read to its end, but never past `limit`.
    const uint64_t guess = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) + 1 : 4096;
    size_t capacity = static_cast<size_t>(std::min(guess, limit));
    if (capacity == 0) return FileBytes{};
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[capacity]);
    size_t used = 0;
    for (;;) {
        if (used == capacity) {
            if (used >= limit) break;
            const size_t grown = static_cast<size_t>(std::min<uint64_t>(limit, capacity * 2));
            std::unique_ptr<unsigned char[]> larger(new unsigned char[grown]);
            std::memcpy(larger.get(), buffer.get(), used);
            buffer = std::move(larger);
            capacity = grown;
        }
        ssize_t got = ::read(file.Get(), buffer.get() + used, capacity - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw fail(errno);
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    return FileBytes{std::move(buffer), used};
}

bool ReadFileAt(const AnsiString& path, uint64_t offset,
                const std::vector<std::span<unsigned char>>& pieces) {
    const std::string utf8Path = AnsiToUtf8(path);
    auto fail = [&](int error) { return EFOpenError(Text(FileStep::Read, utf8Path, error)); };
    struct stat info {};
    FileDescriptor file(OpenToRead(utf8Path));
    CheckRegularFile(file, utf8Path, &info);
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const auto& piece : pieces)
        if (!piece.empty()) vectors.push_back({piece.data(), piece.size()});
    size_t next = 0;
    while (next < vectors.size()) {
        const int count = static_cast<int>(std::min<size_t>(vectors.size() - next, IOV_MAX));
        ssize_t got = ::preadv(file.Get(), &vectors[next], count, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw fail(errno);
        }
        if (got == 0) return false;
        offset += static_cast<uint64_t>(got);
        // Step past the buffers this call filled and into a partly filled one.
        size_t left = static_cast<size_t>(got);
        while (next < vectors.size() && left >= vectors[next].iov_len)
            left -= vectors[next++].iov_len;
        if (left > 0) {
            vectors[next].iov_base = static_cast<unsigned char*>(vectors[next].iov_base) + left;
            vectors[next].iov_len -= left;
        }
    }
    return true;
}
