// Shots and recordings on screens of other depths than 24, each run on a server of its own
// (scripts/xsession --depth N, which sets TOVRIX_TEST_DEPTH):
//   ScreenDepth.*      at depths 16 (5-6-5), 15 (5-5-5) and 30 (ten bits a channel): the real
//                      program's desktop shot (BMP and JPEG) and recording show windows of known
//                      colours as the screen shows them, each channel scaled to 0..255;
//   UnreadableScreen*  at depth 8 (PseudoColor, a colour map): the program starts, and a shot or a
//                      recording says in Chinese why it cannot be made and leaves no file;
//   PixelLayout.*      the layouts and their conversion without a server, run once.
#include <QImage>
#include <QMessageBox>

#include "platform/application.h"
#include "platform/gdi.h"
#include "platform/screen_grab.h"
#include "platform/x11/screen_pixels.h"
#include "platform/x11/xcb.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/media_probe.h"
#include "tests/support/program_driver.h"

namespace {

// The depth the session was started at, which every test here checks the server against, so that
// a run on the wrong server fails rather than passing on what it was not meant to test.
int SessionDepth() {
    return qEnvironmentVariableIntValue("TOVRIX_TEST_DEPTH");
}

// A channel value of `bits` bits on the 0..255 scale, rounded: what the shots must show.
uint32_t Scaled(uint32_t value, int bits) {
    const uint32_t max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

int MaskBits(uint32_t mask) {
    return __builtin_popcount(mask);
}

// The colour a window of colour rgb shows on this screen and so in every shot of it: each channel
// rounded to the bits the screen has, then scaled back to 0..255. At depth 30 that is rgb itself.
uint32_t Shown(uint32_t rgb) {
    return RgbForPixel(PixelForRgb(rgb));
}

struct Block {
    int x, y, w, h;
    uint32_t rgb;
};

// Pure colours, black and white, and mid colours that show a channel taken from the wrong place
// or scaled by truncation instead of rounding (0x336699 is 0x31659C at 5-6-5: red 51 is 6 of 31,
// which is 49.35, so 49; shifting 6 up by three would give 48).
constexpr Block kBlocks[] = {
    {60, 60, 160, 120, 0xFF0000},  {260, 60, 160, 120, 0x00FF00},  {460, 60, 160, 120, 0x0000FF},
    {660, 60, 160, 120, 0xFFFFFF}, {860, 60, 160, 120, 0x000000},  {1060, 60, 160, 120, 0x336699},
    {60, 240, 160, 120, 0xC08040}, {260, 240, 160, 120, 0x808080}, {460, 240, 160, 120, 0x0A141E},
};
constexpr uint32_t kBackground = 0x204060;
// A block of raw channel values 3, 7 and 11 in whatever bits the screen has: rounding makes them
// larger on the 0..255 scale than truncation would (at depth 30: 1, 2, 3 against 0, 1, 2).
constexpr QRect kRawBlock(660, 240, 160, 120);
constexpr uint32_t kRaw[3] = {3, 7, 11};

uint32_t RawPixel(const RootPixelFormat& f) {
    return kRaw[0] << __builtin_ctz(f.red) | kRaw[1] << __builtin_ctz(f.green) |
           kRaw[2] << __builtin_ctz(f.blue);
}

uint32_t RawShown(const RootPixelFormat& f) {
    return Scaled(kRaw[0], MaskBits(f.red)) << 16 | Scaled(kRaw[1], MaskBits(f.green)) << 8 |
           Scaled(kRaw[2], MaskBits(f.blue));
}

// Where nothing but the test's own window shows while the program runs: above the panel and the
// notices, clear of the main window, which is hidden before the window maps.
constexpr QRect kQuiet(0, 0, 1920, 560);

// A full-screen override-redirect window of the blocks above, over everything mapped before it.
class ColourScreen {
  public:
    ColourScreen() : window_(0, 0, 1920, 1080, kBackground, "colour-screen", true) {
        for (const Block& b : kBlocks) window_.AddChild(b.x, b.y, b.w, b.h, b.rgb);
        // The raw block: a child whose pixel value is given as it is, not made from a colour.
        xcb_connection_t* c = XConnection();
        const xcb_window_t raw = xcb_generate_id(c);
        const uint32_t values[] = {RawPixel(RootPixels())};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, raw, window_.Id(), kRawBlock.x(), kRawBlock.y(),
                          kRawBlock.width(), kRawBlock.height(), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(c, raw);
        window_.Show();
    }

  private:
    TestWindow window_;
};

// How many pixels of rect in image are not `rgb`, with the first one that is not.
struct Mismatches {
    int count = 0;
    QPoint first;
    uint32_t seen = 0;
};
Mismatches CountOff(const QImage& image, const QRect& rect, uint32_t rgb) {
    Mismatches m;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) != rgb && m.count++ == 0) {
                m.first = QPoint(x, y);
                m.seen = image.pixel(x, y) & 0xFFFFFFu;
            }
    return m;
}

