// The frozen picture as a native Wayland client of a real sway session: what the compositor
// shows is read back with grim, and the pointer and keys come through the compositor's own seat,
// as a user's would.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wayland/frozen_screen.h"
#include "tests/support/command.h"

namespace {

// Waits for a condition while the event loop runs; false after the time-out.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// What the compositor shows on every output, or on the named one.
QImage Grim(const std::string& output = {}) {
    std::vector<std::string> argv = {"grim", "-t", "ppm"};
    if (!output.empty()) argv.insert(argv.end(), {"-o", output});
    argv.push_back("-");
    const CommandResult shot = RunProgram(argv);
    if (shot.code != 0) return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(shot.output.data()),
                            int(shot.output.size()), "PPM")
        .convertToFormat(QImage::Format_RGB32);
}

// Where the tests last put the pointer. Headless wlroots has no cursor plane: it draws the pointer
// into the output, and so into grim's shots, whatever grim asks for. Comparisons leave out a
// square round it larger than any cursor.
QPoint pointerAt;
QRect PointerBox() {
    return QRect(pointerAt - QPoint(48, 48), QSize(96, 96));
}

// The pixels outside the pointer's box.
bool SameOutsidePointer(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    const QRect box = PointerBox();
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        if (y < box.top() || y > box.bottom()) {
            if (memcmp(rowA, rowB, a.width() * 4) != 0) return false;
            continue;
        }
        for (int x = 0; x < a.width(); ++x)
            if (rowA[x] != rowB[x] && !box.contains(x, y)) return false;
    }
    return true;
}

// How two pictures differ outside the pointer's box, for a failure's message.
std::string Difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " and " +
               std::to_string(b.width()) + "x" + std::to_string(b.height());
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && !PointerBox().contains(x, y) && count++ == 0) {
                char text[96];
                snprintf(text, sizeof text, " first at %d,%d: %08x, not %08x", x, y, a.pixel(x, y),
                         b.pixel(x, y));
                first = text;
            }
    return std::to_string(count) + " pixels differ," + first;
}

// Waits until the compositor shows exactly wanted, but for the pointer.
testing::AssertionResult ScreenBecomes(const QImage& wanted, const std::string& output = {}) {
    QImage shown;
    if (WaitUntil([&] { return SameOutsidePointer(shown = Grim(output), wanted); }))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the screen shows another picture: " << Difference(shown, wanted);
}

// Keys and the pointer through the compositor's seat: "move X Y", "click [B]", "key NAME". Each
// run of the input tool starts from a pointer it thinks is at 0,0, so every run first puts it
// where the last one left it.
void Input(const std::vector<std::string>& commands) {
    std::vector<std::string> argv = {qEnvironmentVariableIsSet("TOVRIX_WLINPUT")
                                         ? qEnvironmentVariable("TOVRIX_WLINPUT").toStdString()
                                         : std::string(TOVRIX_WLINPUT),
                                     "move", std::to_string(pointerAt.x()),
                                     std::to_string(pointerAt.y())};
    argv.insert(argv.end(), commands.begin(), commands.end());
    for (size_t i = 0; i + 2 < commands.size(); ++i)
        if (commands[i] == "move")
            pointerAt = QPoint(std::stoi(commands[i + 1]), std::stoi(commands[i + 2]));
    ASSERT_EQ(RunProgram(argv).code, 0) << "input did not reach the compositor";
}

QRect Desktop() {
    QRect desktop;
    for (QScreen* screen : QGuiApplication::screens()) desktop |= screen->geometry();
    return desktop;
}

// Neighbouring pixels differ and no two rows repeat, so a picture shown one pixel off shows.
QImage Pattern(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = qRgb((x * 5 + seed) & 0xFF, (y * 3 + x / 256) & 0xFF, (x ^ y ^ seed) & 0xFF);
    }
    return image;
}

// The picture with the rectangle ring between the inclusive corners XORed with mask.
void XorRing(QImage& image, QRect outer, QRect inner, uint32_t mask) {
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!inner.contains(x, y)) image.setPixel(x, y, image.pixel(x, y) ^ mask);
}

std::vector<TPoint> Outline(QRect r) {
    return {{r.left(), r.top()},
            {r.right(), r.top()},
            {r.right(), r.bottom()},
            {r.left(), r.bottom()},
            {r.left(), r.top()}};
}

class FrozenScreenTest : public testing::Test {
  protected:
    // Off the figures, where its box hides the least.
    void SetUp() override { Input({"move", "1900", "1060"}); }
    void TearDown() override { frozen.Hide(); }
    FrozenScreen frozen;
};

TEST_F(FrozenScreenTest, ShowsThePictureOneToOneAndHideGivesTheDesktopBack) {
    const QImage desktopBefore = Grim();
    ASSERT_FALSE(desktopBefore.isNull()) << "grim could not read the screen";
    ASSERT_EQ(desktopBefore.size(), Desktop().size());

    for (int seed : {0, 99}) {
        SCOPED_TRACE(seed);
        const QImage picture = Pattern(Desktop().size(), seed);
        frozen.Show(picture);
        EXPECT_TRUE(frozen.Shown());
        EXPECT_EQ(frozen.Picture(), picture);
        EXPECT_TRUE(ScreenBecomes(picture)) << "the compositor never showed the picture exactly";

        frozen.Hide();
        EXPECT_FALSE(frozen.Shown());
        EXPECT_TRUE(ScreenBecomes(desktopBefore)) << "the desktop did not come back as it was";
    }
}

