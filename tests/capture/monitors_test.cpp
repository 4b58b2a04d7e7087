// Captures on a desk of several monitors: the desktop is all of them as one picture, and windows
// and areas are taken wherever they lie, across the borders between monitors too.
#include "platform/imageio/bmp_file.h"
#include "platform/x11/xcb.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/monitor_layout.h"
#include "tests/support/xtest_input.h"

namespace {

QRect Rect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

}  // namespace

class MonitorsTest : public CaptureTest {
  protected:
    // The one shot taken since the last call, read back.
    QImage NewShot() {
        std::vector<std::string> bmps = Bmps();
        std::string added;
        for (const std::string& name : bmps)
            if (std::find(seen_.begin(), seen_.end(), name) == seen_.end()) added = name;
        EXPECT_EQ(bmps.size(), seen_.size() + 1);
        seen_ = bmps;
        return added.empty() ? QImage() : LoadBmpFile(PathOf(added));
    }

  private:
    std::vector<std::string> seen_;
};

TEST_F(MonitorsTest, DesktopWindowAreaAndHotWindowShotsAcrossMonitorBorders) {
    for (const MonitorLayoutCase& layout : MonitorLayouts()) {
        SCOPED_TRACE(layout.what);
        MonitorLayout monitors(layout.monitors);
        ASSERT_TRUE(monitors.SeenByQt());
        KnownScreen known;
        const QPoint border = layout.border;

        // The desktop: every monitor, and any gap between them, in one picture.
        QImage screen = ScreenImage();
        form->MnuStartClick(nullptr);
        QImage desktop = NewShot();
        ASSERT_EQ(desktop.size(), QSize(1920, 1080));
        EXPECT_EQ(desktop.convertToFormat(QImage::Format_RGB32), screen);

        // A window lying across the border, taken as the active window.
        TestWindow across(border.x() - 250, border.y() - 160, 500, 320, 0x808000, "across");
        across.AddChild(0, 0, 250, 160, 0xFF00FF);
        across.AddChild(250, 160, 250, 160, 0x00FFFF);
        across.Show();
        const QRect frame = Rect(GetWindowRect(across.Id()));
        EXPECT_TRUE(frame.contains(border)) << frame.x() << "," << frame.y();
        screen = ScreenImage();
        form->MnuWinSnapClick(nullptr);
        EXPECT_EQ(NewShot().convertToFormat(QImage::Format_RGB32), screen.copy(frame));

        // An area whose corners lie on different monitors.
        const QRect area(border - QPoint(150, 100), border + QPoint(149, 99));
        form->MnuAreaClick(nullptr);
        FakeMove(area.left(), area.top());
        FakeClick();
        FakeMove(area.right() + 1, area.bottom() + 1);
        FakeClick();
        EXPECT_EQ(NewShot().convertToFormat(QImage::Format_RGB32), screen.copy(area));

        // The window under the pointer on a monitor that is not the primary one.
        across.Destroy();
        const Monitor& other = layout.monitors[0].primary ? layout.monitors[1] : layout.monitors[0];
        const QPoint centre = other.rect.center();
        // Override-redirect, because a panel on the upper of two stacked monitors reserves the
        // bottom of the whole screen and the window manager would move a framed window out.
        TestWindow hot(centre.x() - 150, centre.y() - 100, 300, 200, 0x000000, "hot", true);
        hot.AddChild(20, 20, 100, 60, 0xFFFF00);
        hot.Show();
        const QRect hotFrame = Rect(GetWindowRect(hot.Id()));
        EXPECT_TRUE(other.rect.contains(hotFrame)) << hotFrame.x() << "," << hotFrame.y();
        form->MNuHotSnapClick(nullptr);
        screen = ScreenImage();  // the outline goes before the window is read
        FakeMove(
            hotFrame.center().x(),
            hotFrame.center().y());  // beside its child, so the window itself is the one outlined
        EXPECT_EQ(HotWnd, hot.Id());
        FakeClick();
        EXPECT_EQ(NewShot().convertToFormat(QImage::Format_RGB32), screen.copy(hotFrame));
        EXPECT_FALSE(form->HookArmed);
    }
}
