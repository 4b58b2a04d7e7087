// Desktop and window shots against real windows, checked with real readers of the files.
#include <QFileInfo>
#include <QImageReader>
#include <filesystem>
#include <fstream>

#include "platform/application.h"
#include "platform/imageio/bmp_file.h"
#include "platform/x11/xcb.h"
#include "tests/capture/capture_fixture.h"

namespace {

std::vector<unsigned char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool HasMarker(const std::vector<unsigned char>& jpeg, unsigned char marker) {
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return true;
    return false;
}

bool HaveImageMagick() {
    return QFileInfo::exists("/usr/bin/identify");
}

// The rows above the panel and the notice balloons over it on every screen size the tests visit
// (the smallest is 720 rows high): there nothing changes unless a test changes it.
constexpr int kAboveThePanel = 560;

}  // namespace

TEST_F(CaptureTest, DesktopShotIsTheScreenPixelForPixelWithABaselineJpegCopy) {
    KnownScreen known;
    QImage screen = ScreenImage();
    form->MnuStartClick(nullptr);

    std::vector<std::string> bmps = Bmps();
    ASSERT_EQ(bmps.size(), 1u);
    ASSERT_EQ(dir.Files().size(), 2u);
    std::string bmp = PathOf(bmps[0]), jpg = bmp + ".jpg";
    EXPECT_TRUE(
        QRegularExpression("^\\d{15,17}\\.bmp$").match(QString::fromStdString(bmps[0])).hasMatch());
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(jpg)));

    // Our reader and Qt's both see the screen exactly.
    for (QImage image : {LoadBmpFile(bmp), QImage(QString::fromStdString(bmp), "BMP")}) {
        ASSERT_EQ(image.size(), QSize(1920, 1080));
        int mismatches = 0;
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x) mismatches += Rgb(image, x, y) != Rgb(screen, x, y);
        EXPECT_EQ(mismatches, 0);
    }
    for (const auto& b : KnownScreen::kBlocks)
        EXPECT_EQ(Rgb(LoadBmpFile(bmp), b.x + b.w / 2, b.y + b.h / 2), b.rgb);

    // The copy: baseline, colour, quality 90, same size, close in colour.
    std::vector<unsigned char> jpeg = Bytes(jpg);
    EXPECT_TRUE(HasMarker(jpeg, 0xC0));
    EXPECT_FALSE(HasMarker(jpeg, 0xC2));
    QImageReader reader(QString::fromStdString(jpg));
    QImage decoded = reader.read();
    ASSERT_EQ(decoded.size(), QSize(1920, 1080));
    EXPECT_FALSE(decoded.isGrayscale());
    for (const auto& b : KnownScreen::kBlocks)
        EXPECT_TRUE(ColourNear(Rgb(decoded, b.x + b.w / 2, b.y + b.h / 2), b.rgb, 6));
    // Every pixel, not the blocks' alone: the copy is the BMP's picture, its rows in the same
    // order, off by no more than the compression's error on average.
    const QImage saved = LoadBmpFile(bmp);
    double error = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x)
            for (int shift : {0, 8, 16})
                error += std::abs(int(Rgb(decoded, x, y) >> shift & 0xFF) -
                                  int(Rgb(saved, x, y) >> shift & 0xFF));
    EXPECT_LT(error / (1920 * 1080 * 3), 1.0);
    if (HaveImageMagick()) {
        ProgramResult identify = RunProgram(
            "identify", {"-format", "%Q %[colorspace] %w %h %m", QString::fromStdString(jpg)});
        ASSERT_EQ(identify.code, 0);
        EXPECT_EQ(identify.output.trimmed().toStdString(), "90 sRGB 1920 1080 JPEG");
        identify = RunProgram("identify", {"-format", "%w %h %m", QString::fromStdString(bmp)});
        ASSERT_EQ(identify.code, 0);
        const QString out = identify.output;
        EXPECT_TRUE(out.startsWith("1920 1080 BMP")) << out.toStdString();  // BMP or BMP3
    }

    // The capture is the current target; the notice says so.
    EXPECT_EQ(form->CaptureMode, 0);
    EXPECT_EQ(form->TargetWnd, GetDesktopWindow());
    ASSERT_TRUE(form->TargetDC);
    EXPECT_EQ(WindowFromDC(form->TargetDC.get()), GetDesktopWindow());
    EXPECT_EQ(form->TrayIcon->BalloonHint(), QString::fromUtf8("桌面捕捉了1张截图！"));
    EXPECT_EQ(form->TrayIcon->BalloonTimeout, 10000);
}

