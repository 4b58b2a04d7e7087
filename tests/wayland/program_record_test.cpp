// Recordings through the real program on GNOME's compositor (mutter, headless): the menu's
// record and stop commands by their keys, the share dialog answered as a user answers it (by the
// session's answerer, or by the test's own keys), the screen painted in known colours, the file
// read back with ffmpeg.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include "tests/support/media_probe.h"
#include "tests/support/notification_server.h"
#include "tests/wayland/wayland_program.h"

namespace {

const char kSettings[] = "[TOV]\nRecStep=100\nBitCount=24\n";
constexpr int kPeriodMs = 100;
// The painter's box, away from the top left corner, where mutter opens the program's window.
const QRect kBox(1300, 700, 400, 250);
constexpr QRgb kBoxColour = 0xE0A030;
// The background for each second of a recording.
constexpr QRgb kColours[] = {0x2080C0, 0x40C020, 0xC02040, 0x102030};

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The full-screen painter; each Repaint gives the background a new colour.
class Painter {
  public:
    explicit Painter(QRgb background) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(TOVRIX_WAYLAND_PAINTER),
                       {QString::number(background, 16), QString::number(kBoxColour, 16),
                        QString::number(kBox.x()), QString::number(kBox.y()),
                        QString::number(kBox.width()), QString::number(kBox.height())});
        // The program's window opens after it, and so in front of it with the keyboard.
        QByteArray said;
        painted_ = WaitFor(
            [&] {
                process_.waitForReadyRead(10);
                said += process_.readAllStandardOutput();
                return said.contains("painted");
            },
            20000);
    }
    bool Painted() const { return painted_; }
    ~Painter() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    void Repaint(QRgb background) {
        process_.write(QString::number(background, 16).toLatin1() + '\n');
        process_.waitForBytesWritten(5000);
    }

  private:
    QProcess process_;
    bool painted_ = false;
};

// Every frame of the recording at its own rate, decoded to 32-bit pixels.
std::vector<QImage> DecodedFrames(const std::string& avi, const QSize& size) {
    const std::vector<uint8_t> bytes =
        DecodeFrames(avi, "bgra", "", "-vf fps=10").value_or(std::vector<uint8_t>());
    const size_t frameBytes = size_t(size.width()) * size.height() * 4;
    std::vector<QImage> frames;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.push_back(
            QImage(bytes.data() + at, size.width(), size.height(), QImage::Format_RGB32).copy());
    return frames;
}

bool Is(QRgb pixel, QRgb rgb) {
    return (pixel & 0xFFFFFF) == (rgb & 0xFFFFFF);
}

// Whether the frame is the painter's screen in `background`. The painter fills the screen and
// its box is where its command line put it; only the program's own window lies above it, found
// as the bounding box of what is neither of the painter's colours, and left out. That window may
// not be large nor cover the box, so a frame of anything else never passes.
testing::AssertionResult ShowsPainter(const QImage& frame, QRgb background) {
    QRect foreign;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            if (!Is(line[x], background) && !Is(line[x], kBoxColour)) foreign |= QRect(x, y, 1, 1);
    }
    if (foreign.width() > 900 || foreign.height() > 600 || foreign.intersects(kBox))
        return testing::AssertionFailure()
               << "more than the program's window differs from the painter: " << foreign.x() << ","
               << foreign.y() << " " << foreign.width() << "x" << foreign.height()
               << "; the corner is " << std::hex << frame.pixel(0, 0);
    int wrong = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            if (foreign.contains(x, y)) continue;
            wrong += !Is(frame.pixel(x, y), kBox.contains(x, y) ? kBoxColour : background);
        }
    if (wrong != 0) return testing::AssertionFailure() << wrong << " pixels are off";
    return testing::AssertionSuccess();
}

double ProbeNumber(const std::string& avi, const std::string& entry) {
    const std::map<std::string, std::string> fields = ProbeFields(avi, entry, ProbeCount::kPackets);
    return fields.size() == 1 ? QString::fromStdString(fields.begin()->second).toDouble() : 0;
}

class MutterRecording : public testing::Test {
  protected:
    MutterRecording() : notices(NotificationServer::Bus::kSession) {}

    // Alt+A, W first: on a desktop that does not tell its windows the window shot asks the
    // desktop to let the user pick one, which plain mutter (no Screenshot portal) refuses with a
    // notice; either way the whole screen becomes the target, as a user's first command makes it.
    // Then Alt+A, R; the share dialog is answered by the session's answerer, if at all.
    bool StartRecording(WaylandProgram& program) {
        if (!TargetTheScreen(program)) return false;
        const qsizetype before = notices.Summaries().size();
        if (!program.MenuCommand('a', 'r', before, ".avi", 60000)) return false;
        return program.WaitForNotice(started, before, 60000);
    }

