#include "settings/int_conv.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace {

constexpr int32_t kDefault = -7;

struct IntCase {
    const char16_t* text;
    std::optional<int32_t> expected;  // nothing: the text is not a number
};

void PrintTo(const IntCase& c, std::ostream* out) {
    *out << '"' << QString::fromUtf16(c.text).toStdString() << '"';
}

class IniIntegerTest : public testing::TestWithParam<IntCase> {};

// The rule the settings reader applies to a value, and below it the integer parser itself.
TEST_P(IniIntegerTest, ReadsValue) {
    const IntCase& c = GetParam();
    EXPECT_EQ(IniReadIntegerValue(QString::fromUtf16(c.text), kDefault),
              c.expected.value_or(kDefault));
}

INSTANTIATE_TEST_SUITE_P(
    Values, IniIntegerTest,
    testing::Values(
        // Hexadecimal in each spelling.
        IntCase{u"0x10", 16}, IntCase{u"$10", 16}, IntCase{u"x10", 16}, IntCase{u"X10", 16},
        IntCase{u"0X1f", 31}, IntCase{u"-$10", -16}, IntCase{u"+x7F", 127}, IntCase{u"-0x10", -16},
        // Eight significant digits wrap to a signed value; leading zeros do not count; nine fail.
        IntCase{u"$FFFFFFFF", -1}, IntCase{u"0xFFFFFFFF", -1}, IntCase{u"$80000000", INT_MIN},
        IntCase{u"-$80000000", INT_MIN}, IntCase{u"-$FFFFFFFF", 1}, IntCase{u"$00000000FF", 255},
        IntCase{u"$100000000", std::nullopt}, IntCase{u"0x100000000", std::nullopt},
        // Decimal, with its 32-bit limits.
        IntCase{u"-16", -16}, IntCase{u"2", 2}, IntCase{u"+5", 5}, IntCase{u"0010", 10},
        IntCase{u"0", 0}, IntCase{u"2147483647", INT_MAX}, IntCase{u"-2147483648", INT_MIN},
        IntCase{u"2147483648", std::nullopt}, IntCase{u"-2147483649", std::nullopt},
        IntCase{u"99999999999999999999", std::nullopt},
        // Blanks before the number are skipped, none after it.
        IntCase{u" 12", 12}, IntCase{u"\t-3", -3}, IntCase{u"12 ", std::nullopt},
        IntCase{u"1 2", std::nullopt},
        // Words, lone signs and prefixes, and digits that are not ASCII.
        IntCase{u"true", std::nullopt}, IntCase{u"fast", std::nullopt}, IntCase{u"", std::nullopt},
        IntCase{u" ", std::nullopt}, IntCase{u"-", std::nullopt}, IntCase{u"+", std::nullopt},
        IntCase{u"$", std::nullopt}, IntCase{u"x", std::nullopt}, IntCase{u"-$", std::nullopt},
        IntCase{u"0x", std::nullopt}, IntCase{u"0x-5", std::nullopt},
        IntCase{u"0x1G", std::nullopt}, IntCase{u"1e3", std::nullopt},
        IntCase{u"--1", std::nullopt}, IntCase{u"\uFF11\uFF12", std::nullopt}));

TEST(TryStrToInt, LeavesValueAloneOnFailure) {
    int32_t value = 42;
    EXPECT_FALSE(TryStrToInt(QStringLiteral("12 "), &value));
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(TryStrToInt(QStringLiteral("-$1"), &value));
    EXPECT_EQ(value, -1);
}

}  // namespace