std::string Hex(uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

// Every block, the raw one and the background of `picture` are exactly what the screen shows.
void ExpectBlocksExact(const QImage& picture, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(picture.size(), QSize(1920, 1080));
    const RootPixelFormat f = RootPixels();
    struct Expected {
        QRect rect;
        uint32_t rgb;
    };
    std::vector<Expected> expected;
    for (const Block& b : kBlocks) expected.push_back({QRect(b.x, b.y, b.w, b.h), Shown(b.rgb)});
    expected.push_back({kRawBlock, RawShown(f)});
    expected.push_back({QRect(0, 400, 1920, 100), Shown(kBackground)});
    for (const Expected& e : expected) {
        const Mismatches m = CountOff(picture, e.rect, e.rgb);
        EXPECT_EQ(m.count, 0) << "in the block at " << e.rect.x() << "," << e.rect.y()
                              << " meant to be " << Hex(e.rgb) << ": " << Hex(m.seen) << " at "
                              << m.first.x() << "," << m.first.y();
    }
}

// The block centres of a JPEG copy, which is lossy: near the colours the screen shows.
void ExpectBlocksNear(const QImage& picture, int tolerance) {
    ASSERT_EQ(picture.size(), QSize(1920, 1080));
    for (const Block& b : kBlocks) {
        const uint32_t seen = Rgb(picture, b.x + b.w / 2, b.y + b.h / 2);
        EXPECT_TRUE(ColourNear(seen, Shown(b.rgb), tolerance))
            << "block " << Hex(b.rgb) << " shows " << Hex(Shown(b.rgb)) << ", the JPEG "
            << Hex(seen);
    }
    const uint32_t raw = Rgb(picture, kRawBlock.center().x(), kRawBlock.center().y());
    EXPECT_TRUE(ColourNear(raw, RawShown(RootPixels()), tolerance)) << Hex(raw);
}

// The server is the one the session asked for, and of the layout this part of the tests is for.
void ExpectTrueColorSession() {
    const RootPixelFormat f = RootPixels();
    ASSERT_EQ(f.depth, SessionDepth()) << "run under scripts/xsession --depth N";
    ASSERT_EQ(f.visualClass, XCB_VISUAL_CLASS_TRUE_COLOR);
    switch (f.depth) {
        case 15:
            ASSERT_EQ(f.bitsPerPixel, 16);
            ASSERT_EQ(f.red, 0x7C00u);
            ASSERT_EQ(f.green, 0x3E0u);
            ASSERT_EQ(f.blue, 0x1Fu);
            EXPECT_EQ(Shown(0x336699), 0x31639Cu);
            break;
        case 16:
            ASSERT_EQ(f.bitsPerPixel, 16);
            ASSERT_EQ(f.red, 0xF800u);
            ASSERT_EQ(f.green, 0x7E0u);
            ASSERT_EQ(f.blue, 0x1Fu);
            EXPECT_EQ(Shown(0x336699), 0x31659Cu);
            break;
        case 30:
            ASSERT_EQ(f.bitsPerPixel, 32);
            ASSERT_EQ(f.red, 0x3FF00000u);
            ASSERT_EQ(f.green, 0xFFC00u);
            ASSERT_EQ(f.blue, 0x3FFu);
            // Ten bits keep every 8-bit colour.
            for (const Block& b : kBlocks) EXPECT_EQ(Shown(b.rgb), b.rgb);
            EXPECT_EQ(RawShown(f), 0x010203u);
            break;
        default:
            FAIL() << "no expectations for depth " << f.depth;
    }
    // Full channels stay full: white is white.
    EXPECT_EQ(Shown(0xFFFFFF), 0xFFFFFFu);
}

std::string OnlyFile(const Program& program, const char* suffix) {
    const std::vector<std::string> files = program.Files(suffix);
    return files.size() == 1 ? program.dir.Path() + "/" + files[0] : std::string();
}

QString Unreadable8() {
    return QString::fromUtf8("无法读取屏幕：不支持的屏幕像素格式（深度 8，每像素 8 位）");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Depths 15, 16 and 30.

TEST(ScreenDepth, TheProgramsShotAndRecordingShowTheColoursTheScreenShows) {
    ExpectTrueColorSession();
    if (HasFatalFailure()) return;
    Program program("[TOV]\nRecStep=100\nBitCount=24\n");
    // The hot keys are grabbed as the window is made, before it is shown: once it is mapped, they
    // are the program's.
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000))
        << "the main window never mapped";
    Xdo({"windowactivate", "--sync", program.ShownMainWindow()});
    Xdo({"key", "alt+F4"});
    ASSERT_TRUE(WaitUntil([&] { return program.MainWindow().isEmpty(); }, 5000));
    ColourScreen colours;
    const QImage screen = ScreenImage();
    ExpectBlocksExact(screen, "the screen itself, read without the program");

    // A desktop shot: the BMP exactly, the JPEG copy near.
    Xdo({"key", "ctrl+F11"});
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }, 10000))
        << "no shot was saved";
    const std::string bmp = OnlyFile(program, ".bmp");
    ASSERT_FALSE(bmp.empty());
    const QImage shot(QString::fromStdString(bmp), "BMP");
    ExpectBlocksExact(shot, "the BMP");
    // Pixel for pixel what the screen holds where nothing else changes meanwhile.
    const Mismatches whole = [&] {
        Mismatches m;
        for (int y = kQuiet.top(); y <= kQuiet.bottom(); ++y)
            for (int x = kQuiet.left(); x <= kQuiet.right(); ++x)
                if (Rgb(shot, x, y) != Rgb(screen, x, y) && m.count++ == 0) {
                    m.first = QPoint(x, y);
                    m.seen = Rgb(shot, x, y);
                }
        return m;
    }();
    EXPECT_EQ(whole.count, 0) << "first at " << whole.first.x() << "," << whole.first.y() << ": "
                              << Hex(whole.seen) << " for "
                              << Hex(Rgb(screen, whole.first.x(), whole.first.y()));
    ExpectBlocksNear(QImage(QString::fromStdString(bmp + ".jpg"), "JPG"), 6);

    // A recording of the desktop, the last capture's target, at 24 bits: every frame exact.
    Xdo({"key", "ctrl+F8"});
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".avi").size() == 1; }, 10000))
        << "the recording never started";
    SyncX(700);  // the recording's length: a few frames at 100 ms, not a wait for anything
    Xdo({"key", "ctrl+F7"});
    const std::string avi = program.FinishedRecording();
    ASSERT_FALSE(avi.empty()) << "the recording never finished";
    EXPECT_EQ(QString::fromStdString(ProbeText(avi, "stream=width,height").value_or("")).trimmed(),
              "width=1920\nheight=1080");
    const std::string errors = DecodeErrors(avi);
    EXPECT_TRUE(errors.empty()) << errors;
    const std::vector<uint8_t> frames =
        DecodeFrames(avi, "bgra", "", "-frames:v 4").value_or(std::vector<uint8_t>());
    const size_t frameBytes = size_t{1920} * 1080 * 4;
    ASSERT_GE(frames.size(), frameBytes) << "no frame decoded";
    for (size_t at = 0; at + frameBytes <= frames.size(); at += frameBytes) {
        const QImage frame(frames.data() + at, 1920, 1080, QImage::Format_RGB32);
        ExpectBlocksExact(frame, ("AVI frame " + std::to_string(at / frameBytes)).c_str());
    }
}

