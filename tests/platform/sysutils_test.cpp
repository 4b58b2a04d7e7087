#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/scratch.h"

TEST(FormatDateTime, WritesEachFieldWithItsWidth) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        std::time_t when;
        const char* expected;
    };
    const Case cases[] = {
        {1314113412, "20110823153012"},  // 2011-08-23 15:30:12
        {946684800, "20000101000000"},   // leading zeros in every two-digit field
        {4102444799, "20991231235959"},  // the end of a year
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime("yyyymmddhhnnss", c.when), c.expected);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", 1314113412), "2011-08-23 15:30:12");
}

TEST(ExtractFileDir, KeepsTheSlashOnlyForTheRootFolder) {
    struct Case {
        const char* path;
        const char* dir;
    };
    const Case cases[] = {
        {"/opt/tovrix/tovrix", "/opt/tovrix"}, {"/tovrix", "/"}, {"tovrix", ""}, {"/a/b/", "/a/b"}};
    for (const Case& c : cases) EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
}

TEST(ParamStr0, IsTheRunningExecutableUnlessATestSaysOtherwise) {
    AnsiString real = ParamStr0();
    EXPECT_NE(real.find("platform_test"), AnsiString::npos) << real;
    SetProgramFileForTesting("/tmp/elsewhere/tovrix");
    EXPECT_EQ(ParamStr0(), "/tmp/elsewhere/tovrix");
    SetProgramFileForTesting("");
    EXPECT_EQ(ParamStr0(), real);
}

// Qt can name a folder only when its name is UTF-8; a name that holds the code page's escape
// characters itself keeps them through Qt as its own bytes.
TEST(QtPaths, OnlyUtf8NamesCrossAndTheyKeepTheirBytes) {
    TempDir dir;
    const std::string gbk = dir.Path() + "/\xBD\xD8\xCD\xBC";
    std::filesystem::create_directories(gbk);
    EXPECT_TRUE(DirectoryExists(PathFromDisk(gbk)));
    EXPECT_TRUE(QtPathOf(PathFromDisk(gbk)).isEmpty());
    EXPECT_EQ(QtPathOf(PathFromDisk(dir.Path())), QString::fromStdString(dir.Path()));

    const QString escapeItself = QString::fromUtf8("/tmp/x\U0010FE80");
    EXPECT_EQ(PathTextToDisk(PathTextFromQt(escapeItself)), "/tmp/x\xF4\x8F\xBA\x80");
    EXPECT_EQ(QtPathOf(ToAnsi(PathTextFromQt(escapeItself))), escapeItself);
}

TEST(GetTickCount, CountsMilliseconds) {
    uint32_t before = GetTickCount();
    // The clock is what is tested: a known stretch of time has to pass.
    usleep(50 * 1000);
    uint32_t elapsed = GetTickCount() - before;  // unsigned: right across a wrap as well
    EXPECT_GE(elapsed, 50u);
    EXPECT_LT(elapsed, 1000u);
}
