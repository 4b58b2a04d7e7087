// The installation as a packager and a desktop see it: the tree `cmake --install` lays out, its
// desktop entry, metadata and man page checked by the tools Debian checks them with, and the .deb
// that CPack packs, as dpkg and lintian read it.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <filesystem>
#include <optional>

#include "tests/install/install_support.h"
#include "tests/support/command.h"

namespace {

QString ReadText(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The lines of a tool's report that start with one of the given tags ("E: ", "error: ", ...).
QStringList Tagged(const QString& report, const QString& pattern) {
    QStringList found;
    for (const QString& line : report.split('\n'))
        if (line.contains(QRegularExpression(pattern))) found << line;
    return found;
}

class InstallTree : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(staged.ok) << staged.log.toStdString(); }
    std::string Usr(const char* path) const { return staged.Usr() + "/" + path; }
    const StagedInstall& staged = StagedInstall::Get();
};

}  // namespace

TEST_F(InstallTree, LaysOutADesktopProgram) {
    namespace fs = std::filesystem;
    const char* files[] = {
        "bin/tovrix",
        "share/applications/tovrix.desktop",
        "share/icons/hicolor/scalable/apps/tovrix.svg",
        "share/man/man1/tovrix.1",
        "share/metainfo/io.github.tovrix.Tovrix.metainfo.xml",
        "share/doc/tovrix/copyright",
        // The marker of an installed copy, and the help the installed program looks for beside it.
        "share/tovrix/installed",
        "share/tovrix/Tovrix.chm",
        "share/tovrix/help/index.html",
        "share/tovrix/help/style.css",
        "share/dbus-1/services/io.github.tovrix.Tovrix.service",
    };
    for (const char* file : files) EXPECT_TRUE(fs::is_regular_file(Usr(file))) << file;
    EXPECT_NE(fs::status(Usr("bin/tovrix")).permissions() & fs::perms::others_exec,
              fs::perms::none);

    // Each size is drawn at its size, not a larger picture in a folder of the wrong name.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string png = Usr("share/icons/hicolor/") + std::to_string(size) + "x" +
                                std::to_string(size) + "/apps/tovrix.png";
        const QImage icon(QString::fromStdString(png), "PNG");
        EXPECT_EQ(icon.size(), QSize(size, size)) << png;
        // Transparent corners, an opaque middle: the tile, not a square on a background.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << png;
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255) << png;
    }
}

