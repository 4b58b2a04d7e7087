// The screen changes size under the real program while it runs hidden in the tray, as when a
// monitor is unplugged or the resolution is changed: desktop shots by hot key take the screen as
// it is at that moment, and a recording started by hot key goes on at its size to a file that
// plays, with no error box at any point.
#include <QFile>
#include <QRegularExpression>

#include "platform/x11/xcb.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/media_probe.h"
#include "tests/support/monitor_layout.h"
#include "tests/support/program_driver.h"

namespace {

// The one BMP that came after `before`, or an empty path.
std::string NewBmp(const Program& program, const std::vector<std::string>& before) {
    for (const std::string& name : program.Files(".bmp"))
        if (std::find(before.begin(), before.end(), name) == before.end())
            return program.dir.Path() + "/" + name;
    return std::string();
}

QString Probe(const std::string& avi, const char* entries) {
    return QString::fromStdString(ProbeText(avi, entries).value_or("")).trimmed();
}

}  // namespace

TEST(ScreenChange, HotKeyShotsAndARecordingFollowTheScreen) {
    KnownScreen known;
    Program program("[TOV]\nRecStep=100\nBitCount=24\n");
    // The hot keys are grabbed as the window is made, before it is shown: once it is mapped, they
    // are the program's.
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000))
        << "the main window never mapped";
    Xdo({"windowactivate", "--sync", program.ShownMainWindow()});
    Xdo({"key", "alt+F4"});
    ASSERT_TRUE(WaitUntil([&] { return program.MainWindow().isEmpty(); }, 5000));

    // A desktop shot at every size.
    {
        std::vector<std::unique_ptr<ResizedScreen>> resized;
        for (const QSize& size : ScreenSizesToVisit()) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
            // The server tells the program of the new size before it sends the key below, so the
            // shot is taken at the new size without a wait.
            resized.push_back(std::make_unique<ResizedScreen>(size.width(), size.height()));
            const std::vector<std::string> before = program.Files(".bmp");
            Xdo({"key", "ctrl+F11"});
            ASSERT_TRUE(WaitUntil(
                [&] { return program.Files(".bmp.jpg").size() == before.size() + 1; }, 10000));
            const QImage shot(QString::fromStdString(NewBmp(program, before)), "BMP");
            EXPECT_EQ(shot.size(), ScreenSize());
            EXPECT_EQ(shot.size(), size);
            // The blocks clear of the panel and the notices, where the screen reaches them.
            for (const auto& b : {KnownScreen::kBlocks[0], KnownScreen::kBlocks[1]}) {
                if (b.x + b.w > size.width() || b.y + b.h > size.height()) continue;
                EXPECT_EQ(Rgb(shot, b.x, b.y), b.rgb);
                EXPECT_EQ(Rgb(shot, b.x + b.w - 1, b.y + b.h - 1), b.rgb);
                EXPECT_EQ(Rgb(shot, b.x - 1, b.y - 1), 0x204060u);
            }
            EXPECT_TRUE(program.ShownDialog().isEmpty());
        }
        while (!resized.empty()) resized.pop_back();
    }

    // A recording of the desktop, started and stopped by hot key, with the screen going through
    // the sizes again under it.
    Xdo({"key", "ctrl+F8"});
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".avi").size() == 1; }, 10000))
        << "the recording never started";
    {
        std::vector<std::unique_ptr<ResizedScreen>> resized;
        for (const QSize& size : ScreenSizesToVisit()) {
            resized.push_back(std::make_unique<ResizedScreen>(size.width(), size.height()));
            SyncX(500);  // the recording runs half a second at this size: its length, not a wait
            EXPECT_TRUE(program.ShownDialog().isEmpty()) << size.width() << "x" << size.height();
        }
        while (!resized.empty()) resized.pop_back();
    }
    Xdo({"key", "ctrl+F7"});
    const std::string avi = program.FinishedRecording();
    ASSERT_FALSE(avi.empty());
    EXPECT_EQ(Probe(avi, "stream=width,height"), "width=1920\nheight=1080");
    // A frame for most of the 100 ms periods of at least half a second at each size.
    const int frames = Probe(avi, "stream=nb_read_frames").section('=', 1).toInt();
    EXPECT_GE(frames, 3 * static_cast<int>(ScreenSizesToVisit().size()));
    const std::string errors = DecodeErrors(avi);
    EXPECT_TRUE(errors.empty()) << errors;
    EXPECT_TRUE(program.ShownDialog().isEmpty());
    EXPECT_TRUE(program.Running());
}

// Started on a desk of two monitors whose primary one is on the right, the program opens its
// window in the middle of that one.
TEST(ProgramOnMonitors, OpensItsWindowOnThePrimaryMonitor) {
    const MonitorLayoutCase& layout = MonitorLayouts()[0];
    QRect primary;
    for (const Monitor& m : layout.monitors)
        if (m.primary) primary = m.rect;
    ASSERT_GT(primary.x(), 0) << "the layout's primary monitor is not the first";
    MonitorLayout monitors(layout.monitors);
    ASSERT_TRUE(monitors.SeenByQt());
    Program program;
    const QString window = program.ShownMainWindow();
    ASSERT_FALSE(window.isEmpty());
    const auto m = QRegularExpression("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)",
                                      QRegularExpression::DotMatchesEverythingOption)
                       .match(Xdo({"getwindowgeometry", window}));
    ASSERT_TRUE(m.hasMatch());
    const QRect client(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                       m.captured(4).toInt());
    // The client area is what is centred; the window manager's frame moves it by its border.
    EXPECT_LE(std::abs(client.center().x() - primary.center().x()), 4) << client.x();
    EXPECT_LE(std::abs(client.center().y() - primary.center().y()), 24) << client.y();
}
