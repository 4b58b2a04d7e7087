// The real program on a real sway desktop (scripts/wlsession sway), used as a user uses it: its
// menus through Alt and the item's key, the modes through the pointer, all through the
// compositor's seat. Its files are compared with what grim reads from the compositor, and its
// notices are read from the desktop's notification server, which the test plays.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>

#include "tests/support/notification_server.h"
#include "tests/support/wayland/wayland_program.h"

namespace {

// Headless wlroots has no cursor plane: it draws the pointer into the output, so into grim's
// pictures and the portal's, wherever it is. A square round it larger than any cursor is left
// out of every comparison.
QRect PointerBox(QPoint at) {
    return QRect(at - QPoint(48, 48), QSize(96, 96));
}

// How two pictures differ outside the rectangles left out; empty when they do not.
std::string Difference(const QImage& a, const QImage& b, const std::vector<QRect>& leftOut = {}) {
    if (a.isNull() || b.isNull()) return "a picture is missing";
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " and " +
               std::to_string(b.width()) + "x" + std::to_string(b.height());
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    std::string first;
    for (int row = 0; row < x.height(); ++row) {
        const auto* pa = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* pb = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (((pa[col] ^ pb[col]) & 0xFFFFFF) == 0) continue;
            if (std::any_of(leftOut.begin(), leftOut.end(),
                            [&](const QRect& r) { return r.contains(col, row); }))
                continue;
            if (count++ == 0) {
                char text[96];
                snprintf(text, sizeof text, ", first at %d,%d: %06x, not %06x", col, row,
                         pa[col] & 0xFFFFFF, pb[col] & 0xFFFFFF);
                first = text;
            }
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ" + first;
}

// Waits until the screen shows wanted, but for the rectangles left out.
testing::AssertionResult ScreenBecomes(const QImage& wanted, const std::vector<QRect>& leftOut) {
    std::string difference;
    if (WaitFor([&] { return (difference = Difference(Grim(), wanted, leftOut)).empty(); }))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the screen shows another picture: " << difference;
}

// The picture with the ring between the outer and inner rectangles XORed with mask.
QImage XorRing(QImage image, const QRect& outer, const QRect& inner, QRgb mask) {
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!inner.contains(x, y)) image.setPixel(x, y, image.pixel(x, y) ^ mask);
    return image;
}

const QString kFrozenTitle = QString::fromUtf8("Tovrix屏幕捕捉");

class ProgramOnSway : public testing::Test {
  protected:
    // The still window the shots have for content, and the program beside it, each floating
    // where the tests know it.
    static void SetUpTestSuite() {
        ASSERT_TRUE(FloatNewWindows(QStringLiteral("title=\"^STILL$\""), kStillRect));
        ASSERT_TRUE(FloatNewWindows(QStringLiteral("title=\"^Tovrix屏幕捕捉软件$\""), kMainRect));
    }

    void SetUp() override {
        // The pointer waits in a corner, away from both windows.
        ASSERT_TRUE(seat.Input({"move", "1880", "40"}));
        ASSERT_TRUE(WaitFor([&] {
            const std::optional<SwayView> view = still.View(0);
            return view && view->rect == kStillRect;
        })) << "the still window never showed where it belongs";
        const auto mainInPlace = [&] {
            const std::optional<SwayView> main = program.MainWindow(0);
            return main && main->rect == kMainRect;
        };
        // A window whose first frame came after sway placed it can fall back to the size sway
        // gave it first; once it has drawn, placing it again holds.
        if (!WaitFor(mainInPlace))
            if (const std::optional<SwayView> main = program.MainWindow(0))
                Sway(QStringLiteral("[con_id=%1] floating enable, resize set %2 %3, move position "
                                    "%4 %5")
                         .arg(main->id)
                         .arg(kMainRect.width())
                         .arg(kMainRect.height())
                         .arg(kMainRect.left())
                         .arg(kMainRect.top()));
        ASSERT_TRUE(WaitFor(mainInPlace))
            << "the program's main window never showed where it belongs";
        // The start-up notice (no global hot keys on Wayland) has come, so that the notices a
        // test looks for are those of its own commands.
        ASSERT_TRUE(Noticed(
            "这个Wayland桌面不让程序占用全局热键：请在桌面的键盘设置中把按键绑定到“tovrix "
            "--desktop”等命令（见帮助“全局热键”），或从菜单、工具按钮或托盘图标使用这些命令。"));
    }

