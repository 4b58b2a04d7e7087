// The recording format and the clipboard as a user meets them in the real program: chosen in the
// settings dialog, recordings that play in ffmpeg, mpv and GStreamer even when the program is
// killed in the middle, and shots that paste from the clipboard.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>

#include "tests/support/media_probe.h"
#include "tests/support/program_driver.h"
#include "tests/support/xtest_input.h"

namespace {

QString Settings(const Program& program) {
    QFile ini(QString::fromStdString(program.dir.File("tovrix.ini")));
    return ini.open(QIODevice::ReadOnly) ? QString::fromUtf8(ini.readAll()) : QString();
}

double Seconds(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto it = fields.find(key);
    return it == fields.end() ? 0 : QString::fromStdString(it->second).toDouble();
}

// A desktop shot from the menu: the target the recording then takes.
void ShootDesktop(Program& program) {
    program.MenuCommand("a", "d");
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }, 10000))
        << "the desktop shot was not saved";
}

}  // namespace

// The whole way a user takes: the settings dialog, MP4 picked from its list with the keyboard,
// confirmed; the next recording is an MP4 of H.264 that every player reads.
TEST(RecordingChoice, MP4ChosenInTheSettingsDialogGivesAnMp4ThatPlaysEverywhere) {
    TestWindow backdrop(0, 0, 1920, 1080, 0x336699, "backdrop", true);
    backdrop.Show(false);
    Program program;
    ASSERT_FALSE(program.ShownMainWindow().isEmpty()) << "the main window never mapped";

    program.MenuCommand("s", "o");
    QString dialog;
    ASSERT_TRUE(WaitUntil([&] { return !(dialog = program.ShownDialog()).isEmpty(); }, 5000))
        << "the settings dialog never showed";
    // Keys go to the window that has the focus: the dialog, once the window manager has given it.
    // Alt+V, the label's key, gives the format list the focus; the arrow keys then step through
    // the formats: MP4 is two below uncompressed AVI.
    ASSERT_TRUE(WaitUntil([&] { return IsActive(dialog); }, 5000))
        << "the dialog never had the focus";
    Xdo({"key", "alt+v"});
    SyncX(300);
    for (int i = 0; i < 2; ++i) {
        Xdo({"key", "Down"});
        SyncX(200);
    }
    Xdo({"key", "alt+y"});  // 确认(&Y)
    ASSERT_TRUE(WaitUntil([&] { return program.ShownDialog().isEmpty(); }, 5000))
        << "the settings dialog stayed open";
    // The file is written once the dialog has closed.
    QString saved;
    EXPECT_TRUE(
        WaitUntil([&] { return (saved = Settings(program)).contains("RecFormat=2"); }, 5000))
        << saved.toStdString();

    ShootDesktop(program);
    program.MenuCommand("a", "r");
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".mp4").size() == 1; }, 10000))
        << "no MP4 was begun";
    // A second or two of a changing screen.
    for (uint32_t colour : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu}) {
        backdrop.SetColour(colour);
        SyncX(400);
    }
    program.MenuCommand("a", "s");
    const std::string mp4 = program.FinishedRecording(10000, ".mp4");
    ASSERT_FALSE(mp4.empty()) << "the MP4 was not finished";
    EXPECT_TRUE(program.Files(".avi").empty());

    const auto probe = ProbeFields(mp4, "stream=codec_name,width,height");
    EXPECT_EQ(probe.at("codec_name"), "h264");
    EXPECT_EQ(probe.at("width"), "1920");
    EXPECT_EQ(probe.at("height"), "1080");
    const std::string errors = DecodeErrors(mp4);
    EXPECT_TRUE(errors.empty()) << errors;
    const double duration = Seconds(ProbeFields(mp4, "format=duration"), "duration");
    EXPECT_GT(duration, 1.2);
    std::string why;
    const auto gst = DecodeWithGstreamer(mp4, &why);
    ASSERT_TRUE(gst) << why;
    EXPECT_NEAR(gst->lastPtsNs / 1e9, duration, 0.25);
    const auto mpv = MpvLastFrameTime(mp4, &why);
    ASSERT_TRUE(mpv) << why;
    EXPECT_NEAR(*mpv, duration, 0.25);
}

namespace {

struct KillCase {
    int format;
    const char* extension;
};

class KilledRecording : public testing::TestWithParam<KillCase> {};

}  // namespace

