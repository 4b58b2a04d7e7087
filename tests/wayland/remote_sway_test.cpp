// A key binding of a Wayland desktop that runs `tovrix --desktop`, where the compositor keeps
// global hot keys to itself: sway's `bindsym` runs the command line as sway's own user, which
// hands the command to the running program on the session's bus; the key goes through the
// compositor's seat, and the shot is compared with what grim reads from the compositor.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include "tests/support/wayland/wayland_program.h"

namespace {

qint64 NameOwnerPid() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return 0;
    const QDBusReply<uint> pid =
        bus.interface()->servicePid(QStringLiteral("io.github.tovrix.Tovrix"));
    return pid.isValid() ? pid.value() : 0;
}

// The share of pixels that differ outside the rectangles left out, in per cent.
double DifferingPercent(const QImage& a, const QImage& b, const std::vector<QRect>& leftOut) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0, counted = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            if (std::any_of(leftOut.begin(), leftOut.end(),
                            [&](const QRect& r) { return r.contains(col, row); }))
                continue;
            ++counted;
            if (((x.pixel(col, row) ^ y.pixel(col, row)) & 0xFFFFFF) != 0) ++differing;
        }
    return counted == 0 ? 100.0 : 100.0 * differing / counted;
}

}  // namespace

TEST(KeyBindingOnSway, BindsymRunsTheDesktopShotOfTheRunningProgram) {
    WaylandProgram program;
    ASSERT_TRUE(program.MainWindow(20000)) << "the program's main window never showed";
    ASSERT_TRUE(WaitFor([&] { return NameOwnerPid() == program.Pid(); }, 10000))
        << "the program never took its name on the session bus";
    PatternWindow still(QStringLiteral("STILL"), QSize(600, 380));
    ASSERT_TRUE(still.View()) << "the still window never showed";

    // The binding runs the built program's command line; sway runs it as its own user, with
    // its own environment, as a desktop's key binding does.
    ASSERT_TRUE(
        Sway(QStringLiteral("bindsym Print exec %1 --desktop").arg(QStringLiteral(TOVRIX_PROGRAM))))
        << "sway refused the binding";
    Seat seat;
    ASSERT_TRUE(seat.Input({"move", "1880", "40", "key", "Print"}));
    ASSERT_TRUE(WaitFor([&] { return program.Files(".bmp.jpg").size() == 1; }, 30000))
        << "the key saved no shot in the running program's folder: "
        << testing::PrintToString(program.Files(""));
    const std::string bmp = program.Files(".bmp")[0];
    const QImage shot(QString::fromStdString(program.Path(bmp)), "BMP");
    ASSERT_EQ(shot.size(), QSize(1920, 1080));
    // The screen as it stands, but for the program's window (its status bar tells of the shot)
    // and the pointer, which headless wlroots draws into the output.
    const std::optional<SwayView> main = program.MainWindow(0);
    ASSERT_TRUE(main);
    const std::vector<QRect> leftOut = {main->rect, QRect(1880 - 48, 40 - 48, 96, 96)};
    EXPECT_LT(DifferingPercent(shot, Grim(), leftOut), 0.1) << "the shot is not of the screen";
    // Only the running program answered: the command line started no other.
    EXPECT_EQ(NameOwnerPid(), program.Pid());
    EXPECT_TRUE(program.Running());
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        fprintf(stderr, "This test needs a sway session; run it through scripts/wlsession sway.\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
