// The tray icon's notices, with and without a tray host (the no-host cases run in a session
// without tint2; each case skips where its host situation does not hold).
#include "platform/trayicon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>

#include "tests/support/monitor_layout.h"
#include "tests/support/xtest_helpers.h"

namespace {

QWidget* VisibleTopLevel(const char* className, const QString& objectName = QString()) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits(className) &&
            (objectName.isEmpty() || w->objectName() == objectName))
            return w;
    return nullptr;
}

// Whether the tray host has taken the icon in: it then lies in the panel along the bottom of the
// screen, where the packaged configuration puts it.
bool Docked(TTrayIcon& tray) {
    auto* icon = tray.findChild<QSystemTrayIcon*>();
    if (!icon) return false;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint at = icon->geometry().center();
    return screen.contains(at) && at.y() >= screen.bottom() - 40;
}

}  // namespace

TEST(TTrayIcon, KeepsAtMost255CharactersOfABalloon) {
    TTrayIcon tray;
    EXPECT_EQ(tray.BalloonTimeout, 10000);
    tray.SetBalloonHint(QString(300, QChar('x')));
    EXPECT_EQ(tray.BalloonHint().size(), 255);
    tray.SetBalloonHint(QString(255, QChar(0x4E2D)));
    EXPECT_EQ(tray.BalloonHint().size(), 255);
    // A character of two UTF-16 units that straddles the cut is not split.
    tray.SetBalloonHint(QString(254, QChar('x')) + QString::fromUtf8("😀"));
    EXPECT_EQ(tray.BalloonHint().size(), 254);
}

TEST(TTrayIcon, ShowsItsBalloonAtTheTrayIcon) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "no tray host in this session";
    TTrayIcon tray;
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    tray.SetIcon(QIcon(picture));
    tray.SetVisible(true);
    ASSERT_TRUE(WaitUntil([&] { return Docked(tray); })) << "the tray host never took the icon in";
    tray.SetBalloonHint(QString::fromUtf8("桌面捕捉了1张截图！"));
    tray.ShowBalloonHint();
    ASSERT_TRUE(WaitUntil([] { return VisibleTopLevel("QBalloonTip") != nullptr; }));
    // A short time-out is kept as set, yet the balloon stays up long enough to be read.
    tray.BalloonTimeout = 100;
    tray.ShowBalloonHint();
    // That it does not close at its time-out takes time to see: ten time-outs of 100 ms.
    SyncX(1000);
    EXPECT_NE(VisibleTopLevel("QBalloonTip"), nullptr);
    EXPECT_EQ(tray.BalloonTimeout, 100);
}

TEST(TTrayIcon, WithoutATrayHostTheNoticeStillReachesTheUser) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a tray host runs here";
    TTrayIcon tray;
    tray.SetVisible(true);
    tray.SetBalloonHint(QString::fromUtf8("捕捉了1张窗口截图！"));
    tray.BalloonTimeout = 100;
    tray.ShowBalloonHint();
    QWidget* notice = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (notice = VisibleTopLevel("QLabel", "TrayNotice")); }));
    EXPECT_EQ(static_cast<QLabel*>(notice)->text(), QString::fromUtf8("捕捉了1张窗口截图！"));
    // Up for longer than its time-out of 100 ms: that it does not close takes time to see.
    SyncX(1000);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return !notice->isVisible(); }, 5000));
}

TEST(TTrayIcon, TheSameNoticeIsKeptUpWhileItShowsAndShownAgainOnceItHasGone) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "no tray host in this session";
    TTrayIcon tray;
    QPixmap picture(16, 16);
    picture.fill(Qt::blue);
    tray.SetIcon(QIcon(picture));
    tray.SetVisible(true);
    ASSERT_TRUE(WaitUntil([&] { return Docked(tray); })) << "the tray host never took the icon in";
    tray.BalloonTimeout = 100;  // shown for the 3 s minimum
    tray.SetBalloonHint(QString::fromUtf8("录像中...."));
    tray.ShowBalloonHint();
    QWidget* balloon = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (balloon = VisibleTopLevel("QBalloonTip")); }));

    // Again while it shows: the same balloon, not a new one, up for the time-out from now. The
    // moments are the test's timeline around the 3 s a balloon stays up: shown again at 2 s,
    // still up at 4 s, past the time-out of the first showing.
    SyncX(2000);
    tray.ShowBalloonHint();
    EXPECT_EQ(VisibleTopLevel("QBalloonTip"), balloon);
    SyncX(2000);
    EXPECT_EQ(VisibleTopLevel("QBalloonTip"), balloon) << "closed at the first time-out";
    EXPECT_TRUE(WaitUntil([] { return !VisibleTopLevel("QBalloonTip"); }, 3000));

    // Gone, by its time-out or by the user's click: the same text shows again.
    tray.ShowBalloonHint();
    ASSERT_TRUE(WaitUntil([&] { return (balloon = VisibleTopLevel("QBalloonTip")); }));
    QPoint centre = balloon->geometry().center();
    QString at = QStringLiteral("%1 %2").arg(centre.x()).arg(centre.y());
    RunProgram("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y()),
                           "click", "1"});
    ASSERT_TRUE(WaitUntil([] { return !VisibleTopLevel("QBalloonTip"); })) << at.toStdString();
    RunProgram("xdotool", {"mousemove", "5", "5"});
    tray.ShowBalloonHint();
    EXPECT_TRUE(WaitUntil([] { return VisibleTopLevel("QBalloonTip") != nullptr; }));
}

// On a desk of several monitors the balloon opens on the monitor whose panel holds the icon.
TEST(TTrayIcon, ShowsItsBalloonOnTheMonitorWithTheTray) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "no tray host in this session";
    bool trayOffPrimary = false;
    for (const MonitorLayoutCase& layout : MonitorLayouts()) {
        SCOPED_TRACE(layout.what);
        MonitorLayout monitors(layout.monitors);
        ASSERT_TRUE(monitors.SeenByQt());
        TTrayIcon tray;
        QPixmap picture(16, 16);
        picture.fill(Qt::red);
        tray.SetIcon(QIcon(picture));
        tray.SetVisible(true);
        auto* icon = tray.findChild<QSystemTrayIcon*>();
        ASSERT_NE(icon, nullptr);
        // The panel comes back on its new monitors, along the bottom of each (the packaged
        // configuration), and takes the icon in again; until then the icon has no place.
        QRect trayMonitor;
        const auto docked = [&] {
            const QPoint at = icon->geometry().center();
            for (const Monitor& m : layout.monitors)
                if (m.rect.contains(at) && at.y() >= m.rect.bottom() - 40) trayMonitor = m.rect;
            return !trayMonitor.isNull();
        };
        ASSERT_TRUE(WaitUntil(docked)) << icon->geometry().x() << "," << icon->geometry().y();
        tray.SetBalloonHint(QString::fromUtf8("桌面捕捉了1张截图！"));
        tray.ShowBalloonHint();
        QWidget* balloon = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (balloon = VisibleTopLevel("QBalloonTip")); }));
        EXPECT_TRUE(trayMonitor.contains(balloon->frameGeometry()))
            << balloon->frameGeometry().x() << "," << balloon->frameGeometry().y();
        balloon->close();
        for (const Monitor& m : layout.monitors)
            trayOffPrimary |= m.rect == trayMonitor && !m.primary;
    }
    // The case that matters: the panel's tray on a monitor other than the primary one (the
    // packaged panel puts it on the first monitor listed, which one layout makes secondary).
    EXPECT_TRUE(trayOffPrimary);
}