    // The shot the program saved, once both its files are complete; null when none came.
    QImage SavedShot() {
        QImage bmp, jpeg;
        WaitFor([&] {
            const auto jpegs = program.Files(".bmp.jpg");
            if (jpegs.empty()) return false;
            jpeg = QImage(QString::fromStdString(program.Path(jpegs.front())));
            const std::string name = jpegs.front().substr(0, jpegs.front().size() - 4);
            bmp = QImage(QString::fromStdString(program.Path(name)));
            return !jpeg.isNull() && !bmp.isNull();
        });
        EXPECT_EQ(program.Files(".bmp").size(), 1u);
        if (jpeg.isNull()) return {};
        // The copy carries the same picture, within what JPEG loses.
        EXPECT_EQ(jpeg.size(), bmp.size());
        double error = 0;
        const QImage a = bmp.convertToFormat(QImage::Format_RGB32);
        const QImage b = jpeg.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < a.height(); y += 7)
            for (int x = 0; x < a.width(); x += 7)
                error += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        EXPECT_LT(error / ((a.width() / 7 + 1) * (a.height() / 7 + 1)), 12.0)
            << "the JPEG copy does not show the BMP's picture";
        return bmp.convertToFormat(QImage::Format_RGB32);
    }

    // A notice with this summary line has reached the desktop's notification server.
    testing::AssertionResult Noticed(const char* summary) {
        if (notices.WaitForSummary(QString::fromUtf8(summary))) return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "no notice \"" << summary << "\"; the notices were: "
               << notices.Summaries().join(QStringLiteral(" | ")).toStdString();
    }

    bool FrozenShown() {
        for (const SwayView& v : SwayViews())
            if (v.pid == program.Pid() && v.name == kFrozenTitle && v.fullscreen) return true;
        return false;
    }

    // Focuses the program, then reads the screen the next mode will be chosen on: where the
    // program's window (menu bar and status bar change with the command) and the pointer are not.
    QImage ScreenBeforeMode() {
        EXPECT_TRUE(program.Focus(seat));
        return Grim();
    }
    // The window under the pointer mode outlines the program's own window while the pointer is
    // still over it from the menu, as soon as the frozen picture learns where the pointer is; the
    // outline's outer line lies one pixel outside the window.
    std::vector<QRect> LeftOut() const {
        return {kMainRect.adjusted(-1, -1, 1, 1), PointerBox(seat.Pointer())};
    }

    // A mode's frozen picture has covered the screen and shows it as it was.
    testing::AssertionResult ModeShows(const QImage& before) {
        if (!WaitFor([&] { return FrozenShown(); }))
            return testing::AssertionFailure() << "the frozen picture never came";
        return ScreenBecomes(before, LeftOut());
    }

    static constexpr QRect kStillRect{700, 150, 600, 400};
    // Room below the menu bar for the menus, which leave the shots before they are taken.
    static constexpr QRect kMainRect{100, 620, 800, 420};
    NotificationServer notices{NotificationServer::Bus::kSession};
    Seat seat;
    PatternWindow still{QStringLiteral("STILL"), QSize(600, 380)};
    // Every shot also goes to the clipboard, where a desktop shot's test reads it back.
    WaylandProgram program{"[TOV]\nShotToClipboard=1\n"};
};

