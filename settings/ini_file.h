// The program's settings file: an INI file read and written with the rules of the system's
// private-profile functions, changing nothing in the file but the lines it writes.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

// The file is UTF-8 text with LF line ends; CRLF files are read as well, and a line the object
// adds takes the style of the file's first line. Sections ("[name]") and keys match without
// regard to ASCII case, blanks around names and values do not count, a value in a matching pair
// of double or single quotes is read without them, and the first occurrence of a section, and of
// a key within it, wins. Lines starting with ';' or '#' are comments.
//
// Every line is kept as the bytes it was read as, so comments, unknown keys, other sections,
// blank lines, line ends and even invalid UTF-8 go back to the file exactly as they were; only
// the lines for keys this object writes with a value other than the one they hold change.
//
// Section and key names are chosen by the program, never by the user: an empty name, one with
// '=', ']', a line break or blanks at either end, or a key starting with ';', '#' or '[' cannot
// be found again in the file, so every method refuses it with Exception.
class TIniFile {
  public:
    // Reads the file at the narrow `path` now. A file that is missing or cannot be read reads
    // as empty: this never throws and never creates the file.
    explicit TIniFile(const AnsiString& path);

    // An object over `bytes` as the content of a file, with no file name. For fuzzing and
    // tests, which look at the result through Bytes() instead of UpdateFile().
    static TIniFile FromBytes(std::string bytes);

    // The key's value, at most 2047 UTF-16 units of it (without splitting a surrogate pair), or
    // `def` when the section or the key is absent. A key with an empty value reads as "".
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // A path: the value's bytes as the bytes of a file name, kept through the code page's
    // escapes where they are not UTF-8 (codepage.h), so that a folder named in any bytes is
    // found. Cut to the same length as ReadString.
    QString ReadPath(const QString& section, const QString& key, const QString& def) const;
    // The value through IniReadIntegerValue, or `def` when the key is absent or not a number.
    int32_t ReadInteger(const QString& section, const QString& key, int32_t def) const;
    // Any number other than 0 is true; a value that is not a number gives `def`.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Sets the key in memory; UpdateFile() saves it. An existing key's line is replaced where it
    // stands; a new key goes after the last key of its section, and a new section goes to the end
    // of the file. A line holds one value, so each CR and LF in `value` becomes a blank. A value
    // that the reader would trim or unquote (blanks at either end, or a whole value in matching
    // quotes) is written inside double quotes, so that it reads back as it was given. When
    // ReadString already gives `value` for the key, its line stays byte for byte.
    void WriteString(const QString& section, const QString& key, const QString& value);
    // As WriteString, with the path's escaped bytes written as the bytes they stand for; the line
    // stays when ReadPath already gives `path`.
    void WritePath(const QString& section, const QString& key, const QString& path);
    // Written as a signed decimal number.
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    // Written as "1" or "0".
    void WriteBool(const QString& section, const QString& key, bool value);

    // Saves the whole content at once: a temporary file beside the file (with the old file's
    // mode and, as far as the system allows, its owner; 0644 for a new file) is written, flushed
    // to disk and renamed over it. A path that is a symbolic link is written through to its
    // target, and the link stays. Throws EFCreateError when the file cannot be replaced (a
    // missing or read-only folder, a read-only file, something that is not a regular file, a
    // file that existed but could not be read) and EWriteError when writing fails
    // (a full disk); the message names the file's full path and the system's reason. After a
    // failure the old file is as it was and no temporary file remains.
    void UpdateFile();

    // The bytes UpdateFile() would write.
    std::string Bytes() const;

    const AnsiString& FileName() const { return m_fileName; }

  private:
    enum class LineKind { Blank, Comment, Section, Key, Other };

    struct Line {
        std::string text;  // the line's bytes without its line end
        std::string end;   // "\n", "\r\n", or "" for a last line without one
        LineKind kind = LineKind::Other;
        std::string name;  // a section's or key's name, trimmed and in ASCII lower case
    };

    // Where a key is, or where it would go.
    struct KeyPlace {
        ptrdiff_t section = -1;  // the section's header line, or -1 when it is absent
        ptrdiff_t key = -1;      // the key's line, or -1 when it is absent
        ptrdiff_t lastKey = -1;  // the section's last key line, or its header when it has none
    };

    TIniFile() = default;

    void Parse(std::string_view bytes);
    void Classify(size_t index);
    KeyPlace Find(const std::string& section, const std::string& key) const;
    void InsertLine(size_t index, std::string text);
    // The key's value as it stands in the file, trimmed and unquoted; nullopt when it is absent.
    std::optional<std::string_view> ValueBytes(const QString& section, const QString& key) const;
    // Puts `stored`, the value's bytes on one line, into the key's line.
    void Store(const QString& section, const QString& key, std::string stored);

    AnsiString m_fileName;
    // Why an existing file could not be read, or 0. Saving such a file would replace content
    // this object never saw, so UpdateFile() refuses to.
    int m_readError = 0;
    std::vector<Line> m_lines;
    std::string m_newLine = "\n";
};