// Grabs in the program's process, as the captures and the recording make them: rectangles of odd
// widths (16-bit rows are padded), at offsets into the bitmap, across the screen's edges, and
// into a recording's shared bitmap at a row offset, where 32-bit pixels are converted in place.
TEST(ScreenDepth, GrabsOfAnyRectangleAreTheScreenConverted) {
    ExpectTrueColorSession();
    if (HasFatalFailure()) return;
    ColourScreen colours;
    const QImage screen = ScreenImage();
    ASSERT_EQ(screen.size(), QSize(1920, 1080));
    // What a grab should give at (x, y) of the screen: black beyond its edges.
    auto expected = [&](int x, int y) -> uint32_t {
        return x < 0 || y < 0 || x >= 1920 || y >= 1080 ? 0 : Rgb(screen, x, y);
    };

    struct Grab {
        QRect source;
        QPoint to;
    };
    const Grab grabs[] = {
        {QRect(0, 0, 1920, 1080), QPoint(0, 0)},   {QRect(57, 51, 37, 21), QPoint(5, 3)},
        {QRect(215, 175, 1, 1), QPoint(0, 0)},     {QRect(1003, 301, 333, 77), QPoint(0, 0)},
        {QRect(1890, 1061, 51, 33), QPoint(2, 2)}, {QRect(-10, -7, 233, 190), QPoint(1, 0)},
    };
    constexpr uint32_t kUntouched = 0xFF123456;
    for (const Grab& g : grabs) {
        SCOPED_TRACE(testing::Message() << g.source.x() << "," << g.source.y() << " "
                                        << g.source.width() << "x" << g.source.height());
        QImage dest(g.source.width() + 2 * g.to.x() + 1, g.source.height() + 2 * g.to.y() + 1,
                    QImage::Format_RGB32);
        dest.fill(kUntouched);
        GrabScreen(dest, g.to.x(), g.to.y(), g.source.x(), g.source.y(), g.source.width(),
                   g.source.height());
        int off = 0;
        for (int y = 0; y < dest.height(); ++y)
            for (int x = 0; x < dest.width(); ++x) {
                const QPoint s = QPoint(x, y) - g.to + g.source.topLeft();
                const bool inside = QRect(g.to, g.source.size()).contains(x, y);
                const uint32_t want = inside ? expected(s.x(), s.y()) : kUntouched & 0xFFFFFF;
                if (Rgb(dest, x, y) != want && off++ == 0)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << Hex(Rgb(dest, x, y))
                                  << " instead of " << Hex(want);
            }
        EXPECT_EQ(off, 0);
    }

    // A recording's bitmap lies in a segment of its own: whole rows go into it in place.
    ScopedDC screenDc = GetDC(0);
    ScopedDC memory = CreateCompatibleDC(screenDc.get());
    ScopedBitmap bitmap = CreateCompatibleBitmap(screenDc.get(), 1920, 300);
    ASSERT_TRUE(bitmap->shm) << "the server offers no shared memory";
    HBITMAP old = SelectObject(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 100, 1920, 150, screenDc.get(), 0, 40, SRCCOPY);
    SelectObject(memory.get(), old);
    int off = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 1920; ++x) {
            const uint32_t want = y >= 100 && y < 250 ? expected(x, y - 100 + 40) : 0;
            if (Rgb(bitmap->image, x, y) != want && off++ == 0)
                ADD_FAILURE() << "bitmap at " << x << "," << y << ": "
                              << Hex(Rgb(bitmap->image, x, y)) << " instead of " << Hex(want);
        }
    EXPECT_EQ(off, 0);
}