TEST_F(ProgramOnSway, DesktopShotFromTheMenuEqualsTheScreen) {
    ASSERT_TRUE(program.MenuCommand(seat, "a", "d"));
    const QImage shot = SavedShot();
    ASSERT_FALSE(shot.isNull()) << "no shot was saved";
    EXPECT_TRUE(Noticed("桌面捕捉了1张截图！"));
    // The screen stands still but for the program's own window, whose status bar has changed
    // with the command since.
    EXPECT_EQ(Difference(shot, Grim(), LeftOut()), "");
    EXPECT_EQ(shot.size(), QSize(1920, 1080));

    // The same picture pastes from the clipboard, as another program of the desktop reads it.
    QImage pasted;
    EXPECT_TRUE(WaitFor([&] {
        QProcess paste;
        paste.start(QStringLiteral("wl-paste"),
                    {QStringLiteral("--type"), QStringLiteral("image/png")});
        return paste.waitForFinished(5000) && paste.exitCode() == 0 &&
               pasted.loadFromData(paste.readAllStandardOutput(), "PNG");
    })) << "no picture on the clipboard";
    EXPECT_EQ(Difference(pasted, shot), "");
}

TEST_F(ProgramOnSway, AreaByTwoClicksShowsTheBandAndSavesTheAreaWithoutIt) {
    const QImage before = ScreenBeforeMode();
    ASSERT_TRUE(program.MenuCommand(seat, "a", "a"));
    ASSERT_TRUE(ModeShows(before));

    // Over the still window and the empty desktop beside it.
    const QPoint first(600, 100), second(1000, 450);
    std::vector<QRect> leftOut = LeftOut();
    ASSERT_TRUE(
        seat.Input({"move", "600", "100", "click", "move", "800", "300", "move", "1000", "450"}));
    leftOut.push_back(PointerBox(second));
    const QRect band(first, second);
    EXPECT_TRUE(
        ScreenBecomes(XorRing(before, band, band.adjusted(1, 1, -1, -1), 0xFFFFFF), leftOut))
        << "the band is not a thin white XOR frame on the corners";
    EXPECT_TRUE(program.Files(".bmp").empty());

    ASSERT_TRUE(seat.Input({"click"}));
    const QImage shot = SavedShot();
    ASSERT_FALSE(shot.isNull()) << "no shot was saved";
    // The corners' pixels, but not those right and below the second.
    EXPECT_EQ(Difference(shot, before.copy(QRect(first, QSize(400, 350)))), "");
    EXPECT_TRUE(WaitFor([&] { return !FrozenShown(); })) << "the frozen picture stayed";
    EXPECT_TRUE(Noticed("捕捉了1张截图!"));
}

TEST_F(ProgramOnSway, HotWindowOutlinesTheWindowUnderThePointerAndSavesItWhole) {
    const QImage before = ScreenBeforeMode();
    const std::optional<SwayView> view = still.View();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->rect, kStillRect) << "title bar and borders belong to the window";
    ASSERT_TRUE(program.MenuCommand(seat, "a", "h"));
    ASSERT_TRUE(ModeShows(before));

    std::vector<QRect> leftOut = LeftOut();
    ASSERT_TRUE(seat.Input({"move", "1000", "400"}));
    leftOut.push_back(PointerBox(seat.Pointer()));
    // Two pixels wide, red flipped, its lines on the window's edges and one pixel further out.
    const QRect r = kStillRect;
    EXPECT_TRUE(ScreenBecomes(
        XorRing(before, r.adjusted(-1, -1, 1, 1), r.adjusted(1, 1, -1, -1), 0xFF0000), leftOut))
        << "the window is not outlined";
    EXPECT_TRUE(Noticed("捕捉到1个有效窗口!"));

    ASSERT_TRUE(seat.Input({"click"}));
    const QImage shot = SavedShot();
    ASSERT_FALSE(shot.isNull()) << "no shot was saved";
    EXPECT_EQ(Difference(shot, before.copy(kStillRect)), "") << "not the window as it was";
    EXPECT_TRUE(WaitFor([&] { return !FrozenShown(); })) << "the frozen picture stayed";
    EXPECT_TRUE(Noticed("热点窗口截图完毕！"));
}

