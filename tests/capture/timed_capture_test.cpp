// Delayed shots and series: files, balloon texts and the hook's arming, on a real timer.
#include "platform/x11/xcb.h"
#include "tests/capture/capture_fixture.h"

namespace {

class TimedTest : public CaptureTest {
  protected:
    // Every balloon the timer shows, in order.
    std::vector<QString> balloons;
    int ticks = 0;
    void Watch() {
        form->TimerCap->OnTimer = [this] {
            form->TimerCapTimer(form->TimerCap);
            balloons.push_back(form->TrayIcon->BalloonHint());
            ++ticks;
        };
    }
    // Waits until the timer has stopped for good: the last tick turns it off and takes its shot
    // and shows its notice before it returns, and nothing turns it on again.
    void WaitForSeries(int limitMs) {
        EXPECT_TRUE(WaitUntil([&] { return !form->TimerCap->Enabled(); }, limitMs))
            << "the series never came to its end";
    }
};

QString Count(int n) {
    return QStringLiteral("已经截图了%1张").arg(n);
}
const QString kDone = QString::fromUtf8("截图完毕！");

}  // namespace

TEST_F(TimedTest, SeriesTakeTheirShotsAndCountThemInBalloons) {
    KnownScreen known;
    struct Case {
        const char* what;
        bool delay, mul;
        int mulNum;
        size_t pairs;
        std::vector<QString> shown;
    };
    const Case cases[] = {
        {"delay only", true, false, 5, 2, {kDone}},
        {"series of 3", true, true, 3, 4, {Count(2), Count(3), kDone}},
        {"series of 1", true, true, 1, 2, {kDone}},
        {"no delay", false, true, 3, 1, {}},
    };
    Watch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        form->AutoPathName = folder.Path();
        form->bDelay = c.delay;
        form->bMul = c.mul;
        form->MulNum = c.mulNum;
        form->DelaySec = 1;
        form->MulMilSec = 150;
        form->HookArmed = true;
        balloons.clear();
        form->MnuStartClick(nullptr);
        WaitForSeries(8000);
        EXPECT_EQ(folder.Files().size(), 2 * c.pairs);
        EXPECT_EQ(balloons, c.shown);
        // The end of a series disarms the hook; without a series nothing touches it.
        EXPECT_EQ(form->HookArmed, !c.delay);
        if (c.delay) {
            EXPECT_EQ(form->TrayIcon->BalloonTimeout, 100);
        }
    }
    // Once a timer has fired, every later notice keeps the short time-out.
    form->AutoPathName = dir.Path();
    form->bDelay = false;
    form->MnuStartClick(nullptr);
    EXPECT_EQ(form->TrayIcon->BalloonTimeout, 100);
}

TEST_F(TimedTest, ZeroIntervalsStopTheSeriesSilently) {
    KnownScreen known;
    Watch();
    form->bDelay = true;
    form->DelaySec = 0;  // interval 0 never fires
    form->HookArmed = true;
    form->MnuStartClick(nullptr);
    // No event says that a timer will never fire: it is given half a second to show it does not.
    SyncX(500);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(dir.Files().size(), 2u);

    // MulMilSec 0: the count of 2 is shown, then the timer stays silent; the hook stays armed.
    form->DelaySec = 1;
    form->bMul = true;
    form->MulNum = 4;
    form->MulMilSec = 0;
    form->MnuStartClick(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return ticks == 1; }, 3000));
    // Likewise for a second tick, which must not come.
    SyncX(500);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(balloons, std::vector<QString>{Count(2)});
    EXPECT_TRUE(form->HookArmed);
    EXPECT_EQ(dir.Files().size(), 6u);
}

TEST_F(TimedTest, TimedWindowShotsFollowTheWindowAndSkipAClosedOne) {
    KnownScreen known;
    auto window = std::make_unique<TestWindow>(200, 200, 300, 200, 0xFF8000, "moving");
    window->Show();
    form->bDelay = true;
    form->bMul = true;
    form->MulNum = 2;
    form->DelaySec = 1;
    form->MulMilSec = 400;
    Watch();
    form->MnuWinSnapClick(nullptr);
    TRect before = GetWindowRect(window->Id());
    // Resize the window before the first timed shot.
    uint32_t size[] = {500, 250};
    xcb_configure_window(XConnection(), window->Id(),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(XConnection());
    ASSERT_TRUE(WaitUntil([&] { return GetWindowRect(window->Id()).Width() > before.Width(); }))
        << "the window manager never resized the window";
    ASSERT_TRUE(WaitUntil([&] { return ticks == 1; }, 3000));
    TRect after = GetWindowRect(window->Id());
    EXPECT_GT(after.Width(), before.Width());
    std::vector<QSize> sizes;
    for (const std::string& bmp : Bmps())
        sizes.push_back(QImage(QString::fromStdString(PathOf(bmp))).size());
    EXPECT_TRUE(std::count(sizes.begin(), sizes.end(), QSize(after.Width(), after.Height())) == 1);

    // Closed before the last shot: no file for it, and the series ends there saying why,
    // having announced only the shots it saved.
    window.reset();
    ASSERT_TRUE(WaitUntil([&] { return ticks == 2; }, 3000));
    EXPECT_EQ(Bmps().size(), 2u);
    EXPECT_EQ(balloons,
              (std::vector<QString>{Count(2), QString::fromUtf8("窗口已经关闭，没有截图！")}));
    EXPECT_FALSE(form->HookArmed);
}

TEST_F(TimedTest, ANewCaptureDuringASeriesStartsItAgain) {
    KnownScreen known;
    Watch();
    form->bDelay = true;
    form->bMul = true;
    form->MulNum = 3;
    form->DelaySec = 1;
    form->MulMilSec = 300;
    form->MnuStartClick(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return ticks == 1; }, 3000));
    form->MnuStartClick(nullptr);  // ShotCount back to 0: the count starts at 2 again
    WaitForSeries(8000);
    EXPECT_EQ(balloons, (std::vector<QString>{Count(2), Count(2), Count(3), kDone}));
    EXPECT_EQ(Bmps().size(), 2u + 4u);
}
