/*
 * Checks what TIniFile returns for ordinary, odd and damaged INI text. A table of cases runs
 * through one parameterised test, which writes each case's bytes to a scratch file, opens it and
 * reads a single string. The later tests cover missing files, numbers and booleans, overlong
 * values, random bytes and refused names, taking their input from a path or straight from memory
 * through FromBytes. The tests share no file or reader, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/sysutils.h"
#include "settings/ini_file.h"
#include "tests/settings/settings_test_support.h"

namespace {

using namespace std::string_literals;

// Passed as the default, so getting it back means the key was not found, while an empty string
// means the key is there with no value.
const QString kAbsent = QStringLiteral("<absent>");

struct ReadCase {
    const char* name;
    std::string content;
    QString expected;  // kAbsent: the default comes back
    QString section = QStringLiteral("TOV");
    QString key = QStringLiteral("Key");
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class IniReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsValueFromFile) {
    const ReadCase& c = GetParam();
    TempDir dir;
    WriteBytes(dir.File("t.ini"), c.content);
    const TIniFile ini(dir.File("t.ini"));
    EXPECT_EQ(ini.ReadString(c.section, c.key, kAbsent), c.expected);
}

// Spelling matters in two rows: the s suffix keeps the zero bytes a plain literal would end at,
// and the split after \xFF stops the b being read as a hex digit. FirstDuplicateSectionWins
// expects the default because a second [tov] is not searched, even when the first lacks the key.
// Names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    testing::Values(
        ReadCase{"EmptyFile", "", kAbsent}, ReadCase{"NoSection", "[Other]\nKey=1\n", kAbsent},
        ReadCase{"KeyAbsent", "[TOV]\nA=1\n", kAbsent}, ReadCase{"EmptyValue", "[TOV]\nKey=\n", ""},
        ReadCase{"BlanksTrimmed", "  [ TOV ]  \n \tKey \t=  x y \t\n", "x y"},
        ReadCase{"DoubleQuotes", "[TOV]\nKey= \" a \" \n", " a "},
        ReadCase{"SingleQuotes", "[TOV]\nKey='b'\n", "b"},
        ReadCase{"UnmatchedQuotes", "[TOV]\nKey=\"b'\n", "\"b'"},
        ReadCase{"LoneQuote", "[TOV]\nKey=\"\n", "\""},
        ReadCase{"OnlyOuterQuotesGo", "[TOV]\nKey=\"\"q\"\"\n", "\"q\""},
        ReadCase{"Crlf", "[TOV]\r\nA=1\r\nKey=v\r\n", "v"},
        ReadCase{"CaseInsensitive", "[tov]\nkEY=v\n", "v"},
        ReadCase{"OnlyAsciiFolds", "[TOV]\n\xC3\x84=1\n", kAbsent, "TOV", "\u00E4"},
        ReadCase{"FirstDuplicateKeyWins", "[TOV]\nKey=1\nkey=2\n", "1"},
        ReadCase{"FirstDuplicateSectionWins", "[TOV]\nA=1\n[tov]\nKey=2\n", kAbsent},
        ReadCase{"SectionEndsAtNext", "[TOV]\nA=1\n[X]\nKey=2\n", kAbsent},
        ReadCase{"KeyBeforeAnySection", "Key=1\n[TOV]\n", kAbsent},
        ReadCase{"CommentsIgnored", "[TOV]\n;Key=1\n  #Key=2\nKey=3\n", "3"},
        ReadCase{"LineWithoutEqualsIgnored", "[TOV]\nKey\nKey=4\n", "4"},
        ReadCase{"UnclosedBracketIsNoSection", "[TOV]\n[broken=1\nKey=5\n", "5"},
        ReadCase{"ValueHoldsEquals", "[TOV]\nKey=a=b\n", "a=b"},
        ReadCase{"CommentAfterHeader", "[TOV] ; capture\nKey=6", "6"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[TOV]\nKey=7\n", "7"},
        ReadCase{"Chinese", "[\xE8\xAE\xBE\xE7\xBD\xAE]\nKey=\xE4\xB8\xAD\xE6\x96\x87\n",
                 "\u4E2D\u6587", "\u8BBE\u7F6E"},
        ReadCase{"InvalidUtf8",
                 "[TOV]\n\xFF\xFE\nKey=a\xFF"
                 "b\n",
                 "a\uFFFDb"},
        ReadCase{"NulBytes", "[TOV]\nA\0=1\nKey=a\0b\n"s, QString::fromUtf16(u"a\0b", 3)},
        ReadCase{"StrayCarriageReturns", "[TOV]\r\r\nKey=8\r\r\n", "8"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(IniRead, MissingFileReadsAsEmptyAndIsNotCreated) {
    TempDir dir;
    for (const std::string& path : {dir.File("none.ini"), dir.File("no/such/folder/t.ini")}) {
        const TIniFile ini(path);
        EXPECT_EQ(ini.ReadString("TOV", "Key", kAbsent), kAbsent);
        EXPECT_EQ(ini.ReadInteger("TOV", "Key", 9), 9);
        EXPECT_EQ(ini.FileName(), path);
    }
    // Both readers are destroyed by now, so this also covers anything written on destruction, and
    // the missing parent folders of the second path.
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

TEST(IniRead, IntegersAndBools) {
    const TIniFile ini = TIniFile::FromBytes(
        "[TOV]\nHex=0x1F\nNeg=-3\nTwo=2\nZero=0\nWord=true\nEmpty=\nQuoted=\"12\"\n");
    EXPECT_EQ(ini.ReadInteger("TOV", "Hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("TOV", "Neg", 0), -3);
    // The quotes come off before the number is parsed.
    EXPECT_EQ(ini.ReadInteger("TOV", "Quoted", 0), 12);
    EXPECT_EQ(ini.ReadInteger("TOV", "Empty", 5), 5);
    EXPECT_EQ(ini.ReadInteger("TOV", "Absent", 5), 5);
    // With both defaults tried, a result that stays the same must come from the file, and one that
    // follows def shows the fallback: "true" is not a number, so it falls back too.
    for (bool def : {false, true}) {
        SCOPED_TRACE(def);
        EXPECT_TRUE(ini.ReadBool("TOV", "Two", def));
        EXPECT_TRUE(ini.ReadBool("TOV", "Neg", def));
        EXPECT_FALSE(ini.ReadBool("TOV", "Zero", def));
        EXPECT_EQ(ini.ReadBool("TOV", "Word", def), def);
        EXPECT_EQ(ini.ReadBool("TOV", "Empty", def), def);
        EXPECT_EQ(ini.ReadBool("TOV", "Absent", def), def);
    }
}

TEST(IniRead, LongValuesAreCutAt2047UnitsWithoutSplittingAPair) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    // Pair needs 2046 + 2 = 2048 units, one too many, so the whole emoji goes and 2046 remain;
    // Fits needs 2045 + 2 = 2047 and keeps it.
    const TIniFile ini = TIniFile::FromBytes(
        "[TOV]\nLong=" + std::string(3000, 'a') + "\nPair=" + std::string(2046, 'b') + emoji +
        "c\nFits=" + std::string(2045, 'd') + emoji + "\nHuge=" + std::string(1024 * 1024, 'e'));
    EXPECT_EQ(ini.ReadString("TOV", "Long", ""), QString(2047, u'a'));
    EXPECT_EQ(ini.ReadString("TOV", "Pair", ""), QString(2046, u'b'));
    EXPECT_EQ(ini.ReadString("TOV", "Fits", ""), QString(2045, u'd') + QString::fromUtf8(emoji));
    EXPECT_EQ(ini.ReadString("TOV", "Huge", ""), QString(2047, u'e'));
}

// Whatever a damaged file holds, the lines that still make sense are found.
TEST(IniRead, DamagedContentReadsAsBestItCan) {
    // The fixed seed gives the same garbage on each run, so a failure can be repeated.
    std::mt19937 random(20240521);
    std::string garbage(256 * 1024, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    const std::string hugeLine(1024 * 1024, 'x');
    // The leading newline ends whatever broken line comes before, so that [Z] starts a line of its
    // own.
    const std::string tail = "\n[Z]\nKey=ok\n";
    for (const std::string& before :
         {garbage, "[TOV]\n" + hugeLine, "[TOV]\nBig=" + hugeLine, "[" + hugeLine}) {
        TempDir dir;
        WriteBytes(dir.File("t.ini"), before + tail);
        const TIniFile ini(dir.File("t.ini"));
        EXPECT_EQ(ini.ReadString("Z", "Key", kAbsent), "ok");
        EXPECT_EQ(ini.ReadString("TOV", "Key", kAbsent), kAbsent);
        EXPECT_EQ(ini.Bytes(), before + tail);
    }
}

TEST(IniRead, RefusesNamesTheFileCannotHold) {
    const TIniFile ini = TIniFile::FromBytes("[TOV]\nKey=1\n");
    // Blanks around names are trimmed when a file is read, so a name with them at either end could
    // never match.
    const QString bad[] = {"", "a=b", "a]", "a\nb", "a\rb", " a", "a\t"};
    for (const QString& name : bad) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(ini.ReadString(name, "Key", ""), Exception);
        EXPECT_THROW(ini.ReadString("TOV", name, ""), Exception);
    }
    // At the start of a line these characters mark a comment or a section header, so such a key
    // could not be read back.
    for (const char* key : {";Key", "#Key", "[Key"})
        EXPECT_THROW(ini.ReadInteger("TOV", key, 0), Exception);
    // The same characters are fine at the start of a section name.
    EXPECT_EQ(ini.ReadString(";TOV", "Key", kAbsent), kAbsent);
    // Caught by hand because the message is compared too: it must quote the key and name the
    // offending character.
    try {
        ini.ReadBool("TOV", "Bad=Key", false);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("设置文件的键名“Bad=Key”无效：含有“=”。"));
    }
}

}  // namespace
