// A recording in the real program while the program is held up, as a loaded machine or a slow
// disk holds it up (here by SIGSTOP and SIGCONT): the file keeps the wall clock's time, and what
// it shows at a moment of playback is what the screen showed at that moment of the recording.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "tests/support/media_probe.h"
#include "tests/support/program_driver.h"
#include "tests/support/xtest_input.h"

namespace {

// One colour for each second of the recording.
constexpr uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                 0xFF00FF, 0xFFFFFF, 0x808080, 0x800000, 0x008000};

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

struct StallCase {
    int format;
    const char* extension;
    // How far a decoded colour may be from the screen's: compression moves flat colours a little.
    int tolerance;
};

class RecordingStall : public testing::TestWithParam<StallCase> {};

constexpr const char* kFormatNames[] = {"Uncompressed", "MotionJpeg", "Mp4"};

double ProbeNumber(const std::string& path, const std::string& entry) {
    const std::map<std::string, std::string> fields =
        ProbeFields(path, entry, ProbeCount::kPackets);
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

// In each format: the file lasts as long as the recording did, within 1 %.
TEST_P(RecordingStall, AProgramHeldUpKeepsRealTimeInItsRecording) {
    const StallCase c = GetParam();
    TestWindow target(400, 300, 200, 150, kColours[0], "changing", true);
    target.Show();
    Program program("[TOV]\nRecStep=100\nBitCount=24\nRecFormat=" + std::to_string(c.format) +
                    "\n");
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
    // the stop at 10 s.
    QElapsedTimer clock;
    Xdo({"key", "ctrl+F8"});
    clock.start();
    bool stopped = false, resumed = false;
    int shown = 0;
    while (clock.elapsed() < 10000) {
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

    const std::string path = program.FinishedRecording(10000, c.extension);
    ASSERT_FALSE(path.empty());

    // The first frame comes a period after the command: the file lasts from there to the stop.
    const double duration = ProbeNumber(path, "format=duration");
    EXPECT_NEAR(duration, wall - 0.1, wall / 100) << "wall time " << wall;
    // The two seconds held up hold no picture of their own.
    EXPECT_NEAR(ProbeNumber(path, "stream=nb_read_packets"), (wall - 0.1 - 2.0) / 0.1, 3.0);
    // In an AVI every period has its place, and readers skip the empty chunks of those without
    // a picture.
    if (std::string(c.extension) == ".avi") {
        EXPECT_NEAR(ProbeNumber(path, "stream=nb_frames"), duration / 0.1, 0.5);
    }
    const std::string errors = DecodeErrors(path);
    EXPECT_TRUE(errors.empty()) << errors;

    // What a player shows: the first second's colour early on, the picture from before the stop
    // all through it, and the colour of the last second near the end.
    const std::vector<QImage> played = PlayedFrames(path, 160, 110);
    struct Moment {
        double playback;
        uint32_t colour;
    };
    for (const Moment m :
         {Moment{0.5, kColours[0]}, Moment{2.5, kColours[1]}, Moment{9.5, kColours[9]}}) {
        SCOPED_TRACE(m.playback);
        const size_t index = static_cast<size_t>(m.playback * 10);
        ASSERT_LT(index, played.size());
        EXPECT_TRUE(Near(played[index].pixel(80, 55) & 0xFFFFFF, m.colour, c.tolerance))
            << std::hex << (played[index].pixel(80, 55) & 0xFFFFFF) << " for " << m.colour;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordingStall,
                         testing::Values(StallCase{0, ".avi", 0}, StallCase{1, ".avi", 12},
                                         StallCase{2, ".mp4", 12}),
                         [](const testing::TestParamInfo<StallCase>& info) {
                             return std::string(kFormatNames[info.param.format]);
                         });