TEST_F(CaptureTest, WindowShotIsTheFrameRectangleWithWhateverCoversIt) {
    KnownScreen known;  // a quiet background
    TestWindow window(400, 300, 500, 320, 0x808000, "window-shot");
    window.AddChild(0, 0, 250, 160, 0xFF00FF);
    window.Show();
    ASSERT_EQ(GetForegroundWindow(), window.Id());
    // Something on top of part of the window.
    TestWindow cover(700, 250, 150, 150, 0x00FFFF, "cover", true);
    cover.Show();
    QImage screen = ScreenImage();
    TRect frame = GetWindowRect(window.Id());

    form->MnuWinSnapClick(nullptr);
    std::vector<std::string> bmps = Bmps();
    ASSERT_EQ(bmps.size(), 1u);
    QImage shot = LoadBmpFile(PathOf(bmps[0]));
    ASSERT_EQ(shot.size(), QSize(frame.Width(), frame.Height()));
    EXPECT_GT(frame.Height(), 320);  // the title bar is part of the shot
    EXPECT_EQ(shot, screen.copy(frame.Left, frame.Top, frame.Width(), frame.Height()));
    EXPECT_EQ(Rgb(shot, 700 - frame.Left + 10, 300 - frame.Top + 10), 0x00FFFFu);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(PathOf(bmps[0]) + ".jpg")));

    EXPECT_EQ(form->CaptureMode, 1);
    EXPECT_EQ(form->TargetWnd, window.Id());
    EXPECT_EQ(WindowFromDC(form->TargetDC.get()), window.Id());
    EXPECT_EQ(form->TrayIcon->BalloonHint(), QString::fromUtf8("捕捉了1张窗口截图！"));
}

