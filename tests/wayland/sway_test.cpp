// The Screenshot portal and the window tree on a real sway desktop (scripts/wlsession sway), with
// grim, which reads the compositor's own output, and swaymsg as the independent references.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/wayland/screenshot_portal.h"
#include "platform/wayland/sway_tree.h"
#include "tests/support/command.h"
#include "tests/wayland/wayland_waits.h"

namespace {

// A client window of the test, closed when the test ends whatever happened.
class Client {
  public:
    explicit Client(const QStringList& argv) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(argv.first(), argv.mid(1));
    }
    ~Client() {
        process_.kill();
        process_.waitForFinished(5000);
    }

  private:
    QProcess process_;
};

bool Sway(const std::string& command) {
    return RunProgram({"swaymsg", command}).code == 0;
}

// sway's id for the window titled `title`, read with swaymsg; 0 while there is none.
uint32_t IdOf(const QString& title) {
    const CommandResult tree = RunProgram({"swaymsg", "-t", "get_tree"});
    QList<QJsonObject> open{
        QJsonDocument::fromJson(QByteArray::fromStdString(tree.output)).object()};
    while (!open.isEmpty()) {
        const QJsonObject node = open.takeLast();
        if (node.value(QLatin1String("name")).toString() == title)
            return uint32_t(node.value(QLatin1String("id")).toInteger());
        for (const char* key : {"nodes", "floating_nodes"})
            for (const QJsonValue child : node.value(QLatin1String(key)).toArray())
                open.append(child.toObject());
    }
    return 0;
}

uint32_t WaitForWindow(const QString& title) {
    uint32_t id = 0;
    WaitUntil([&] { return (id = IdOf(title)) != 0; });
    return id;
}

QImage Grim(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("grim.png"));
    if (RunProgram({"grim", path.toStdString()}).code != 0) return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// Floats the window and puts it where the test wants it, its title bar included. The window must
// have drawn at the size sway gave it on mapping: a floating window takes the size of each buffer
// its client commits, so a late buffer of the tiled size would undo the resize after it showed.
void Place(uint32_t id, const TRect& r) {
    ASSERT_TRUE(
        Sway(QStringLiteral("[con_id=%1] floating enable, resize set %2 %3, move position %4 %5")
                 .arg(id)
                 .arg(r.Width())
                 .arg(r.Height())
                 .arg(r.Left)
                 .arg(r.Top)
                 .toStdString()));
    ASSERT_TRUE(WaitUntil([&] { return SwayWindowRect(id) == r; }))
        << "the window never reached " << r.Left << "," << r.Top << " " << r.Width() << "x"
        << r.Height() << "; it is at " << SwayWindowRect(id).Left << "," << SwayWindowRect(id).Top
        << " " << SwayWindowRect(id).Width() << "x" << SwayWindowRect(id).Height();
}

constexpr QRgb kMagenta = 0xffff00ff;
constexpr QRgb kRed = 0xffff0000;

// Where the screen does not show a red frame exactly on r: along each edge the frame, one pixel
// further out not. Empty when it does.
std::string FrameMismatch(const QImage& screen, const TRect& r) {
    if (screen.isNull()) return "grim gave no picture";
    std::string out;
    int left = screen.width(), top = screen.height(), right = -1, bottom = -1;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixel(x, y) == kRed) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    const auto check = [&](int x, int y, bool red, const char* where) {
        if ((screen.pixel(x, y) == kRed) != red)
            out += std::string(where) + " " + std::to_string(x) + "," + std::to_string(y) + "; ";
    };
    for (int t = 0; t < 10; ++t) {
        const int x = r.Left + t * (r.Width() - 1) / 9, y = r.Top + t * (r.Height() - 1) / 9;
        check(x, r.Top, true, "top edge");
        check(x, r.Bottom - 1, true, "bottom edge");
        check(r.Left, y, true, "left edge");
        check(r.Right - 1, y, true, "right edge");
        check(x, r.Top - 1, false, "above");
        check(x, r.Bottom, false, "below");
        check(r.Left - 1, y, false, "left of it");
        check(r.Right, y, false, "right of it");
    }
    if (!out.empty())
        out += "the red frame spans " + std::to_string(left) + "," + std::to_string(top) + " to " +
               std::to_string(right) + "," + std::to_string(bottom);
    return out;
}

}  // namespace

TEST(SwayScreenshot, EqualsGrimsPictureOfTheSameStillScreen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An Xwayland window whose content never changes: no prompt, no blinking cursor.
    Client xterm({QStringLiteral("xterm"), QStringLiteral("-bg"), QStringLiteral("#ff00ff"),
                  QStringLiteral("-title"), QStringLiteral("STILL"), QStringLiteral("-e"),
                  QStringLiteral("sleep"), QStringLiteral("100000")});
    ASSERT_TRUE(WaitUntil([&] { return Grim(dir).pixel(960, 600) == kMagenta; }))
        << "the xterm never showed on the screen";
    // grim before and after the portal's shot: when the two agree the screen stood still, and the
    // portal's picture must be the same to the last pixel (both read the compositor's buffer).
    bool still = false;
    for (int attempt = 0; attempt < 10 && !still; ++attempt) {
        const QImage before = Grim(dir);
        QImage shot;
        QString error;
        ASSERT_TRUE(TakePortalScreenshot(false, &shot, &error, 20000)) << error.toStdString();
        const QImage after = Grim(dir);
        still = before == after;
        if (still) {
            EXPECT_EQ(shot.size(), QSize(1920, 1080));
            EXPECT_TRUE(shot == after) << "the portal's picture differs from grim's";
        }
    }
    EXPECT_TRUE(still) << "the screen never stood still between two grim pictures";
    // xdg-desktop-portal-wlr's file has been read and removed.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/out.png")));
}

