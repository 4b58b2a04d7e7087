// Record, tick and stop as the main window runs them, checked with ffprobe and ffmpeg.
#include <sys/resource.h>

#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "platform/screen_grab.h"
#include "platform/x11/xcb.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/dialog_input.h"
#include "tests/support/media_probe.h"

namespace {

// ffprobe's view of the first video stream: codec_name, pix_fmt, width, height, r_frame_rate,
// nb_read_frames.
std::map<std::string, std::string> Probe(const std::string& path) {
    std::map<std::string, std::string> fields =
        ProbeFields(path, "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames");
    // ffprobe has no count to give for a stream without frames.
    if (fields["nb_read_frames"] == "N/A") fields["nb_read_frames"] = "0";
    return fields;
}

// The first frame, decoded to RGB32 as a player shows it (top row first).
QImage FirstFrame(const std::string& path, int width, int height) {
    const auto bytes = DecodeFrames(path, "bgra", "", "-frames:v 1");
    if (!bytes || bytes->size() != size_t(width) * height * 4) return QImage();
    return QImage(bytes->data(), width, height, QImage::Format_RGB32).copy();
}

// Hands every frame of the file to see, decoded to RGB32 as a player shows it, one at a time, so
// that a long recording at full size never lies in memory whole. Empty frames, which only keep
// time, are left out.
void ForEachFrame(const std::string& path, int width, int height,
                  const std::function<void(const QImage&)>& see) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(path), "-vsync",
                            "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    const qsizetype frameBytes = qsizetype(width) * height * 4;
    QByteArray pending;
    const auto seeWhole = [&] {
        pending += ffmpeg.readAllStandardOutput();
        for (; pending.size() >= frameBytes; pending.remove(0, frameBytes))
            see(QImage(reinterpret_cast<const uchar*>(pending.constData()), width, height,
                       QImage::Format_RGB32));
    };
    while (ffmpeg.waitForReadyRead(30000)) seeWhole();
    ffmpeg.waitForFinished(30000);
    seeWhole();
    EXPECT_TRUE(pending.isEmpty()) << "a part frame of " << pending.size() << " bytes at the end";
}

// Every screen grab fails with the reason for as long as this lives.
struct FailingGrabs {
    explicit FailingGrabs(const char* reason) { SetScreenGrabFailureForTesting(reason); }
    ~FailingGrabs() { SetScreenGrabFailureForTesting(QString()); }
};

class RecordTest : public CaptureTest {
  protected:
    std::string Avi() const {
        for (const std::string& name : dir.Files())
            if (name.size() > 4 && name.substr(name.size() - 4) == ".avi") return PathOf(name);
        return std::string();
    }
    std::vector<QString> notices;
    void Watch() {
        // Every notice the commands show, in order.
        form->TimerRec->OnTimer = [this] {
            form->TimerRecTimer();
            notices.push_back(form->TrayIcon->BalloonHint());
        };
    }
    void Run(const std::function<void()>& command) {
        command();
        notices.push_back(form->TrayIcon->BalloonHint());
    }
    int Count(const char* notice) const {
        return std::count(notices.begin(), notices.end(), QString::fromUtf8(notice));
    }
    // A recording of the desktop every `step` ms, its notices watched from the start.
    void StartDesktopRecording(int step) {
        form->MnuStartClick(nullptr);
        form->RecStep = step;
        Watch();
        Run([&] { form->MNuRecodeClick(nullptr); });
    }
    // Whether the recording has shown its notice for `ticks` frames within timeoutMs.
    bool WaitForTicks(int ticks, int timeoutMs) {
        return WaitUntil([&] { return Count("录像中....") >= ticks; }, timeoutMs);
    }
};

}  // namespace

