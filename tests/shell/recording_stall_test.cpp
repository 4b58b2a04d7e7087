// A recording in the real program while the program is held up, as a loaded machine or a slow
// disk holds it up (here by SIGSTOP and SIGCONT): the file keeps the wall clock's time, and what
// it shows at a moment of playback is what the screen showed at that moment of the recording.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "tests/support/program_driver.h"
#include "tests/support/media_probe.h"
#include "tests/support/xtest_input.h"

namespace {

// One colour for each second of the recording.
constexpr uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};

double ProbeNumber(const std::string& avi, const std::string& entry) {
    const std::map<std::string, std::string> fields = ProbeFields(avi, entry, ProbeCount::kPackets);
    return fields.size() == 1 ? QString::fromStdString(fields.begin()->second).toDouble() : 0;
}

// The recording as a player shows it, ten pictures a second: a picture for every moment, the
// last one shown wherever no new frame came.
std::vector<QImage> PlayedFrames(const std::string& avi, int width, int height) {
    const std::vector<uint8_t> bytes =
        DecodeFrames(avi, "bgra", "", "-vf fps=10").value_or(std::vector<uint8_t>());
    const size_t frameBytes = size_t(width) * height * 4;
    std::vector<QImage> frames;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.push_back(QImage(bytes.data() + at, width, height, QImage::Format_RGB32).copy());
    return frames;
}

}  // namespace

TEST(RecordingStall, AProgramHeldUpKeepsRealTimeInItsRecording) {
    TestWindow target(400, 300, 200, 150, kColours[0], "changing", true);
    target.Show();
    Program program("[TOV]\nRecStep=100\nBitCount=24\n");
    // The hot keys are grabbed as the window is made, before it is shown: once it is mapped, they
    // are the program's.
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000))
        << "the main window never mapped";

    // An area inside the window: 160 × 110.
    Xdo({"key", "ctrl+F10"});
    // The program arms its mouse hook once it has handled the key, and nothing outside it shows
    // that before the first click: the clicks wait a fixed time for it.
    SyncX(500);
    FakeMove(420, 320);
    FakeClick();
    FakeMove(580, 430);
    FakeClick();
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }, 10000));

    // Recording from here: a new colour every second, the program stopped from 1.5 s to 3.5 s,
    // the stop at 4.5 s.
    QElapsedTimer clock;
    Xdo({"key", "ctrl+F8"});
    clock.start();
    bool stopped = false, resumed = false;
    int shown = 0;
    while (clock.elapsed() < 4500) {
        const int second = static_cast<int>(clock.elapsed() / 1000);
        if (second != shown) target.SetColour(kColours[shown = second]);
        if (!stopped && clock.elapsed() >= 1500)
            stopped = ::kill(program.process.processId(), SIGSTOP) == 0;
        if (!resumed && clock.elapsed() >= 3500)
            resumed = ::kill(program.process.processId(), SIGCONT) == 0;
        SyncX(10);  // the timeline's tick: the colours and signals above follow the clock
    }
    ASSERT_TRUE(stopped && resumed);
    Xdo({"key", "ctrl+F7"});
    const double wall = clock.elapsed() / 1000.0;

    const std::string avi = program.FinishedRecording();
    ASSERT_FALSE(avi.empty());

    // The first frame comes a period after the command: the file lasts from there to the stop.
    const double duration = ProbeNumber(avi, "stream=duration");
    EXPECT_NEAR(duration, wall - 0.1, 0.25) << "wall time " << wall;
    // Every period has its place in the file; the two seconds held up hold no picture of their
    // own, and readers skip their empty chunks.
    EXPECT_NEAR(ProbeNumber(avi, "stream=nb_frames"), duration / 0.1, 0.5);
    EXPECT_NEAR(ProbeNumber(avi, "stream=nb_read_packets"), (wall - 0.1 - 2.0) / 0.1, 3.0);
    const std::string errors = DecodeErrors(avi);
    EXPECT_TRUE(errors.empty()) << errors;

    // What a player shows: the first second's colour early on, the picture from before the stop
    // all through it, and the colour of the fifth second near the end.
    const std::vector<QImage> played = PlayedFrames(avi, 160, 110);
    struct Moment {
        double playback;
        uint32_t colour;
    };
    for (const Moment m :
         {Moment{0.5, kColours[0]}, Moment{2.5, kColours[1]}, Moment{4.1, kColours[4]}}) {
        SCOPED_TRACE(m.playback);
        const size_t index = static_cast<size_t>(m.playback * 10);
        ASSERT_LT(index, played.size());
        EXPECT_EQ(played[index].pixel(80, 55) & 0xFFFFFF, m.colour);
    }
}