// ---------------------------------------------------------------------------------------------
// Depth 8: a colour map, which the program cannot read.

TEST(UnreadableScreen, TheProgramStartsAndSaysInChineseWhyItTakesNoShotNorRecording) {
    ASSERT_EQ(RootPixels().depth, SessionDepth()) << "run under scripts/xsession --depth 8";
    ASSERT_EQ(RootPixels().depth, 8);
    ASSERT_EQ(RootPixels().visualClass, XCB_VISUAL_CLASS_PSEUDO_COLOR);
    Program program("[TOV]\nRecStep=100\nBitCount=24\n");
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000))
        << "the main window never mapped";
    ASSERT_TRUE(WaitUntil([&] { return !program.TrayIcon().isEmpty(); }, 5000))
        << "the tray icon never mapped";

    // Ctrl+F11: one error box, the program's. Qt cannot paint on a PseudoColor screen (every
    // paint of its widgets ends in "QPainter::begin: Paint device returned engine == 0"): the
    // box maps with its frame and title, but its inside stays black, so its text is read in the
    // program's process in the test below.
    Xdo({"key", "ctrl+F11"});
    QString box;
    ASSERT_TRUE(WaitUntil([&] { return !(box = program.ShownDialog()).isEmpty(); }, 10000))
        << "no message box showed";
    EXPECT_EQ(Xdo({"getwindowname", box}), QString::fromUtf8("Tovrix屏幕捕捉软件"));
    Xdo({"windowactivate", "--sync", box});
    Xdo({"key", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return program.ShownDialog().isEmpty(); }, 5000))
        << "the message box stayed";
    EXPECT_TRUE(program.Files(".bmp").empty());
    EXPECT_TRUE(program.Files(".jpg").empty());

    // Ctrl+F8 records the last target, the desktop: it cannot start, says so in its notice (read
    // in the test below) and leaves no file. That no file comes is an absence, which no event
    // marks: it is given a while in which a recording would have made one.
    Xdo({"key", "ctrl+F8"});
    SyncX(1000);
    EXPECT_TRUE(program.Files(".avi").empty());
    EXPECT_TRUE(program.ShownDialog().isEmpty());
    Xdo({"key", "ctrl+F7"});
    SyncX(300);  // as above: the stop of no recording must not make a file either
    EXPECT_TRUE(program.Files(".avi").empty());
    // Only the program and its help are in its folder.
    for (const std::string& name : program.dir.Files())
        EXPECT_TRUE(name == "tovrix" || name == "tovrix.ini" || name == "Tovrix.chm" ||
                    name == "help")
            << name;
    EXPECT_TRUE(program.Running());
}

