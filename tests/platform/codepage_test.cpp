#include "platform/codepage.h"

#include <gtest/gtest.h>

TEST(CodePage, ChineseTakesTwoBytesAndRoundTrips) {
    QString text = QString::fromUtf8("示例文字");
    AnsiString narrow = ToAnsi(text);
    EXPECT_EQ(narrow.size(), 8u);
    EXPECT_EQ(narrow.substr(0, 2), "\xCA\xBE");  // 示
    EXPECT_EQ(FromAnsi(narrow), text);
    EXPECT_EQ(ToAnsi(QStringLiteral("abc")), "abc");
}

TEST(CodePage, HoldsEveryCharacterThatAPathMayContain) {
    // Characters beyond the old two-byte code page still survive the round trip.
    QString text = QString::fromUtf8("/home/ü/é/😀/한국어");
    EXPECT_EQ(FromAnsi(ToAnsi(text)), text);
    EXPECT_EQ(AnsiToUtf8(ToAnsi(text)), text.toStdString());
}

TEST(CodePage, BrokenInputIsReplacedNotDropped) {
    EXPECT_EQ(FromAnsi(AnsiString("a\x81", 2)), QString::fromUtf8("a\uFFFD"));
    QString lone = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y");
    EXPECT_EQ(ToAnsi(lone), "x?y");
    EXPECT_EQ(ToAnsi(QString()), "");
    EXPECT_EQ(FromAnsi(""), QString());
}

// File names are bytes: each one that is not UTF-8 survives the narrow path and comes back to
// the disk as it was, while a UTF-8 name becomes the same narrow path it always did.
TEST(CodePage, PathsFromTheDiskRoundTripAsBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* shown;  // what a message shows, in UTF-8
    };
    const Case cases[] = {
        {"UTF-8 Chinese", "/tmp/\xE6\xA1\x8C\xE9\x9D\xA2", "/tmp/桌面"},
        {"GBK bytes", "/tmp/\xD7\xC0\xC3\xE6/tovrix", "/tmp/\uFFFD\uFFFD\uFFFD\uFFFD/tovrix"},
        {"Latin-1", "/home/J\xF6rg", "/home/J\uFFFDrg"},
        {"a sequence cut short at the end", "a\xE6\xA1", "a\uFFFD\uFFFD"},
        {"a lone continuation byte", "\x80/b", "\uFFFD/b"},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         "a\uFFFD\uFFFDb"},
        {"an encoded surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        // The escapes' own code points in a real name are escaped byte by byte.
        {"U+10FE80 itself", "x\xF4\x8F\xBA\x80", "x\U0010FE80"},
        {"the plane's last character", "\xF4\x8F\xBF\xBF", "\U0010FFFF"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnsiString narrow = PathFromDisk(c.bytes);
        EXPECT_EQ(AnsiToUtf8(narrow), c.bytes);
        EXPECT_EQ(QString::fromStdString(AnsiToUtf8(narrow)), QString::fromUtf8(c.shown));
        // Through QString and back, as an edit field holds it.
        EXPECT_EQ(ToAnsi(FromAnsi(narrow)), narrow);
        EXPECT_EQ(PathTextToDisk(PathTextFromDisk(c.bytes)), c.bytes);
        const QString utf8 = QString::fromUtf8(c.bytes.data(), c.bytes.size());
        if (utf8.toStdString() == c.bytes && c.bytes.find("\xF4\x8F\xBA") == std::string::npos) {
            EXPECT_EQ(narrow, ToAnsi(utf8)) << "a UTF-8 name changed its narrow form";
        }
    }
    // An escaped folder splits at its slashes like any other.
    const AnsiString path = PathFromDisk("/tmp/\xD7\xC0\xC3\xE6/tovrix");
    EXPECT_EQ(AnsiToUtf8(path.substr(0, path.rfind('/'))), "/tmp/\xD7\xC0\xC3\xE6");
}