TEST(SwayTree, AFloatingWindowsRectIsItsBorderAndTitle) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Every part of a focused window's frame red: border, title, indicator and child border.
    ASSERT_TRUE(Sway("client.focused #ff0000 #ff0000 #ffffff #ff0000 #ff0000"));
    Client foot({QStringLiteral("foot"), QStringLiteral("-T"), QStringLiteral("PLACED"),
                 QStringLiteral("sleep"), QStringLiteral("100000")});
    const uint32_t id = WaitForWindow(QStringLiteral("PLACED"));
    ASSERT_NE(id, 0u) << "foot never mapped";
    // Placed before its first frame, foot keeps drawing at the tiled size while sway's tree already
    // says the new one: let it draw first, tiled over the whole screen with its title at the top.
    ASSERT_TRUE(WaitUntil([&] { return Grim(dir).pixel(1, 1) == kRed; })) << "foot never drew";
    const TRect r{100, 200, 500, 500};
    Place(id, r);
    ASSERT_TRUE(SwayAvailable());
    EXPECT_EQ(SwayFocusedWindow(), id);

    // sway reports a new layout before the client has drawn at its new size: wait for the frame.
    std::string mismatch;
    EXPECT_TRUE(WaitUntil([&] { return (mismatch = FrameMismatch(Grim(dir), r)).empty(); }))
        << mismatch;
}

TEST(SwayTree, WindowAtAPointAndTheFocusFollowTheStacking) {
    Client tiled({QStringLiteral("foot"), QStringLiteral("-T"), QStringLiteral("TILED"),
                  QStringLiteral("sleep"), QStringLiteral("100000")});
    const uint32_t below = WaitForWindow(QStringLiteral("TILED"));
    Client floating({QStringLiteral("foot"), QStringLiteral("-o"),
                     QStringLiteral("colors.background=00ff00"), QStringLiteral("-T"),
                     QStringLiteral("FLOATING"), QStringLiteral("sleep"),
                     QStringLiteral("100000")});
    const uint32_t above = WaitForWindow(QStringLiteral("FLOATING"));
    ASSERT_TRUE(below != 0 && above != 0) << "foot never mapped";
    // Tiled to the right of the other, its green reaches the screen's corner only once it drew at
    // the tiled size.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WaitUntil([&] { return Grim(dir).pixel(1900, 1060) == 0xff00ff00; }))
        << "the second foot never drew at its tiled size";
    Place(above, TRect{600, 300, 1000, 600});
    ASSERT_TRUE(WaitUntil([&] { return SwayWindowRect(below).Width() == 1920; }))
        << "the tiled window never took the whole screen";

    const struct {
        int x, y;
        uint32_t window;
    } points[] = {
        {700, 400, above},  // inside the floating window, over the tiled one
        {600, 300, above},  // its title bar's corner
        {999, 599, above},  // its last pixel
        {1000, 600, below}, {100, 100, below}, {-1, 500, 0},  // off the screen
        {1920, 500, 0},
    };
    for (const auto& p : points)
        EXPECT_EQ(SwayWindowAt(p.x, p.y), p.window) << "at " << p.x << "," << p.y;

    QString error;
    std::vector<SwayWindow> windows = SwayWindows(&error);
    ASSERT_EQ(windows.size(), 2u) << error.toStdString();
    EXPECT_EQ(windows[0].id, above);  // topmost first
    EXPECT_EQ(SwayFocusedWindow(), above);

    // Focus on the tiled window: the floating one stays above it, as sway draws them.
    ASSERT_TRUE(Sway(QStringLiteral("[con_id=%1] focus").arg(below).toStdString()));
    EXPECT_TRUE(WaitUntil([&] { return SwayFocusedWindow() == below; }));
    EXPECT_EQ(SwayWindowAt(700, 400), above);

    // An empty workspace shows no windows and has no focused one.
    ASSERT_TRUE(Sway("workspace 2"));
    EXPECT_TRUE(WaitUntil([&] { return SwayWindows(&error).empty(); }));
    EXPECT_EQ(SwayFocusedWindow(), 0u);
    EXPECT_EQ(SwayWindowAt(700, 400), 0u);
    EXPECT_EQ(SwayWindowRect(above), TRect{});
    ASSERT_TRUE(Sway("workspace 1"));
}

// Run outside any sway session.
TEST(NoSway, SaysThereIsNoSwaySocket) {
    EXPECT_FALSE(SwayAvailable());
    QString error;
    EXPECT_TRUE(SwayWindows(&error).empty());
    EXPECT_TRUE(error.contains(QStringLiteral("SWAYSOCK"))) << error.toStdString();
    EXPECT_EQ(SwayWindowAt(10, 10), 0u);
}