TEST_F(ProgramOnSway, WindowShotTakesTheFocusedWindowWhole) {
    ASSERT_TRUE(program.MenuCommand(seat, "a", "w"));
    const QImage shot = SavedShot();
    ASSERT_FALSE(shot.isNull()) << "no shot was saved";
    const std::optional<SwayView> main = program.MainWindow();
    ASSERT_TRUE(main);
    EXPECT_EQ(shot.size(), main->rect.size());
    // Its title bar, which the command does not change, as the screen shows it.
    const int title = main->client.top() - main->rect.top();
    ASSERT_GT(title, 0);
    EXPECT_EQ(Difference(shot.copy(0, 0, shot.width(), title),
                         Grim().copy(main->rect.left(), main->rect.top(), shot.width(), title)),
              "");
    EXPECT_TRUE(Noticed("捕捉了1张窗口截图！"));
}

TEST_F(ProgramOnSway, EscEndsTheAreaModeWithoutAShotAndTheProgramGoesOn) {
    const QImage before = ScreenBeforeMode();
    ASSERT_TRUE(program.MenuCommand(seat, "a", "a"));
    ASSERT_TRUE(ModeShows(before));
    std::vector<QRect> leftOut = LeftOut();
    ASSERT_TRUE(seat.Input({"move", "600", "100", "click", "move", "900", "300"}));
    leftOut.push_back(PointerBox(seat.Pointer()));

    ASSERT_TRUE(seat.Input({"key", "Escape"}));
    EXPECT_TRUE(WaitFor([&] { return !FrozenShown(); })) << "the frozen picture stayed";
    EXPECT_TRUE(Noticed("已取消，没有截图。"));
    EXPECT_TRUE(ScreenBecomes(before, leftOut)) << "the desktop did not come back as it was";
    EXPECT_TRUE(program.Files(".bmp").empty());

    ASSERT_TRUE(program.MenuCommand(seat, "a", "d"));
    EXPECT_FALSE(SavedShot().isNull()) << "no desktop shot after the cancelled mode";
}

// Text on the status bar's light ground, in the part of it where its standing text ("截图自动保存
// 为BMP和JPEG文件") never reaches, but a longer notice does.
bool StatusBarShowsLongText(const SwayView& main) {
    const QImage screen = Grim();
    const QRect part(main.client.left() + 480, main.client.bottom() - 16, 200, 14);
    // The status bar's text is a mid grey on a light grey ground.
    int dark = 0, light = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const int grey = qGray(screen.pixel(x, y));
            dark += grey < 180;
            light += grey > 200;
        }
    return light > part.width() * part.height() / 2 && dark > 10;
}

TEST(ProgramOnSwayWithoutNotificationServer, NoticesShowInTheStatusBarAndTakeNoFocus) {
    // No tray host and no notification server: the start-up notice (no global hot keys here)
    // has nowhere to go but the program itself.
    Seat seat;
    WaylandProgram program;
    std::optional<SwayView> main;
    EXPECT_TRUE(WaitFor([&] {
        main = program.MainWindow(0);
        return main && StatusBarShowsLongText(*main);
    })) << "the start-up notice never showed in the status bar";
    ASSERT_TRUE(main) << "the program's main window never showed";

    // The keys still reach the program, and the shot's notice goes the same way.
    ASSERT_TRUE(program.MenuCommand(seat, "a", "d"));
    EXPECT_TRUE(WaitFor([&] { return program.Files(".bmp.jpg").size() == 1; }));
    // Nothing of the program came beside its window, took the focus or moved the window.
    std::vector<SwayView> mine;
    for (const SwayView& v : SwayViews())
        if (v.pid == program.Pid()) mine.push_back(v);
    ASSERT_EQ(mine.size(), 1u) << "the program shows a window besides its main window";
    EXPECT_TRUE(mine[0].focused);
    EXPECT_EQ(mine[0].rect, main->rect);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        fprintf(stderr,
                "These tests need a sway session; run them through scripts/wlsession sway.\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