TEST_F(CaptureTest, NoForegroundWindowShowsTheBoxAndChangesNothing) {
    KnownScreen known;
    form->MnuStartClick(nullptr);
    ASSERT_EQ(dir.Files().size(), 2u);
    QString notice = form->TrayIcon->BalloonHint();
    xcb_window_t none = 0;
    xcb_change_property(XConnection(), XCB_PROP_MODE_REPLACE, XRoot(), XAtom("_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &none);
    SyncX();

    SeenDialog box = RunAndDismissDialog([&] { form->MnuWinSnapClick(nullptr); });
    EXPECT_TRUE(box.shown);
    EXPECT_EQ(box.title, QString::fromUtf8("系统提示"));
    EXPECT_EQ(box.text, QString::fromUtf8("找不到需要拍照的窗口！"));
    EXPECT_EQ(box.icon, 0);
    EXPECT_EQ(dir.Files().size(), 2u);
    EXPECT_EQ(form->CaptureMode, 0);
    EXPECT_EQ(form->TargetWnd, GetDesktopWindow());
    EXPECT_EQ(form->TrayIcon->BalloonHint(), notice);
}

TEST_F(CaptureTest, AFileThatCannotBeWrittenStopsTheShotWithAnErrorNamingIt) {
    KnownScreen known;
    TmpfsMount readOnly("ro,size=1m");
    TmpfsMount tiny("size=64k");
    // Room for the 8 MB BMP (2026 pages of 4 KiB) and nothing more.
    TmpfsMount bmpOnly("size=8104k");
    struct Case {
        const char* what;
        std::string folder;
        const char* failingExtension;
        bool bmpStays;
    };
    std::vector<Case> cases = {{"missing folder", dir.Path() + "/no/such/folder", ".bmp", false},
                               {"read-only folder", readOnly.Path(), ".bmp", false},
                               {"full disk", tiny.Path(), ".bmp", false},
                               {"full after the BMP", bmpOnly.Path(), ".bmp.jpg", true}};
    for (const Case& c : cases) {
        if (c.folder.empty()) {
            ADD_FAILURE() << c.what << ": could not mount a tmpfs here (needs root)";
            continue;
        }
        form = std::make_unique<TFrmMain>();
        form->AutoPathName = c.folder;
        form->bDelay = true;
        form->DelaySec = 1;
        SeenDialog box =
            RunAndDismissDialog([&] { RunGuarded([&] { form->MnuStartClick(nullptr); }); });
        ASSERT_TRUE(box.shown) << c.what;
        EXPECT_EQ(box.title, Application->Title) << c.what;
        EXPECT_EQ(box.icon, 3) << c.what;  // QMessageBox::Critical
        EXPECT_TRUE(box.text.contains(QString::fromStdString(c.folder) + "/"))
            << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(c.failingExtension + QStringLiteral("”")))
            << box.text.toStdString();
        // The later steps did not run; what the capture set before saving stays.
        EXPECT_TRUE(form->TrayIcon->BalloonHint().isEmpty()) << c.what;
        EXPECT_FALSE(form->TimerCap->Enabled()) << c.what;
        EXPECT_EQ(form->CaptureMode, 0);
        EXPECT_EQ(form->TargetWnd, GetDesktopWindow());
        std::vector<std::string> left;
        if (QFileInfo(QString::fromStdString(c.folder)).isDir()) {
            for (const auto& entry : std::filesystem::directory_iterator(c.folder))
                left.push_back(entry.path().filename().string());
        }
        // A BMP already written stays, whole; a partial file never does.
        ASSERT_EQ(left.size(), c.bmpStays ? 1u : 0u) << c.what;
        if (c.bmpStays) {
            EXPECT_EQ(LoadBmpFile(c.folder + "/" + left[0]).size(), QSize(1920, 1080));
        }
    }
}

TEST_F(CaptureTest, DelayedCaptureStartsTheTimerAfterTheShot) {
    KnownScreen known;
    form->MnuStartClick(nullptr);
    EXPECT_FALSE(form->TimerCap->Enabled());
    EXPECT_EQ(form->TimerCap->Interval(), 20);

    form->bDelay = true;
    form->DelaySec = 3;
    ShotCount = 7;
    form->MnuStartClick(nullptr);
    EXPECT_TRUE(form->TimerCap->Enabled());
    EXPECT_EQ(form->TimerCap->Interval(), 3000);
    EXPECT_EQ(ShotCount, 0);
}

// The screen changes size while the program runs (a monitor taken away and brought back, a
// resolution change; on the dummy server also past the size it started with): each desktop shot is
// the screen as it is at that moment, what lies past the start size included.
TEST_F(CaptureTest, DesktopShotsFollowTheScreenAsItShrinksAndGrows) {
    KnownScreen known;
    // Windows beyond the start size, seen only once the screen reaches them.
    const KnownScreen::Block beyondRight{2000, 150, 300, 200, 0xFF8000},
        beyondBelow{200, 1150, 400, 200, 0x00FFFF};
    TestWindow right(beyondRight.x, beyondRight.y, beyondRight.w, beyondRight.h, beyondRight.rgb,
                     "beyond-right", true);
    TestWindow below(beyondBelow.x, beyondBelow.y, beyondBelow.w, beyondBelow.h, beyondBelow.rgb,
                     "beyond-below", true);
    right.Show();
    below.Show();
    const KnownScreen::Block marks[] = {KnownScreen::kBlocks[0], KnownScreen::kBlocks[1],
                                        beyondRight, beyondBelow};
    std::vector<std::unique_ptr<ResizedScreen>> resized;
    for (const QSize& size : ScreenSizesToVisit()) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        // The root has the size once this returns, and the program asks the server for the root's
        // size with each shot.
        resized.push_back(std::make_unique<ResizedScreen>(size.width(), size.height()));
        const std::vector<std::string> before = Bmps();
        const SeenDialog box = RunAndDismissDialog([&] { form->MnuStartClick(nullptr); });
        const QImage screen = ScreenImage();
        EXPECT_FALSE(box.shown) << box.text.toStdString();
        std::vector<std::string> bmps = Bmps();
        ASSERT_EQ(bmps.size(), before.size() + 1);
        // The new one: names are moments, but not all of one length, so not in order.
        std::string bmp;
        for (const std::string& name : bmps)
            if (std::find(before.begin(), before.end(), name) == before.end()) bmp = PathOf(name);
        const QImage shot = LoadBmpFile(bmp);
        ASSERT_EQ(shot.size(), size);
        ASSERT_EQ(screen.size(), size);
        // The marks on the screen, to their edges.
        for (const auto& m : marks) {
            if (m.x + m.w > size.width() || m.y + m.h > size.height()) continue;
            for (const QPoint at : {QPoint(m.x + m.w / 2, m.y + m.h / 2), QPoint(m.x, m.y),
                                    QPoint(m.x + m.w - 1, m.y + m.h - 1)})
                EXPECT_EQ(Rgb(shot, at.x(), at.y()), m.rgb) << at.x() << "," << at.y();
        }
        // Pixel for pixel the screen as the server has it, above the bottom rows, where the panel
        // moves and restarts with every change of size and notices come and go.
        int mismatches = 0;
        for (int y = 0; y < kAboveThePanel; ++y)
            for (int x = 0; x < size.width(); ++x)
                mismatches += Rgb(shot, x, y) != Rgb(screen, x, y);
        EXPECT_EQ(mismatches, 0);
    }
    while (!resized.empty()) resized.pop_back();
}