// The program killed outright in the middle of a compressed recording, as a crash or a power cut
// ends it: the file plays in every player up to within a second of the kill.
TEST_P(KilledRecording, PlaysUpToWithinASecondOfTheKill) {
    const KillCase c = GetParam();
    TestWindow backdrop(0, 0, 1920, 1080, 0x336699, "backdrop", true);
    backdrop.Show(false);
    Program program("[TOV]\nRecStep=40\nRecFormat=" + std::to_string(c.format) + "\n");
    ASSERT_FALSE(program.ShownMainWindow().isEmpty()) << "the main window never mapped";
    // The hot keys, which reach the program whatever window has the focus.
    Xdo({"key", "ctrl+F11"});
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }, 10000))
        << "the desktop shot was not saved";
    Xdo({"key", "ctrl+F8"});
    ASSERT_TRUE(WaitUntil([&] { return program.Files(c.extension).size() == 1; }, 10000))
        << "no recording was begun";
    QElapsedTimer clock;
    clock.start();
    for (uint32_t colour = 0; clock.elapsed() < 4000; colour += 0x0F1F2F) {
        backdrop.SetColour(colour & 0xFFFFFF);
        SyncX(100);
    }
    ASSERT_EQ(::kill(program.process.processId(), SIGKILL), 0);
    const double recorded = clock.elapsed() / 1000.0;
    program.process.waitForFinished(5000);

    const std::string path = program.dir.File(program.Files(c.extension).at(0));
    // Played to the end of what it holds, each player's last picture is at most a second (and
    // a period or two of the start) before the kill.
    const double enough = recorded - 1.0 - 0.1;
    const auto frames = DecodeFrames(path, "gray", "", "-vf scale=16:16");
    ASSERT_TRUE(frames);
    EXPECT_GE(frames->size() / 256 * 0.04, enough) << "ffmpeg decoded too little";
    std::string why;
    const auto gst = DecodeWithGstreamer(path, &why);
    ASSERT_TRUE(gst) << why;
    EXPECT_GE(gst->lastPtsNs / 1e9, enough) << "GStreamer";
    const auto mpv = MpvLastFrameTime(path, &why);
    ASSERT_TRUE(mpv) << why;
    EXPECT_GE(*mpv, enough) << "mpv";
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledRecording,
                         testing::Values(KillCase{1, ".avi"}, KillCase{2, ".mp4"}),
                         [](const testing::TestParamInfo<KillCase>& info) {
                             return info.param.format == 2 ? std::string("Mp4")
                                                           : std::string("MotionJpeg");
                         });

namespace {

// What xclip reads from the clipboard in `type`, as a program the user pastes into would.
QByteArray Clipboard(const char* type) {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", type, "-o"});
    xclip.waitForFinished(10000);
    return xclip.exitCode() == 0 ? xclip.readAllStandardOutput() : QByteArray();
}

}  // namespace

// With the option on, a shot is on the clipboard as a picture of exactly what was saved, and
// stays there while the program runs; with it off the program leaves the clipboard alone.
TEST(RecordingChoice, AShotIsOnTheClipboardOnlyWhenAskedFor) {
    TestWindow backdrop(0, 0, 1920, 1080, 0x336699, "backdrop", true);
    backdrop.AddChild(300, 200, 400, 300, 0xF0A030);
    backdrop.Show(false);
    {
        Program program("[TOV]\nShotToClipboard=0\n");
        ASSERT_FALSE(program.ShownMainWindow().isEmpty());
        ShootDesktop(program);
        SyncX(300);
        EXPECT_TRUE(Clipboard("image/png").isEmpty());
    }
    Program program("[TOV]\nShotToClipboard=1\n");
    ASSERT_FALSE(program.ShownMainWindow().isEmpty());
    ShootDesktop(program);
    const std::string bmp = program.dir.File(program.Files(".bmp").at(0));
    const QImage saved(QString::fromStdString(bmp));
    ASSERT_FALSE(saved.isNull());
    // Something else on the screen since: the clipboard keeps the shot as it was.
    backdrop.SetColour(0x000000);
    SyncX(300);
    QImage pasted;
    ASSERT_TRUE(
        WaitUntil([&] { return pasted.loadFromData(Clipboard("image/png"), "PNG"); }, 10000))
        << "no PNG on the clipboard";
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_RGB32),
              saved.convertToFormat(QImage::Format_RGB32));
}