TEST_F(RecordTest, ADesktopRecordingPlaysInRealTimeAndShowsTheScreen) {
    KnownScreen known;
    StartDesktopRecording(50);
    EXPECT_EQ(notices.back(), QString::fromUtf8("开始录像...."));
    EXPECT_TRUE(form->TimerRec->Enabled());
    EXPECT_EQ(form->TimerRec->Interval(), 50);
    EXPECT_EQ(form->RecRect, (TRect{0, 0, 1920, 1080}));
    ASSERT_TRUE(WaitForTicks(4, 10000)) << "fewer than 4 frames were recorded";
    Run([&] { form->MnuStopRecClick(nullptr); });
    EXPECT_EQ(notices.back(), QString::fromUtf8("录像完毕！"));
    EXPECT_EQ(form->CaptureMode, -1);
    EXPECT_FALSE(form->TimerRec->Enabled());

    std::string avi = Avi();
    ASSERT_FALSE(avi.empty());
    EXPECT_EQ(avi.substr(avi.size() - 4), ".avi");
    auto probe = Probe(avi);
    EXPECT_EQ(probe["codec_name"], "rawvideo");
    EXPECT_EQ(probe["pix_fmt"], "bgr24");
    EXPECT_EQ(probe["width"], "1920");
    EXPECT_EQ(probe["height"], "1080");
    EXPECT_EQ(probe["r_frame_rate"], "20/1");  // one frame every 50 ms plays in real time
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(Count("录像中....")));
    QImage frame = FirstFrame(avi, 1920, 1080);
    ASSERT_FALSE(frame.isNull());
    // Right way up, exact colours (the last block lies where the notices appear).
    for (int i = 0; i < 3; ++i) {
        const auto& b = KnownScreen::kBlocks[i];
        EXPECT_EQ(Rgb(frame, b.x + 1, b.y + 1), b.rgb);
    }
}

// Each tick's frame goes to the period it falls in: one held up by less than a period fills the
// period it was due in while that is empty; one held up longer leaves the periods it missed
// empty. The ticks here come at set moments of a 100 ms step, as a busy machine delays them.
TEST_F(RecordTest, ALateTickFillsThePeriodItWasDueIn) {
    KnownScreen known;
    StartDesktopRecording(100);
    form->TimerRec->SetEnabled(false);
    struct Tick {
        int atMs;
        int32_t positionsAfter;
    };
    // 0: the first frame; 170: 70 ms late for position 1; 205: on time for 2; 330: 30 ms late for
    // 3; 520: 120 ms late for 4, which stays empty, and so it is taken at 5.
    const Tick ticks[] = {{0, 1}, {170, 2}, {205, 3}, {330, 4}, {520, 6}};
    const auto start = std::chrono::steady_clock::now();
    for (const Tick& tick : ticks) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(tick.atMs));
        form->TimerRecTimer();
        EXPECT_EQ(form->Recorder.FrameIndex, tick.positionsAfter)
            << "after the tick at " << tick.atMs;
    }
    Run([&] { form->MnuStopRecClick(nullptr); });
    EXPECT_EQ(notices.back(), QString::fromUtf8("录像完毕！"));
    // Five frames, and six periods of 100 ms.
    auto probe = ProbeFields(Avi(), "stream=nb_read_frames,duration");
    EXPECT_EQ(probe["nb_read_frames"], "5");
    EXPECT_EQ(probe["duration"], "0.600000");
}

TEST_F(RecordTest, AWindowRecordingEndsWhenTheWindowCloses) {
    KnownScreen known;
    auto window = std::make_unique<TestWindow>(300, 200, 400, 300, 0x00FF00, "recorded");
    window->Show();
    form->MnuWinSnapClick(nullptr);
    ASSERT_EQ(form->CaptureMode, 1);
    TRect rect = GetWindowRect(window->Id());
    form->RecStep = 40;
    Watch();
    Run([&] { form->MNuRecodeClick(nullptr); });
    EXPECT_EQ(form->RecRect, rect);
    ASSERT_TRUE(WaitForTicks(3, 10000)) << "fewer than 3 frames were recorded";
    window.reset();
    ASSERT_TRUE(WaitUntil([&] { return Count("窗口句柄错，退出录像！") == 1; }, 5000));
    EXPECT_FALSE(form->TimerRec->Enabled());
    EXPECT_FALSE(form->Recorder.IsOpen());
    EXPECT_EQ(form->CaptureMode, 1);
    auto probe = Probe(Avi());
    EXPECT_EQ(probe["width"], std::to_string(rect.Width()));
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(Count("录像中....")));
    // Stopping now, and again, closes nothing twice.
    Run([&] { form->MnuStopRecClick(nullptr); });
    Run([&] { form->MnuStopRecClick(nullptr); });
    EXPECT_EQ(Count("录像完毕！"), 2);
}