TEST_F(FrozenScreenTest, FiguresShowInXorColoursAndGoWhenDrawnAgain) {
    const QImage picture = Pattern(Desktop().size(), 7);
    frozen.Show(picture);
    const QRect band(100, 120, 401, 201), window(600, 500, 300, 250);
    const auto bandPath = Outline(band), windowPath = Outline(window);

    // The band: thin and white, every pixel of its outline inverted. The outline: two pixels
    // wide and red, the red channel flipped on the row and column outside it too.
    frozen.DrawXorPolyline(bandPath.data(), 5, 0xFFFFFF, 1);
    frozen.DrawXorPolyline(windowPath.data(), 5, 0xFF0000, 2);
    QImage expected = picture;
    XorRing(expected, band, band.adjusted(1, 1, -1, -1), 0xFFFFFF);
    XorRing(expected, window.adjusted(-1, -1, 0, 0), window.adjusted(1, 1, -2, -2), 0xFF0000);
    EXPECT_TRUE(ScreenBecomes(expected)) << "figures not shown in their XOR colours";

    frozen.DrawXorPolyline(bandPath.data(), 5, 0xFFFFFF, 1);
    QImage onlyWindow = picture;
    XorRing(onlyWindow, window.adjusted(-1, -1, 0, 0), window.adjusted(1, 1, -2, -2), 0xFF0000);
    EXPECT_TRUE(ScreenBecomes(onlyWindow))
        << "the band drawn again did not go, or took the outline with it";
    frozen.DrawXorPolyline(windowPath.data(), 5, 0xFF0000, 2);
    EXPECT_TRUE(ScreenBecomes(picture));

    frozen.DrawXorPolyline(bandPath.data(), 5, 0xFFFFFF, 1);
    frozen.ClearFigures();
    EXPECT_TRUE(ScreenBecomes(picture)) << "cleared figures still shown";
}

struct Seen {
    uintptr_t message;
    int x, y;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{0x" << std::hex << s.message << std::dec << ", " << s.x << ", " << s.y << "}";
}

TEST_F(FrozenScreenTest, PointerAndEscArriveInScreenCoordinates) {
    std::vector<Seen> seen;
    uint32_t lastTime = 0;
    bool timesInOrder = true;
    frozen.SetHandler([&](uintptr_t message, const MouseEvent& e) {
        seen.push_back({message, e.x, e.y});
        timesInOrder = timesInOrder && e.time >= lastTime;
        lastTime = e.time;
    });
    frozen.Show(Pattern(Desktop().size(), 3));

    auto waitFor = [&](const Seen& wanted) {
        return WaitUntil([&] { return std::find(seen.begin(), seen.end(), wanted) != seen.end(); });
    };
    Input({"move", "300", "200"});
    EXPECT_TRUE(waitFor({WM_MOUSEMOVE, 300, 200}));

    seen.clear();
    Input(
        {"move", "1000", "700", "click", "1", "move", "1919", "1079", "click", "3", "click", "2"});
    const std::vector<Seen> buttons = {{WM_MOUSEMOVE, 1000, 700},    {WM_LBUTTONDOWN, 1000, 700},
                                       {WM_LBUTTONUP, 1000, 700},    {WM_MOUSEMOVE, 1919, 1079},
                                       {WM_RBUTTONDOWN, 1919, 1079}, {WM_RBUTTONUP, 1919, 1079},
                                       {WM_MBUTTONDOWN, 1919, 1079}, {WM_MBUTTONUP, 1919, 1079}};
    EXPECT_TRUE(WaitUntil([&] { return seen.size() >= buttons.size(); }));
    EXPECT_EQ(seen, buttons);

    seen.clear();
    Input({"key", "Escape"});
    EXPECT_TRUE(waitFor({WM_CANCELMODE, 1919, 1079})) << "Esc did not cancel the mode";
    EXPECT_TRUE(timesInOrder);
    EXPECT_NE(lastTime, 0u);
}

TEST_F(FrozenScreenTest, AHandlerThatHidesTheScreenOnAClickEndsTheMode) {
    int clicks = 0;
    frozen.SetHandler([&](uintptr_t message, const MouseEvent&) {
        if (message != WM_LBUTTONDOWN) return;
        ++clicks;
        frozen.Hide();  // from inside the window's own event
    });
    Input({"move", "50", "60"});
    const QImage desktopBefore = Grim();
    frozen.Show(Pattern(Desktop().size(), 5));
    Input({"click"});
    EXPECT_TRUE(WaitUntil([&] { return clicks == 1 && !frozen.Shown(); }));
    EXPECT_TRUE(ScreenBecomes(desktopBefore));

    // Shown again, it reads the pointer again.
    frozen.Show(Pattern(Desktop().size(), 6));
    Input({"click"});
    EXPECT_TRUE(WaitUntil([&] { return clicks == 2; }));
}

}  // namespace