    bool TargetTheScreen(WaylandProgram& program) {
        const qsizetype before = notices.Summaries().size();
        return program.MenuCommand('a', 'w', before, nullptr, 60000) && program.Running();
    }

    NotificationServer notices;
    const QString started = Text("开始录像...."), recording = Text("录像中...."),
                  finished = Text("录像完毕！");
};

// The file shows the screen as it was at each moment, lasts as long as the recording did, and
// has a frame for every period, the screen changing or not.
TEST_F(MutterRecording, TheFileShowsTheScreenInRealTime) {
    Painter painter(kColours[0]);
    ASSERT_TRUE(painter.Painted());
    WaylandProgram program(notices, kSettings);
    ASSERT_TRUE(program.Started()) << "the program never said it started";
    ASSERT_TRUE(StartRecording(program)) << "the recording never started";
    QElapsedTimer clock;
    clock.start();
    int shown = 0;
    while (clock.elapsed() < 4000) {
        const int second = int(clock.elapsed() / 1000);
        if (second != shown) painter.Repaint(kColours[shown = second]);
        WaitFor([] { return false; }, 10);  // the timeline's tick, with the event loop running
    }
    const qsizetype before = notices.Summaries().size();
    ASSERT_TRUE(program.MenuCommand('a', 's', before, nullptr));
    ASSERT_TRUE(program.WaitForNotice(finished, before, 10000))
        << program.NoticesSince(before).join(" | ").toStdString();
    // The program says so with every frame it takes: from the first of those notices to the last
    // is the time it recorded, on the test's clock.
    const QStringList said = notices.Summaries();
    const QList<qint64> at = notices.Arrivals();
    qint64 startAt = -1, first = -1, last = -1;
    for (qsizetype i = 0; i < said.size(); ++i) {
        if (said[i] == started) startAt = at[i];
        if (said[i] != recording || startAt < 0) continue;
        if (first < 0) first = at[i];
        last = at[i];
    }
    ASSERT_GE(first, 0) << "no frame was told of";
    const double wall = (last - first) / 1000.0;
    const std::string avi = program.FinishedRecording();
    ASSERT_FALSE(avi.empty());

    EXPECT_EQ(ProbeErrors(avi), "");
    EXPECT_EQ(DecodeErrors(avi), "");
    const std::map<std::string, std::string> stream =
        ProbeFields(avi, "stream=width,height", ProbeCount::kNothing);
    ASSERT_EQ(stream.at("width"), "1920");
    ASSERT_EQ(stream.at("height"), "1080");
    // The file lasts from its first frame to a period after its last.
    const double duration = ProbeNumber(avi, "stream=duration");
    EXPECT_NEAR(duration, wall + kPeriodMs / 1000.0, 0.25)
        << "from the first frame to the last " << wall << " s; the first came " << first - startAt
        << " ms after the start";
    EXPECT_NEAR(ProbeNumber(avi, "stream=nb_frames"), duration * 1000 / kPeriodMs, 1.5);

    const std::vector<QImage> frames = DecodedFrames(avi, QSize(1920, 1080));
    ASSERT_GE(frames.size(), 35u);
    // The middle of each second shows that second's colour; the last frame the last one.
    for (int second = 0; second < 4; ++second) {
        SCOPED_TRACE(testing::Message() << "second " << second);
        EXPECT_TRUE(ShowsPainter(frames[second * 10 + 4], kColours[second]));
    }
    EXPECT_TRUE(ShowsPainter(frames.back(), kColours[3]));
    EXPECT_TRUE(program.Running());
}

// A recording whose program is killed outright is readable up to close to the end.
TEST_F(MutterRecording, ARecordingKilledOutrightStaysReadable) {
    Painter painter(kColours[1]);
    ASSERT_TRUE(painter.Painted());
    WaylandProgram program(notices, kSettings);
    ASSERT_TRUE(program.Started()) << "the program never said it started";
    ASSERT_TRUE(StartRecording(program)) << "the recording never started";
    WaitFor([] { return false; }, 3500);  // the recording's length, with the event loop running
    ASSERT_EQ(::kill(pid_t(program.process.processId()), SIGKILL), 0);
    ASSERT_TRUE(program.process.waitForFinished(10000));

    const std::vector<std::string> files = program.Files(".avi");
    ASSERT_EQ(files.size(), 1u);
    const std::string avi = program.dir.File(files[0]);
    EXPECT_EQ(ProbeErrors(avi), "");
    EXPECT_EQ(DecodeErrors(avi), "");
    // The file's counts are brought up to date while it is written; a second and a half before
    // the kill is covered on any machine.
    const std::vector<QImage> frames = DecodedFrames(avi, QSize(1920, 1080));
    ASSERT_GE(frames.size(), 15u);
    EXPECT_TRUE(ShowsPainter(frames.front(), kColours[1]));
    EXPECT_TRUE(ShowsPainter(frames.back(), kColours[1]));
}