TEST_F(RecordTest, BeforeAnyCaptureTheDesktopIsRecordedAndAfterAStopNothingIsBegun) {
    KnownScreen known;
    Watch();
    // Before any capture the mode is the desktop's: the desktop is recorded.
    form->RecStep = 30;
    Run([&] { form->MNuRecodeClick(nullptr); });
    ASSERT_TRUE(WaitForTicks(2, 5000)) << "no frame was recorded";
    EXPECT_EQ(Count("窗口句柄错，退出录像！"), 0);
    Run([&] { form->MnuStopRecClick(nullptr); });
    EXPECT_EQ(notices.back(), QString::fromUtf8("录像完毕！"));
    EXPECT_EQ(Probe(Avi())["width"], "1920");
    EXPECT_NE(Probe(Avi())["nb_read_frames"], "0");

    // After a stop there is nothing to record until the next capture: no file is begun, and the
    // notice says what to do.
    const std::vector<std::string> before = dir.Files();
    Run([&] { form->MNuRecodeClick(nullptr); });
    EXPECT_EQ(notices.back(), QString::fromUtf8("录像失败：没有可以录像的目标，请先截图"));
    EXPECT_FALSE(form->TimerRec->Enabled());
    EXPECT_FALSE(form->Recorder.IsOpen());
    EXPECT_EQ(dir.Files(), before);
}

TEST_F(RecordTest, RecordingDuringARecordingFinishesTheFirstFile) {
    KnownScreen known;
    StartDesktopRecording(30);
    ASSERT_TRUE(WaitForTicks(2, 5000)) << "fewer than 2 frames were recorded";
    Run([&] { form->MNuRecodeClick(nullptr); });
    ASSERT_TRUE(WaitForTicks(4, 5000)) << "fewer than 4 frames were recorded";
    Run([&] { form->MnuStopRecClick(nullptr); });
    int frames = 0, files = 0;
    for (const std::string& name : dir.Files())
        if (name.substr(name.size() - 4) == ".avi") {
            ++files;
            frames += std::stoi(Probe(PathOf(name))["nb_read_frames"]);
        }
    EXPECT_EQ(files, 2);
    EXPECT_EQ(frames, Count("录像中...."));
}

TEST_F(RecordTest, ARecordingThatCannotStartSaysWhyAndStartsNoTimer) {
    KnownScreen known;
    form->MnuStartClick(nullptr);
    struct Case {
        const char* what;
        std::function<void()> set;
        std::string reasonPart;
    };
    const Case cases[] = {
        {"missing folder", [&] { form->AutoPathName = dir.Path() + "/gone"; },
         "无法创建文件“" + dir.Path() + "/gone/"},
        {"bit count 7", [&] { form->BitCount = 7; }, "7"},
        {"bit count 65560", [&] { form->BitCount = 65560; }, "65560"},
    };
    for (const Case& c : cases) {
        form->AutoPathName = dir.Path();
        form->BitCount = 24;
        c.set();
        form->MNuRecodeClick(nullptr);
        QString notice = form->TrayIcon->BalloonHint();
        EXPECT_TRUE(notice.startsWith(QString::fromUtf8("录像失败：")))
            << c.what << notice.toStdString();
        EXPECT_TRUE(notice.contains(QString::fromStdString(c.reasonPart)))
            << c.what << notice.toStdString();
        EXPECT_FALSE(form->TimerRec->Enabled()) << c.what;
        EXPECT_FALSE(form->Recorder.IsOpen()) << c.what;
    }
}

TEST_F(RecordTest, EveryBitCountGivesAPlayableFileAndZeroStepNeverTicks) {
    KnownScreen known;
    // An area given corner to corner in reverse order.
    form->CaptureMode = 2;
    form->TargetWnd = GetDesktopWindow();
    form->StartX = 140, form->StartY = 130, form->EndX = 60, form->EndY = 70;
    struct Case {
        int bits;
        const char* pixelFormat;
    };
    const Case cases[] = {{1, "pal8"},      {4, "pal8"},   {8, "pal8"},
                          {16, "rgb555le"}, {24, "bgr24"}, {32, "bgra"}};
    form->RecStep = 20;
    for (const Case& c : cases) {
        TempDir folder;
        form->AutoPathName = folder.Path();
        form->BitCount = c.bits;
        form->MNuRecodeClick(nullptr);
        EXPECT_EQ(form->RecRect, (TRect{60, 70, 140, 130}));
        int ticks = 0;
        form->TimerRec->OnTimer = [&] { form->TimerRecTimer(), ++ticks; };
        ASSERT_TRUE(WaitUntil([&] { return ticks >= 2; }, 5000)) << c.bits;
        form->Recorder.CloseAvi();
        form->TimerRec->SetEnabled(false);
        std::string avi = folder.Path() + "/" + folder.Files()[0];
        auto probe = Probe(avi);
        EXPECT_EQ(probe["width"], "80") << c.bits;
        EXPECT_EQ(probe["height"], "60") << c.bits;
        EXPECT_EQ(probe["nb_read_frames"], std::to_string(ticks)) << c.bits;
        EXPECT_EQ(probe["pix_fmt"], c.pixelFormat) << c.bits;
    }

    // An interval of 0: the timer never fires, and the stop leaves no file without frames.
    TempDir folder;
    form->AutoPathName = folder.Path();
    form->BitCount = 24;
    form->RecStep = 0;
    form->MNuRecodeClick(nullptr);
    // No event says that a timer will never fire: it is given this long to show it does not.
    SyncX(300);
    form->MnuStopRecClick(nullptr);
    EXPECT_TRUE(folder.Files().empty());
    EXPECT_EQ(form->TrayIcon->BalloonHint(),
              QString::fromUtf8("录像已停止：还没有录下任何画面，没有保存文件。"));
}

