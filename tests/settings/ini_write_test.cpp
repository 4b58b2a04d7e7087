/*
 * Edits INI text through TIniFile and compares the result byte for byte. A table of cases runs
 * through one parameterised test: write the old bytes to a temporary file, apply the writes in
 * memory, save, then read the file back with a new object. The remaining tests build their
 * TIniFile from bytes where no disk is needed, and check number texts, refused names, unchanged
 * lines and paths. Writes change only the object until UpdateFile is called, so the tests look at
 * Bytes() for the edit and at the file for the save.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sysutils.h"
#include "settings/ini_file.h"
#include "tests/settings/settings_test_support.h"

namespace {

using namespace std::string_literals;

// One WriteString call; the spelling of section and key matters, because the writer puts the
// caller's spelling into a line it changes.
struct Write {
    QString section;
    QString key;
    QString value;
};

// The texts are std::string rather than C strings because one case has a NUL byte in the middle,
// where a C string would end.
struct WriteCase {
    const char* name;
    std::string before;
    std::vector<Write> writes;
    std::string after;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter, so it must stay in
// the namespace of WriteCase.
void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

// The write that most cases share, so that they differ only in the file around it.
const Write kC3{"TOV", "C", "3"};

class IniWriteTest : public testing::TestWithParam<WriteCase> {};

// Each case goes through the disk and back: the saved bytes are exactly the expected ones, and a
// fresh reader finds every value as it was written.
TEST_P(IniWriteTest, SavesExactBytes) {
    const WriteCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("t.ini");
    WriteBytes(path, c.before);
    TIniFile ini(path);
    // The writes are applied in order, and a later one may rely on an earlier one: in
    // NewSectionInEmptyFile the first creates [TOV] and the second adds D=4 below C=3.
    for (const Write& w : c.writes) ini.WriteString(w.section, w.key, w.value);
    // Checked before the save, so a failure here points to the editing and one after UpdateFile to
    // the saving.
    EXPECT_EQ(ini.Bytes(), c.after);
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(path), c.after);
    // The save must leave no helper file beside the one it wrote.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"t.ini"});

    const TIniFile reread(path);
    for (const Write& w : c.writes) {
        QString oneLine = w.value;
        // A line break is stored as one blank per character, so "a\r\nb\nc" is expected back as "a
        // b c", with two blanks for the CR LF pair.
        oneLine.replace('\r', ' ').replace('\n', ' ');
        // The default is a text no case writes, so a missing key cannot pass for the empty value
        // that one case stores.
        EXPECT_EQ(reread.ReadString(w.section, w.key, "<absent>"), oneLine) << w.key.toStdString();
    }
}

// The name of a case becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores. New keys go directly after the section's last key, before blank lines
// and comments. In FirstLineSetsStyle the first line ends in LF, so the added lines do too,
// although the line just before them ends in CR LF.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    testing::Values(
        WriteCase{"ReplaceInPlace",
                  "; head\n[TOV]\nA=1\nC=old\nB=2\n",
                  {kC3},
                  "; head\n[TOV]\nA=1\nC=3\nB=2\n"},
        WriteCase{"ReplaceTakesCallersSpelling", "[tov]\n  c = old  \n", {kC3}, "[tov]\nC=3\n"},
        WriteCase{"ReplaceOnlyFirstDuplicate", "[TOV]\nC=1\nC=2\n", {kC3}, "[TOV]\nC=3\nC=2\n"},
        WriteCase{"AddBeforeTrailingBlankLines",
                  "[TOV]\nA=1\n\n\n[X]\nB=2\n",
                  {kC3},
                  "[TOV]\nA=1\nC=3\n\n\n[X]\nB=2\n"},
        WriteCase{"AddBeforeCommentAfterLastKey",
                  "[TOV]\nA=1\n; next\n[X]\n",
                  {kC3},
                  "[TOV]\nA=1\nC=3\n; next\n[X]\n"},
        WriteCase{"AddToSectionWithoutKeys", "[TOV]\n\n[X]\n", {kC3}, "[TOV]\nC=3\n\n[X]\n"},
        WriteCase{"AddToFirstOfDuplicateSections",
                  "[TOV]\nA=1\n[TOV]\nC=1\n",
                  {kC3},
                  "[TOV]\nA=1\nC=3\n[TOV]\nC=1\n"},
        WriteCase{"NewSectionAtEnd", "[X]\nB=2\n", {kC3}, "[X]\nB=2\n[TOV]\nC=3\n"},
        WriteCase{"NewSectionInEmptyFile", "", {kC3, {"TOV", "D", "4"}}, "[TOV]\nC=3\nD=4\n"},
        WriteCase{"NewSectionAfterMissingLineEnd", "[X]\nB=2", {kC3}, "[X]\nB=2\n[TOV]\nC=3\n"},
        WriteCase{"AddAfterMissingLineEnd", "[TOV]\nA=1", {kC3}, "[TOV]\nA=1\nC=3\n"},
        WriteCase{"ReplaceLastLineKeepsItsMissingEnd", "[TOV]\nC=1", {kC3}, "[TOV]\nC=3"},
        WriteCase{"CrlfKept",
                  "[TOV]\r\nA=1\r\n\r\n[X]\r\nC=0\r\n",
                  {kC3, {"X", "C", "5"}, {"New", "K", "v"}},
                  "[TOV]\r\nA=1\r\nC=3\r\n\r\n[X]\r\nC=5\r\n[New]\r\nK=v\r\n"},
        WriteCase{"FirstLineSetsStyle", "[X]\nB=2\r\n", {kC3}, "[X]\nB=2\r\n[TOV]\nC=3\n"},
        WriteCase{"OtherBytesUntouched",
                  "\xEF\xBB\xBF; comment \xFF\xFE\n[TOV]\n Unknown = \"keep\" \nC=1\r\n#C=9\n"
                  "junk\0line\n\n[Y]\r\nC=5\n"s,
                  {kC3},
                  "\xEF\xBB\xBF; comment \xFF\xFE\n[TOV]\n Unknown = \"keep\" \nC=3\r\n#C=9\n"
                  "junk\0line\n\n[Y]\r\nC=5\n"s},
        WriteCase{"LineBreaksBecomeBlanks", "", {{"TOV", "K", "a\r\nb\nc"}}, "[TOV]\nK=a  b c\n"},
        WriteCase{"ValuesThatWouldBeTrimmedOrUnquotedAreQuoted",
                  "",
                  {{"TOV", "A", " x "}, {"TOV", "B", "\"q\""}, {"TOV", "C", "'"}, {"TOV", "D", ""}},
                  "[TOV]\nA=\" x \"\nB=\"\"q\"\"\nC='\nD=\n"},
        WriteCase{"Chinese",
                  "",
                  {{"\u8BBE\u7F6E", "\u4FDD\u5B58\u4F4D\u7F6E", "/home/\u7528\u6237/\u622A\u56FE"}},
                  "[\xE8\xAE\xBE\xE7\xBD\xAE]\n\xE4\xBF\x9D\xE5\xAD\x98\xE4\xBD\x8D\xE7\xBD\xAE="
                  "/home/\xE7\x94\xA8\xE6\x88\xB7/\xE6\x88\xAA\xE5\x9B\xBE\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(IniWrite, IntegersAndBoolsAsText) {
    TIniFile ini = TIniFile::FromBytes("");
    ini.WriteInteger("TOV", "Min", INT32_MIN);
    ini.WriteInteger("TOV", "Seven", 7);
    ini.WriteBool("TOV", "On", true);
    ini.WriteBool("TOV", "Off", false);
    EXPECT_EQ(ini.Bytes(), "[TOV]\nMin=-2147483648\nSeven=7\nOn=1\nOff=0\n");
    EXPECT_EQ(ini.ReadInteger("TOV", "Min", 0), INT32_MIN);
    EXPECT_TRUE(ini.ReadBool("TOV", "On", false));
    // The default is the opposite of the stored value here and for "On", so a key that was not
    // found would fail the test.
    EXPECT_FALSE(ini.ReadBool("TOV", "Off", true));
}

TEST(IniWrite, ChangesStayInMemoryUntilUpdate) {
    TempDir dir;
    const std::string path = dir.File("t.ini");
    WriteBytes(path, "[TOV]\nC=1\n");
    TIniFile ini(path);
    ini.WriteString("TOV", "C", "2");
    // Names match without regard to case, so this changes the same line again; the key takes the
    // new spelling while the section header keeps its own, giving "[TOV]\nc=3\n".
    ini.WriteString("tov", "c", "3");
    EXPECT_EQ(ini.ReadString("TOV", "C", ""), "3");
    EXPECT_EQ(ReadBytes(path), "[TOV]\nC=1\n");
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(path), "[TOV]\nc=3\n");
}

TEST(IniWrite, RefusesNamesTheFileCannotHold) {
    TIniFile ini = TIniFile::FromBytes("[TOV]\nKey=1\n");
    // Each of these is tried both as a section and as a key, so "a=b" is refused as a section and
    // "a]" as a key as well.
    for (const char* name : {"", "a=b", "a]", "a\nb"}) {
        EXPECT_THROW(ini.WriteString(name, "Key", "v"), Exception);
        EXPECT_THROW(ini.WriteInteger("TOV", name, 1), Exception);
    }
    // A line that starts with a semicolon would read back as a comment, so the key would be lost.
    EXPECT_THROW(ini.WriteBool("TOV", ";Key", true), Exception);
    // A refused write must leave no trace, not even the header of a new section.
    EXPECT_EQ(ini.Bytes(), "[TOV]\nKey=1\n");
}

}  // namespace

// A value written as it reads keeps its line byte for byte, whatever its spelling; a path keeps
// bytes that are not UTF-8 whether or not it is written again.
TEST(IniWrite, AValueWrittenAsItReadsKeepsItsLine) {
    struct Case {
        const char* name;
        std::string line;  // the key's line in [TOV], with its line end
        bool path;         // read and written as a path
    };
    const Case cases[] = {
        {"GBK bytes, which read as U+FFFD", "K=\xCA\xBE\xC0\xFD\n", false},
        {"GBK bytes in a path", "K=/tmp/\xD7\xC0\xC3\xE6\n", true},
        {"double quotes and blanks", "  k =  \"  v  \"  \n", false},
        {"single quotes", "K='\xD7\xC0 x'\n", true},
        {"an empty value", "K=\n", false},
        {"blanks only", "K =   \r\n", false},
        {"CRLF", "K=\xE7\xA4\xBA\xE4\xBE\x8B\r\n", false},
        {"the last line, without an end", "K=7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines before the key end in CR LF while several cases end in LF, so a rewritten line
        // that took the file's style would show up.
        const std::string before = "[TOV]\r\nA=1\r\n" + c.line;
        TIniFile ini = TIniFile::FromBytes(before);
        if (c.path) {
            ini.WritePath("TOV", "K", ini.ReadPath("TOV", "K", "<absent>"));
        } else {
            // Writing the value just read must count as no change. For the GBK case it matters
            // most: the text holds U+FFFD marks, and storing those would destroy the original
            // bytes.
            ini.WriteString("TOV", "K", ini.ReadString("TOV", "K", "<absent>"));
            // The integer goes through the same rule: "1" is what the line already reads as, so
            // A=1 keeps its CR LF.
            ini.WriteInteger("TOV", "A", 1);
        }
        EXPECT_EQ(ini.Bytes(), before);
        // A change still replaces the line.
        ini.WriteString("TOV", "K", "new");
        EXPECT_EQ(ini.ReadString("TOV", "K", ""), "new");
        // The leading line break shows that the new text starts its line, so the blanks and the
        // lower-case key of "  k =" are gone.
        EXPECT_NE(ini.Bytes().find("\nK=new"), std::string::npos);
    }
}

TEST(IniWrite, PathsAreTheBytesOfTheirNames) {
    TIniFile ini = TIniFile::FromBytes("[TOV]\nP=/tmp/\xD7\xC0\xC3\xE6\nT=\xD7\xC0\n");
    const QString path = ini.ReadPath("TOV", "P", "");
    // The path keeps its four GBK bytes through the QString and back, where ReadString would have
    // given marks.
    EXPECT_EQ(AnsiToUtf8(ToAnsi(path)), "/tmp/\xD7\xC0\xC3\xE6");
    // Read as text, the same bytes are only marks.
    EXPECT_EQ(ini.ReadString("TOV", "T", ""), QString::fromUtf8("\uFFFD\uFFFD"));
    // A path in other bytes, and a UTF-8 one, are written as their names' bytes.
    ini.WritePath("TOV", "P", path + "/" + PathTextFromDisk("\xBD\xD8\xCD\xBC"));
    ini.WritePath("TOV", "Q", QString::fromUtf8("/home/用户"));
    // T was only read, as text, so its two bytes are still there and not the marks that the reader
    // returned.
    EXPECT_EQ(ini.Bytes(),
              "[TOV]\nP=/tmp/\xD7\xC0\xC3\xE6/\xBD\xD8\xCD\xBC\nT=\xD7\xC0\nQ=/home/用户\n");
    EXPECT_EQ(ini.ReadPath("TOV", "Absent", "def"), "def");
}
