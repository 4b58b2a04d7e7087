/*
 * Reads the monotonic clock, formats local times and carries narrow paths to the file system and
 * to Qt. Paths arrive as code-page text, and AnsiToUtf8 turns them into the bytes on disk before
 * stat, lstat or mkdir sees them. Failed path calls come back as false or an empty string, not as
 * exceptions. The one shared state is the program path override, which ParamStr0 consults before
 * /proc/self/exe.
 */
#include "platform/sysutils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>

uint32_t GetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Summed in 64 bits and cut to 32 on return: 4294967297 ms reads as 1.
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

std::string FormatDateTime(const std::string& format, std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    std::string out;
    char digits[16];
    for (size_t i = 0; i < format.size();) {
        auto token = [&](const char* name) {
            return format.compare(i, std::strlen(name), name) == 0;
        };
        if (token("yyyy")) {
            std::snprintf(digits, sizeof digits, "%04d", t.tm_year + 1900);
            i += 4;
        } else if (token("mm") || token("dd") || token("hh") || token("nn") || token("ss")) {
            // Minutes are nn, since mm is the month: at 09:05 in March "hhnn" gives 0905, "hhmm"
            // 0903.
            int value = format[i] == 'm'   ? t.tm_mon + 1
                        : format[i] == 'd' ? t.tm_mday
                        : format[i] == 'h' ? t.tm_hour
                        : format[i] == 'n' ? t.tm_min
                                           : t.tm_sec;
            std::snprintf(digits, sizeof digits, "%02d", value);
            i += 2;
        } else {
            digits[0] = format[i++];
            digits[1] = '\0';
        }
        out += digits;
    }
    return out;
}

AnsiString ExtractFileDir(const AnsiString& path) {
    size_t slash = path.rfind('/');
    if (slash == AnsiString::npos) return AnsiString();
    // "/a.txt" gives "/", "/tmp/a.txt" gives "/tmp".
    return path.substr(0, slash == 0 ? 1 : slash);
}

bool FileExists(const AnsiString& path) {
    struct stat st {};
    // stat follows links, so a link that leads nowhere counts as absent here, unlike in NameTaken.
    return ::stat(AnsiToUtf8(path).c_str(), &st) == 0;
}

bool NameTaken(const AnsiString& path) {
    struct stat st {};
    return ::lstat(AnsiToUtf8(path).c_str(), &st) == 0;
}

bool DirectoryExists(const AnsiString& path) {
    struct stat st {};
    return ::stat(AnsiToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString PathTextFromQt(const QString& qtPath) {
    return PathTextFromDisk(QFile::encodeName(qtPath).toStdString());
}

QString QtPathOf(const AnsiString& path) {
    const std::string bytes = AnsiToUtf8(path);
    const QString qt = QFile::decodeName(QByteArray::fromStdString(bytes));
    // Bytes that are not UTF-8 decode to U+FFFD, which encodes back to different bytes, so the
    // comparison fails.
    return QFile::encodeName(qt).toStdString() == bytes ? qt : QString();
}

bool ForceDirectories(const AnsiString& folder, unsigned mode) {
    const std::string path = AnsiToUtf8(folder);
    if (path.empty()) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // '/' is never part of a multi-byte character in the code page, so the narrow path splits
    // where the file system's does.
    const size_t slash = folder.rfind('/');
    // The result can be ignored: if a parent is still missing, the mkdir below fails. For "a/b/"
    // this call makes "a/b", and mkdir then meets EEXIST.
    if (slash != AnsiString::npos && slash > 0) ForceDirectories(folder.substr(0, slash), mode);
    // A folder that another process made meanwhile counts as made.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    // EEXIST may also mean a plain file, so the type is checked again.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
AnsiString& ProgramFileOverride() {
    static AnsiString path;
    return path;
}
}  // namespace

AnsiString ParamStr0() {
    if (!ProgramFileOverride().empty()) return ProgramFileOverride();
    char buffer[PATH_MAX];
    // readlink adds no terminating zero; n alone bounds the text.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return AnsiString();
    // The folder's name may be in bytes that are not UTF-8; they are kept, so that the settings
    // and captures beside the program are found where they are.
    return PathFromDisk(std::string_view(buffer, static_cast<size_t>(n)));
}

void SetProgramFileForTesting(const AnsiString& path) {
    // An empty path brings back the real program file.
    ProgramFileOverride() = path;
}