TEST_F(InstallTree, DesktopEntryIsValidAndStartsTheProgram) {
    const std::string entry = Usr("share/applications/tovrix.desktop");
    const ProgramResult check =
        RunProgram("desktop-file-validate", {QString::fromStdString(entry)}, ToolOptions());
    EXPECT_EQ(check.code, 0) << check.output.toStdString();
    // Hints (two main categories, which the entry is meant to have) are no fault.
    EXPECT_TRUE(Tagged(check.output, "(error|warning):").isEmpty()) << check.output.toStdString();

    const QString text = ReadText(entry);
    for (const char* line : {"Exec=tovrix\n", "Icon=tovrix\n", "Categories=Graphics;Utility;\n",
                             "Name=Tovrix Screen Capture\n", "Name[zh_CN]=Tovrix屏幕捕捉软件\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
}

TEST_F(InstallTree, MetainfoIsValidAndLaunchesTheDesktopEntry) {
    const std::string metainfo = Usr("share/metainfo/io.github.tovrix.Tovrix.metainfo.xml");
    const ProgramResult check = RunProgram(
        "appstreamcli", {"validate", "--no-net", "--strict", QString::fromStdString(metainfo)},
        ToolOptions());
    EXPECT_EQ(check.code, 0) << check.output.toStdString();
    EXPECT_TRUE(
        ReadText(metainfo).contains("<launchable type=\"desktop-id\">tovrix.desktop</launchable>"));
}

TEST_F(InstallTree, TheBusServiceStartsTheInstalledProgram) {
    // The path the program has once the tree is in place, without the staging folder.
    EXPECT_EQ(ReadText(Usr("share/dbus-1/services/io.github.tovrix.Tovrix.service")),
              "[D-BUS Service]\n"
              "Name=io.github.tovrix.Tovrix\n"
              "Exec=/usr/bin/tovrix --bus-activated\n");
}

TEST_F(InstallTree, ManPageRendersWithoutWarnings) {
    const QString page = QString::fromStdString(Usr("share/man/man1/tovrix.1"));
    std::vector<std::string> env{"LC_ALL=C.UTF-8"};
    const ProgramResult groff =
        RunProgram("groff", {"-ww", "-man", "-Tutf8", "-z", page}, ToolOptions(env));
    EXPECT_EQ(groff.code, 0);
    EXPECT_TRUE(groff.output.isEmpty()) << groff.output.toStdString();

    env.push_back("MANWIDTH=80");
    const ProgramResult man = RunProgram("man", {"--warnings", "-l", page}, ToolOptions(env));
    EXPECT_EQ(man.code, 0) << man.output.toStdString();
    EXPECT_TRUE(Tagged(man.output, "warning|troff:|<standard input>").isEmpty())
        << man.output.toStdString();
    for (const char* heading :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "HOT KEYS", "FILES", "ENVIRONMENT"})
        EXPECT_TRUE(man.output.contains(QRegularExpression(QString("\n%1\n").arg(heading))))
            << heading;
    for (const char* text : {"Ctrl+F11", "Ctrl+F7", "XDG_CONFIG_HOME", "tovrix.ini", "--desktop",
                             "--quit", "EXIT STATUS"})
        EXPECT_TRUE(man.output.contains(text)) << text;
}

// The .deb as CPack packs it from this build (scripts/package does the same from a build with
// Debian's hardening flags). Installing it would change the machine, so it is read instead.
TEST(DebPackage, HoldsTheProgramWithItsDependenciesAndPassesLintian) {
    TempDir out;
    const ProgramResult pack =
        RunProgram(CPACK_COMMAND,
                   {"-G", "DEB", "--config", TOVRIX_BUILD_DIR "/CPackConfig.cmake", "-B",
                    QString::fromStdString(out.Path())},
                   ToolOptions());
    ASSERT_EQ(pack.code, 0) << pack.output.toStdString();
    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(out.Path()))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << pack.output.toStdString();
    EXPECT_TRUE(QRegularExpression("/tovrix_[0-9.]+-1_[a-z0-9]+\\.deb$")
                    .match(QString::fromStdString(deb))
                    .hasMatch())
        << deb;

    const ProgramResult info =
        RunProgram("dpkg-deb", {"-I", QString::fromStdString(deb)}, ToolOptions());
    ASSERT_EQ(info.code, 0) << info.output.toStdString();
    const QString depends = Tagged(info.output, "^ Depends: ").join("");
    const QString recommends = Tagged(info.output, "^ Recommends: ").join("");
    // What the program links, found by dpkg-shlibdeps, not written by hand.
    for (const char* package : {"libc6", "libqt6widgets6", "libturbojpeg0", "libxcb-shm0"})
        EXPECT_TRUE(depends.contains(package)) << package << " in " << depends.toStdString();
    for (const char* package :
         {"fonts-arphic-uming", "fonts-wqy-zenhei", "qt6-translations-l10n", "xdg-utils"})
        EXPECT_TRUE(recommends.contains(package)) << package;
    EXPECT_TRUE(info.output.contains(" Section: graphics\n"));

    const ProgramResult contents =
        RunProgram("dpkg-deb", {"-c", QString::fromStdString(deb)}, ToolOptions());
    ASSERT_EQ(contents.code, 0);
    for (const char* file :
         {" ./usr/bin/tovrix\n", " ./usr/share/tovrix/installed\n",
          " ./usr/share/doc/tovrix/copyright\n", " ./usr/share/doc/tovrix/changelog.Debian.gz\n",
          " ./usr/share/man/man1/tovrix.1.gz\n",
          " ./usr/share/dbus-1/services/io.github.tovrix.Tovrix.service\n"})
        EXPECT_TRUE(contents.output.contains(file)) << file << contents.output.toStdString();
    // The bus starts the program where the package puts it, whatever prefix the build had.
    const std::optional<std::string> service = RunShellPipeline(
        "dpkg-deb --fsys-tarfile " + ShellQuote(deb) +
        " | tar -xOf - ./usr/share/dbus-1/services/io.github.tovrix.Tovrix.service");
    ASSERT_TRUE(service.has_value());
    EXPECT_NE(service->find("\nExec=/usr/bin/tovrix --bus-activated\n"), std::string::npos)
        << *service;
    for (const QString& line : contents.output.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.contains(" root/root ")) << line.toStdString();

    // Errors fail. The package's deliberate exceptions are overridden with their reasons
    // (packaging/lintian-overrides); warnings do not fail, since each release of lintian warns
    // of other things.
    const ProgramResult lintian =
        RunProgram("lintian", {"--allow-root", QString::fromStdString(deb)}, ToolOptions());
    EXPECT_TRUE(Tagged(lintian.output, "^E: ").isEmpty()) << lintian.output.toStdString();
    EXPECT_NE(lintian.code, -1) << lintian.output.toStdString();
}
