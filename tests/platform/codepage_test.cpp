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