TEST_F(RecordTest, ExitDuringARecordingFinishesTheFile) {
    KnownScreen known;
    StartDesktopRecording(30);
    ASSERT_TRUE(WaitForTicks(2, 5000)) << "fewer than 2 frames were recorded";
    form->MnuExitClick(nullptr);
    EXPECT_FALSE(form->Recorder.IsOpen());
    EXPECT_EQ(Probe(Avi())["nb_read_frames"], std::to_string(Count("录像中....")));
}

// A grab fails under a running recording: the recording ends there, once, with the frames so
// far in a finished file, and no error box opens.
TEST_F(RecordTest, AGrabThatFailsEndsTheRecordingOnceWithTheFramesSoFar) {
    KnownScreen known;
    BoxWatch boxes;
    StartDesktopRecording(50);
    ASSERT_TRUE(WaitForTicks(3, 10000)) << "fewer than 3 frames were recorded";
    const FailingGrabs failing("The screen could not be read.");
    ASSERT_TRUE(WaitUntil([&] { return !form->TimerRec->Enabled(); }, 5000));
    // Time for any further tick, which must not come: nothing but time can show it does not.
    SyncX(500);

    const auto failure = std::find_if(notices.begin(), notices.end(), [](const QString& n) {
        return n.startsWith(QString::fromUtf8("录像失败："));
    });
    ASSERT_NE(failure, notices.end());
    EXPECT_TRUE(failure->contains("The screen could not be read.")) << failure->toStdString();
    EXPECT_EQ(failure + 1, notices.end()) << "nothing after the failure";
    EXPECT_FALSE(boxes.seen.shown) << boxes.seen.text.toStdString();
    EXPECT_FALSE(form->Recorder.IsOpen());
    EXPECT_EQ(Probe(Avi())["nb_read_frames"], std::to_string(Count("录像中....")));
    EXPECT_EQ(DecodeErrors(Avi()), "");
}