// The leave to share the screen is kept in tovrix.ini: a second recording, with nobody left to
// answer a dialog, starts at once.
TEST_F(MutterRecording, TheKeptLeaveSkipsTheShareDialog) {
    const qint64 approver = qEnvironmentVariableIntValue("TOVRIX_WL_APPROVER_PID");
    ASSERT_GT(approver, 0) << "the session did not say which process answers its dialogs";
    Painter painter(kColours[2]);
    ASSERT_TRUE(painter.Painted());
    WaylandProgram program(notices, kSettings);
    ASSERT_TRUE(program.Started()) << "the program never said it started";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "recording " << round + 1);
        ASSERT_TRUE(StartRecording(program)) << "the recording never started";
        WaitFor([] { return false; }, 1000);  // a second of recording, the event loop running
        const qsizetype before = notices.Summaries().size();
        ASSERT_TRUE(program.MenuCommand('a', 's', before, nullptr));
        ASSERT_TRUE(program.WaitForNotice(finished, before, 10000));
        ASSERT_NE(program.Settings().find("ScreenCastToken="), std::string::npos)
            << program.Settings();
        if (round == 0) {
            ASSERT_EQ(::kill(pid_t(approver), SIGTERM), 0);
            ASSERT_TRUE(WaitFor([&] { return ::kill(pid_t(approver), 0) != 0; }, 10000));
        }
    }
    const std::vector<std::string> files = program.Files(".avi");
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& name : files) EXPECT_EQ(DecodeErrors(program.dir.File(name)), "");
}

// Without the session's answerer the test is the user: it cancels the dialog with Escape, and
// then, trying again, shares the screen with the dialog's own keys.
TEST_F(MutterRecording, CancellingTheShareDialogRecordsNothingAndATryAfterWorks) {
    Painter painter(kColours[0]);
    ASSERT_TRUE(painter.Painted());
    WaylandProgram program(notices, kSettings);
    ASSERT_TRUE(program.Started()) << "the program never said it started";
    const QString cancelled = Text("录像失败：屏幕共享已取消，录制没有开始。");
    qsizetype before = notices.Summaries().size();
    // The keys reach the program when its window has the keyboard; the dialog shows a moment
    // after the portal was asked, and nothing outside tells when: Escape until it is gone.
    // Keys that came before the window had the keyboard are lost: the command goes again now and
    // then, and an Escape cancels a dialog it may open.
    int round = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (round++ % 4 == 0) SendInput({"key", "alt+a", "key", "r"});
            SendInput({"key", "Escape"});
            return program.WaitForNotice(cancelled, before, 2000);
        },
        60000))
        << "Escape never cancelled the share dialog; notices: "
        << program.NoticesSince(before).join(" | ").toStdString();
    EXPECT_TRUE(program.Files(".avi").empty());

    before = notices.Summaries().size();
    ASSERT_TRUE(WaitFor(
        [&] {
            SendInput({"key", "alt+a", "key", "r"});
            // The dialog: Tab selects the only monitor, Alt+S is its Share button.
            for (int attempt = 0; attempt < 3; ++attempt) {
                if (program.WaitForNotice(started, before, 1500)) return true;
                SendInput({"key", "Tab", "key", "alt+s"});
            }
            return program.WaitForNotice(started, before, 3000);
        },
        90000))
        << "sharing never started; notices: "
        << program.NoticesSince(before).join(" | ").toStdString();
    WaitFor([] { return false; }, 1000);  // a second of recording, the event loop running
    before = notices.Summaries().size();
    ASSERT_TRUE(program.MenuCommand('a', 's', before, nullptr));
    ASSERT_TRUE(program.WaitForNotice(finished, before, 10000));
    const std::string avi = program.FinishedRecording();
    ASSERT_FALSE(avi.empty());
    EXPECT_EQ(DecodeErrors(avi), "");
    EXPECT_EQ(program.NoticesSince(0).filter(Text("录像失败")), QStringList{cancelled});
}

}  // namespace