// The same in the program's process, where the notice's text can be read.
class UnreadableScreenInProcess : public CaptureTest {};

TEST_F(UnreadableScreenInProcess, TheBoxAndTheNoticeGiveTheReasonAndNoFileIsLeft) {
    ASSERT_EQ(RootPixels().depth, SessionDepth()) << "run under scripts/xsession --depth 8";
    ASSERT_EQ(RootPixels().depth, 8);

    QImage image(10, 10, QImage::Format_RGB32);
    try {
        GrabScreen(image, 0, 0, 0, 0, 10, 10);
        ADD_FAILURE() << "a depth-8 screen was read";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), Unreadable8());
    }

    const SeenDialog seen =
        RunAndDismissDialog([&] { RunGuarded([&] { form->MnuStartClick(nullptr); }); });
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, Unreadable8());
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_TRUE(dir.Files().empty());

    // The window shot, the same.
    TestWindow other(300, 200, 400, 300, 0xFF, "other-program");
    other.Show();
    const SeenDialog window =
        RunAndDismissDialog([&] { RunGuarded([&] { form->MnuWinSnapClick(nullptr); }); });
    EXPECT_EQ(window.text, Unreadable8());
    EXPECT_TRUE(dir.Files().empty());

    // The recording cannot start: its notice says why, and the file it had begun is gone.
    form->CaptureMode = 0;
    form->TargetWnd = GetDesktopWindow();
    const SeenDialog recording = RunAndDismissDialog([&] { form->MNuRecodeClick(nullptr); });
    EXPECT_FALSE(recording.shown);
    EXPECT_EQ(form->TrayIcon->BalloonHint(), QString::fromUtf8("录像失败：") + Unreadable8());
    EXPECT_FALSE(form->TimerRec->Enabled());
    EXPECT_TRUE(dir.Files().empty());
}

// ---------------------------------------------------------------------------------------------
// The layouts themselves, with no server.

namespace {

ScreenFormat TrueColor(int depth, int bpp, uint32_t r, uint32_t g, uint32_t b) {
    ScreenFormat f;
    f.visualClass = XCB_VISUAL_CLASS_TRUE_COLOR;
    f.depth = static_cast<uint8_t>(depth);
    f.bitsPerPixel = static_cast<uint8_t>(bpp);
    f.redMask = r;
    f.greenMask = g;
    f.blueMask = b;
    return f;
}

uint32_t Convert32(const PixelLayout& layout, uint32_t pixel) {
    uint32_t out = 0;
    layout.ConvertRow(reinterpret_cast<const unsigned char*>(&pixel),
                      reinterpret_cast<unsigned char*>(&out), 1);
    return out;
}

uint32_t Convert16(const PixelLayout& layout, uint16_t pixel) {
    uint32_t out = 0;
    layout.ConvertRow(reinterpret_cast<const unsigned char*>(&pixel),
                      reinterpret_cast<unsigned char*>(&out), 1);
    return out;
}

}  // namespace