// The screen changes size under a running desktop recording (a monitor unplugged and plugged in
// again, a resolution change; on the dummy server also past the size it started with): the
// recording goes on at its size, showing what the screen shows and black where it no longer
// reaches.
TEST_F(RecordTest, ARecordingGoesOnWhileTheScreenShrinksAndGrows) {
    KnownScreen known;
    // Each frame says which screen size it was taken at by the colour of this mark: each size has
    // one of its own, and the mark turns grey before the screen changes, so that a frame of one
    // colour can only come from the time that colour's size held.
    constexpr uint32_t kChanging = 0x808080;
    struct Stage {
        QSize screen;
        uint32_t colour;
        int frames;
    };
    std::vector<Stage> stages = {{ScreenSize(), 0xFF00FF, 0}};
    const uint32_t colours[] = {0x00FF80, 0xFFFF00, 0x8000FF, 0x80FF00};
    for (const QSize& size : ScreenSizesToVisit())
        stages.push_back({size, colours[stages.size() - 1], 0});
    TestWindow mark(500, 100, 100, 100, stages[0].colour, "size-mark", true);
    mark.Show();

    BoxWatch boxes;
    StartDesktopRecording(50);
    ASSERT_TRUE(WaitForTicks(3, 10000)) << "fewer than 3 frames were recorded";
    {
        std::vector<std::unique_ptr<ResizedScreen>> resized;
        for (size_t i = 1; i < stages.size(); ++i) {
            mark.SetColour(kChanging);
            SyncX();
            resized.push_back(std::make_unique<ResizedScreen>(stages[i].screen.width(),
                                                              stages[i].screen.height()));
            mark.SetColour(stages[i].colour);
            SyncX();
            const int before = Count("录像中....");
            ASSERT_TRUE(WaitForTicks(before + 3, 5000))
                << "fewer than 3 frames were recorded at this size";
        }
        mark.SetColour(kChanging);
        SyncX();
        while (!resized.empty()) resized.pop_back();
    }
    Run([&] { form->MnuStopRecClick(nullptr); });
    EXPECT_EQ(notices.back(), QString::fromUtf8("录像完毕！"));
    EXPECT_FALSE(boxes.seen.shown) << boxes.seen.text.toStdString();
    auto probe = Probe(Avi());
    ASSERT_EQ(probe["width"], "1920");
    ASSERT_EQ(probe["height"], "1080");
    EXPECT_EQ(DecodeErrors(Avi()), "");

    int decoded = 0;
    ForEachFrame(Avi(), 1920, 1080, [&](const QImage& frame) {
        SCOPED_TRACE(testing::Message() << "frame " << decoded++);
        const uint32_t colour = Rgb(frame, 550, 150);
        const auto stage = std::find_if(stages.begin(), stages.end(),
                                        [&](const Stage& s) { return s.colour == colour; });
        if (stage == stages.end()) {
            EXPECT_EQ(colour, kChanging);
            return;
        }
        ++stage->frames;
        const QSize screen = stage->screen;
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height());
        int lit = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                lit += (x >= screen.width() || y >= screen.height()) && Rgb(frame, x, y) != 0;
        EXPECT_EQ(lit, 0) << "pixels past the screen's edge that are not black";
        // The blocks clear of the panel and the notices, where the screen reaches them, to their
        // edges and no further.
        for (const auto& b : {KnownScreen::kBlocks[0], KnownScreen::kBlocks[1]}) {
            if (b.x + b.w >= screen.width() || b.y + b.h >= screen.height()) continue;
            EXPECT_EQ(Rgb(frame, b.x, b.y), b.rgb);
            EXPECT_EQ(Rgb(frame, b.x + b.w - 1, b.y + b.h - 1), b.rgb);
            EXPECT_EQ(Rgb(frame, b.x - 1, b.y - 1), 0x204060u);
            EXPECT_EQ(Rgb(frame, b.x + b.w, b.y + b.h), 0x204060u);
        }
    });
    EXPECT_EQ(decoded, Count("录像中...."));
    for (const Stage& stage : stages)
        EXPECT_GE(stage.frames, 2) << stage.screen.width() << "x" << stage.screen.height();
}

// Finishing the file fails (here its last writes are refused by a file size limit, as a disk
// that fails at the end would refuse them): the stop says so instead of "录像完毕！".
TEST_F(RecordTest, AStopWhoseFinishFailsSaysWhy) {
    KnownScreen known;
    StartDesktopRecording(40);
    ASSERT_TRUE(WaitForTicks(3, 10000)) << "fewer than 3 frames were recorded";
    {
        // Only the writes near the end are refused; the signal the limit raises is ignored, so
        // the write fails with EFBIG instead of ending the test.
        const sighandler_t oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limit = old;
        limit.rlim_cur = std::filesystem::file_size(Avi()) / 2;
        setrlimit(RLIMIT_FSIZE, &limit);
        Run([&] { form->MnuStopRecClick(nullptr); });
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_TRUE(notices.back().startsWith(QString::fromUtf8("录像失败：")))
        << notices.back().toStdString();
    EXPECT_FALSE(form->TimerRec->Enabled());
    EXPECT_FALSE(form->Recorder.IsOpen());
}

// A recording whose first grab fails does not start:
// one "录像失败：" notice, no timer, and no empty file left behind.
TEST_F(RecordTest, ARecordingWhoseFirstGrabFailsLeavesNoFile) {
    KnownScreen known;
    form->MnuStartClick(nullptr);
    const std::vector<std::string> before = dir.Files();
    const FailingGrabs failing("The screen could not be read.");
    BoxWatch boxes;
    Run([&] { form->MNuRecodeClick(nullptr); });
    // The command has done all it does when it returns; what must not follow (a tick, a box, a
    // file) is given this long to show it does not.
    SyncX(300);
    EXPECT_TRUE(notices.back().startsWith(QString::fromUtf8("录像失败：")))
        << notices.back().toStdString();
    EXPECT_FALSE(boxes.seen.shown) << boxes.seen.text.toStdString();
    EXPECT_FALSE(form->TimerRec->Enabled());
    EXPECT_EQ(dir.Files(), before);
}
