#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/posix_file.h"
#include "platform/sysutils.h"
#include "settings/int_conv.h"

namespace {

// The value buffer of the private-profile functions holds 2048 units with the terminating zero.
constexpr qsizetype kMaxValueLength = 2047;

// A file saved by some Windows editors starts with a UTF-8 byte order mark; the first line is
// still a section header or a key behind it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string FoldAscii(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool IsQuotePair(std::string_view value) {
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

// The name folded for matching. A name that the file could not give back is a mistake in the
// program, so it is reported as loudly as possible instead of being written and lost.
std::string CheckedName(const QString& name, bool isKey) {
    auto fail = [&](const QString& reason) {
        throw Exception(
            QStringLiteral("设置文件的%1名“%2”无效：%3。")
                .arg(isKey ? QStringLiteral("键") : QStringLiteral("节"), name, reason));
    };
    if (name.isEmpty()) fail(QStringLiteral("名称是空的"));
    for (QChar c : name) {
        if (c == u'=' || c == u']') fail(QStringLiteral("含有“%1”").arg(c));
        if (c == u'\r' || c == u'\n') fail(QStringLiteral("含有换行符"));
    }
    const QByteArray utf8 = name.toUtf8();
    if (IsBlank(utf8.front()) || IsBlank(utf8.back())) fail(QStringLiteral("首尾有空白"));
    if (isKey && (utf8.front() == ';' || utf8.front() == '#' || utf8.front() == '['))
        fail(QStringLiteral("键名不能以“;”、“#”或“[”开头"));
    return FoldAscii(std::string_view(utf8.constData(), utf8.size()));
}

// The path as the user would look for it, made absolute when it is relative.
std::string FullPath(const std::string& utf8Path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(utf8Path, error);
    return error ? utf8Path : absolute.string();
}

// A line holds one value, so line breaks become blanks.
QString OneLine(QString value) {
    return value.replace(u'\r', u' ').replace(u'\n', u' ');
}

// At most what the private-profile functions' value buffer holds, without splitting a pair.
QString CutToValueLength(QString value) {
    if (value.size() > kMaxValueLength) {
        const bool splitsPair = value[kMaxValueLength - 1].isHighSurrogate();
        value.truncate(kMaxValueLength - (splitsPair ? 1 : 0));
    }
    return value;
}

EFCreateError CreateError(const std::string& utf8Path, int error) {
    return EFCreateError(
        QString::fromStdString(FileErrorText(FileStep::Create, FullPath(utf8Path), error)));
}

// The file's bytes, or the errno that kept them from being read: 0 when all were read, ENOENT
// for a file that is not there. Anything but a regular file reads as empty, and opening does not
// wait for a writer if the path names a pipe.
int ReadFileBytes(const std::string& utf8Path, std::string* bytes) {
    FileDescriptor file(::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.IsOpen()) return errno == ENOTDIR ? ENOENT : errno;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return 0;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            bytes->clear();
            return error;
        }
        if (got == 0) return 0;
        bytes->append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace

TIniFile::TIniFile(const AnsiString& path) : m_fileName(path) {
    std::string bytes;
    const int error = ReadFileBytes(AnsiToUtf8(path), &bytes);
    // A missing file is simply a new one; any other failure is remembered so that saving does
    // not replace content it never saw.
    if (error != ENOENT) m_readError = error;
    Parse(bytes);
}

TIniFile TIniFile::FromBytes(std::string bytes) {
    TIniFile file;
    file.Parse(bytes);
    return file;
}

void TIniFile::Parse(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        Line line;
        const size_t newline = bytes.find('\n', pos);
        if (newline == std::string_view::npos) {
            line.text = bytes.substr(pos);
            pos = bytes.size();
        } else {
            const bool crlf = newline > pos && bytes[newline - 1] == '\r';
            line.text = bytes.substr(pos, newline - pos - (crlf ? 1 : 0));
            line.end = crlf ? "\r\n" : "\n";
            pos = newline + 1;
        }
        m_lines.push_back(std::move(line));
        Classify(m_lines.size() - 1);
    }
    if (!m_lines.empty() && m_lines.front().end == "\r\n") m_newLine = "\r\n";
}

void TIniFile::Classify(size_t index) {
    Line& line = m_lines[index];
    std::string_view text = line.text;
    if (index == 0 && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    text = Trim(text);
    line.name.clear();
    if (text.empty()) {
        line.kind = LineKind::Blank;
    } else if (text.front() == ';' || text.front() == '#') {
        line.kind = LineKind::Comment;
    } else if (text.front() == '[') {
        const size_t close = text.find(']');
        line.kind = close == std::string_view::npos ? LineKind::Other : LineKind::Section;
        if (line.kind == LineKind::Section) line.name = FoldAscii(Trim(text.substr(1, close - 1)));
    } else if (const size_t equals = text.find('='); equals != std::string_view::npos) {
        line.kind = LineKind::Key;
        line.name = FoldAscii(Trim(text.substr(0, equals)));
    } else {
        line.kind = LineKind::Other;
    }
}

TIniFile::KeyPlace TIniFile::Find(const std::string& section, const std::string& key) const {
    KeyPlace place;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == LineKind::Section && m_lines[i].name == section) {
            place.section = static_cast<ptrdiff_t>(i);
            break;
        }
    }
    if (place.section < 0) return place;
    place.lastKey = place.section;
    for (size_t i = static_cast<size_t>(place.section) + 1;
         i < m_lines.size() && m_lines[i].kind != LineKind::Section; ++i) {
        if (m_lines[i].kind != LineKind::Key) continue;
        place.lastKey = static_cast<ptrdiff_t>(i);
        if (place.key < 0 && m_lines[i].name == key) place.key = static_cast<ptrdiff_t>(i);
    }
    return place;
}