TEST(PixelLayout, Depth24IsTheBitmapsOwnAndIsCopiedAsItIs) {
    const PixelLayout layout(TrueColor(24, 32, 0xFF0000, 0xFF00, 0xFF));
    EXPECT_EQ(layout.GetKind(), PixelLayout::Kind::kBgrx32);
    EXPECT_TRUE(layout.Problem().isEmpty());
    EXPECT_EQ(layout.RowBytes(3), 12u);
    // The fourth byte stays as the server sends it.
    EXPECT_EQ(Convert32(layout, 0xAB336699u), 0xAB336699u);
    // So is an ARGB root of depth 32.
    EXPECT_EQ(PixelLayout(TrueColor(32, 32, 0xFF0000, 0xFF00, 0xFF)).GetKind(),
              PixelLayout::Kind::kBgrx32);
}

TEST(PixelLayout, Depth30RoundsEachTenBitChannelToEightBits) {
    const PixelLayout layout(TrueColor(30, 32, 0x3FF00000, 0xFFC00, 0x3FF));
    ASSERT_EQ(layout.GetKind(), PixelLayout::Kind::kOther32);
    EXPECT_EQ(layout.RowBytes(3), 12u);
    for (uint32_t v = 0; v < 1024; ++v) {
        const uint32_t want = (v * 255 + 511) / 1023;
        ASSERT_EQ(Convert32(layout, v << 20), 0xFF000000u | want << 16) << v;
        ASSERT_EQ(Convert32(layout, v << 10), 0xFF000000u | want << 8) << v;
        ASSERT_EQ(Convert32(layout, v | 0xC0000000u), 0xFF000000u | want) << v;
    }
    EXPECT_EQ(Convert32(layout, 0x3FFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(Convert32(layout, 3u << 20 | 7u << 10 | 11u), 0xFF010203u);
    // In place, a whole row.
    uint32_t row[5] = {0, 0x3FFFFFFF, 0x3FF00000, 0xFFC00, 0x3FF};
    layout.ConvertRow(reinterpret_cast<unsigned char*>(row), reinterpret_cast<unsigned char*>(row),
                      5);
    const uint32_t want[5] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row[i], want[i]) << i;
    // Another order of the channels: blue at the top.
    const PixelLayout bgr(TrueColor(30, 32, 0x3FF, 0xFFC00, 0x3FF00000));
    EXPECT_EQ(Convert32(bgr, 0x3FF), 0xFFFF0000u);
}

TEST(PixelLayout, SixteenBitsScaleEveryChannelToTheFullRange) {
    const PixelLayout rgb565(TrueColor(16, 16, 0xF800, 0x7E0, 0x1F));
    const PixelLayout rgb555(TrueColor(15, 16, 0x7C00, 0x3E0, 0x1F));
    ASSERT_EQ(rgb565.GetKind(), PixelLayout::Kind::kPacked16);
    ASSERT_EQ(rgb555.GetKind(), PixelLayout::Kind::kPacked16);
    for (uint32_t p = 0; p < 0x10000; ++p) {
        const uint32_t want565 = 0xFF000000u | Scaled(p >> 11, 5) << 16 |
                                 Scaled((p >> 5) & 63, 6) << 8 | Scaled(p & 31, 5);
        ASSERT_EQ(Convert16(rgb565, static_cast<uint16_t>(p)), want565) << p;
        const uint32_t want555 = 0xFF000000u | Scaled((p >> 10) & 31, 5) << 16 |
                                 Scaled((p >> 5) & 31, 5) << 8 | Scaled(p & 31, 5);
        ASSERT_EQ(Convert16(rgb555, static_cast<uint16_t>(p)), want555) << p;
    }
    EXPECT_EQ(Convert16(rgb565, 0xFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(Convert16(rgb555, 0x7FFF), 0xFFFFFFFFu);
    EXPECT_EQ(Convert16(rgb565, 0xF800), 0xFFFF0000u);
    // 6, 25 and 19 of 0x336699 at 5-6-5.
    EXPECT_EQ(Convert16(rgb565, 6 << 11 | 25 << 5 | 19), 0xFF31659Cu);
    // Rows are padded to the server's scan-line unit: 32 bits, or 16.
    EXPECT_EQ(rgb565.RowBytes(1), 4u);
    EXPECT_EQ(rgb565.RowBytes(3), 8u);
    EXPECT_EQ(rgb565.RowBytes(4), 8u);
    ScreenFormat pad16 = TrueColor(16, 16, 0xF800, 0x7E0, 0x1F);
    pad16.scanlinePad = 16;
    EXPECT_EQ(PixelLayout(pad16).RowBytes(3), 6u);
    // A row of several.
    const uint16_t row[3] = {0xFFFF, 0x0000, 0x07E0};
    uint32_t out[3] = {};
    rgb565.ConvertRow(reinterpret_cast<const unsigned char*>(row),
                      reinterpret_cast<unsigned char*>(out), 3);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFF000000u);
    EXPECT_EQ(out[2], 0xFF00FF00u);
}

TEST(PixelLayout, WhatCannotBeReadIsNamedInChinese) {
    const QString prefix = QString::fromUtf8("无法读取屏幕：不支持的屏幕像素格式（");
    ScreenFormat pseudo;
    pseudo.visualClass = XCB_VISUAL_CLASS_PSEUDO_COLOR;
    pseudo.depth = 8;
    pseudo.bitsPerPixel = 8;
    PixelLayout layout(pseudo);
    EXPECT_FALSE(layout.Supported());
    EXPECT_EQ(layout.Problem(), Unreadable8());

    // 24 bits a pixel, packed.
    EXPECT_EQ(PixelLayout(TrueColor(24, 24, 0xFF0000, 0xFF00, 0xFF)).Problem(),
              prefix + QString::fromUtf8("深度 24，每像素 24 位）"));
    // The other byte order than this machine's.
    ScreenFormat msb = TrueColor(24, 32, 0xFF0000, 0xFF00, 0xFF);
    msb.msbFirst = true;
    EXPECT_EQ(PixelLayout(msb).Problem(),
              prefix + QString::fromUtf8("深度 24，每像素 32 位，高位字节在前）"));
    ScreenFormat msb16 = TrueColor(16, 16, 0xF800, 0x7E0, 0x1F);
    msb16.msbFirst = true;
    EXPECT_FALSE(PixelLayout(msb16).Supported());
    // Colour maps at a readable size, and classes X does not have.
    ScreenFormat direct = TrueColor(24, 32, 0xFF0000, 0xFF00, 0xFF);
    direct.visualClass = XCB_VISUAL_CLASS_DIRECT_COLOR;
    EXPECT_EQ(PixelLayout(direct).Problem(),
              prefix + QString::fromUtf8("深度 24，每像素 32 位，颜色类型 DirectColor）"));
    ScreenFormat grey = TrueColor(16, 16, 0, 0, 0);
    grey.visualClass = XCB_VISUAL_CLASS_STATIC_GRAY;
    EXPECT_FALSE(PixelLayout(grey).Supported());
    ScreenFormat unknown = TrueColor(24, 32, 0xFF0000, 0xFF00, 0xFF);
    unknown.visualClass = 9;
    EXPECT_EQ(PixelLayout(unknown).Problem(),
              prefix + QString::fromUtf8("深度 24，每像素 32 位，未知的颜色类型 9）"));
    // Masks that are not three runs of bits apart from each other and inside the pixel.
    EXPECT_FALSE(PixelLayout(TrueColor(24, 32, 0xFF00FF, 0xFF00, 0)).Supported());
    EXPECT_FALSE(PixelLayout(TrueColor(24, 32, 0xFF0000, 0xFFFF00, 0xFF)).Supported());
    EXPECT_FALSE(PixelLayout(TrueColor(24, 32, 0xFF0000, 0xFF00, 0)).Supported());
    EXPECT_FALSE(PixelLayout(TrueColor(16, 16, 0x1F0000, 0x7E0, 0x1F)).Supported());
    EXPECT_EQ(
        PixelLayout(TrueColor(24, 32, 0xF0F000, 0xF00, 0xFF)).Problem(),
        prefix + QString::fromUtf8("深度 24，每像素 32 位，颜色掩码 0xf0f000、0xf00、0xff）"));
    // A channel wider than 16 bits.
    EXPECT_FALSE(PixelLayout(TrueColor(32, 32, 0xFFFFF000, 0xE00, 0x1FF)).Supported());
}