void TIniFile::InsertLine(size_t index, std::string text) {
    // Only the file's last line can lack a line end, and a line now follows it.
    if (index > 0 && m_lines[index - 1].end.empty()) m_lines[index - 1].end = m_newLine;
    Line line;
    line.text = std::move(text);
    line.end = m_newLine;
    m_lines.insert(m_lines.begin() + static_cast<ptrdiff_t>(index), std::move(line));
    Classify(index);
}

std::optional<std::string_view> TIniFile::ValueBytes(const QString& section,
                                                     const QString& key) const {
    const KeyPlace place = Find(CheckedName(section, false), CheckedName(key, true));
    if (place.key < 0) return std::nullopt;
    const std::string_view text = m_lines[static_cast<size_t>(place.key)].text;
    std::string_view value = Trim(text.substr(text.find('=') + 1));
    if (IsQuotePair(value)) value = value.substr(1, value.size() - 2);
    return value;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const std::optional<std::string_view> value = ValueBytes(section, key);
    if (!value) return def;
    return CutToValueLength(
        QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size())));
}

QString TIniFile::ReadPath(const QString& section, const QString& key, const QString& def) const {
    const std::optional<std::string_view> value = ValueBytes(section, key);
    if (!value) return def;
    return CutToValueLength(PathTextFromDisk(*value));
}

int32_t TIniFile::ReadInteger(const QString& section, const QString& key, int32_t def) const {
    return IniReadIntegerValue(ReadString(section, key, QString()), def);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // A value that reads back as it stands is left as it stands, so that a save of settings
    // nobody changed keeps their bytes: quotes, blanks, and text that is not UTF-8 (which reads as
    // U+FFFD and would be written so).
    if (ValueBytes(section, key) && ReadString(section, key, QString()) == value) return;
    Store(section, key, OneLine(value).toStdString());
}

void TIniFile::WritePath(const QString& section, const QString& key, const QString& path) {
    if (ValueBytes(section, key) && ReadPath(section, key, QString()) == path) return;
    Store(section, key, PathTextToDisk(OneLine(path)));
}

void TIniFile::Store(const QString& section, const QString& key, std::string stored) {
    const std::string foldedSection = CheckedName(section, false);
    const std::string foldedKey = CheckedName(key, true);
    if (!stored.empty() &&
        (IsBlank(stored.front()) || IsBlank(stored.back()) || IsQuotePair(stored)))
        stored = '"' + stored + '"';
    std::string text = key.toStdString() + '=' + stored;

    const KeyPlace place = Find(foldedSection, foldedKey);
    if (place.key >= 0) {
        m_lines[static_cast<size_t>(place.key)].text = std::move(text);
        Classify(static_cast<size_t>(place.key));
    } else if (place.section >= 0) {
        InsertLine(static_cast<size_t>(place.lastKey) + 1, std::move(text));
    } else {
        InsertLine(m_lines.size(), '[' + section.toStdString() + ']');
        InsertLine(m_lines.size(), std::move(text));
    }
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int32_t value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

std::string TIniFile::Bytes() const {
    std::string bytes;
    size_t size = 0;
    for (const Line& line : m_lines) size += line.text.size() + line.end.size();
    bytes.reserve(size);
    for (const Line& line : m_lines) bytes.append(line.text).append(line.end);
    return bytes;
}

void TIniFile::UpdateFile() {
    const std::string utf8Path = AnsiToUtf8(m_fileName);
    if (utf8Path.empty()) throw CreateError(utf8Path, ENOENT);
    std::string target = utf8Path;
    if (const int error = ResolveLinks(&target)) throw CreateError(target, error);
    if (m_readError != 0) {
        throw EFCreateError(QString::fromStdString(
            FileErrorText(FileStep::Create, FullPath(target),
                          "读取它时出错（" + ErrorText(m_readError) + "），保存会丢失其中的内容")));
    }

    // The private-profile functions refuse a read-only file, and give a new one 0644 whatever
    // the umask.
    const std::string bytes = Bytes();
    const ReplaceResult result = ReplaceFile(
        target, 0644, [&](int fd) { return WriteAllAt(fd, 0, bytes.data(), bytes.size()); });
    if (result.failure == ReplaceResult::Failure::None) return;
    const QString message = QString::fromStdString(ReplaceFailureText(FullPath(target), result));
    if (result.failure == ReplaceResult::Failure::Write) throw EWriteError(message);
    throw EFCreateError(message);
}
