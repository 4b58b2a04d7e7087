// File names, the no-overwrite rule and the JPEG copy.
#include <QDateTime>
#include <QFileInfo>
#include <fstream>

#include "platform/imageio/bmp_file.h"
#include "tests/capture/capture_fixture.h"

namespace {

void Touch(const std::string& path) {
    std::ofstream(path).put('x');
}

}  // namespace

TEST_F(CaptureTest, ShotNamesAreTheMomentAndATickRemainderInTheProgramFolder) {
    ASSERT_TRUE(form->AutoPathName.empty());
    std::time_t before = std::time(nullptr);
    AnsiString name = form->MakeShotName();
    std::time_t after = std::time(nullptr);
    // An empty folder setting takes the program's folder, in memory.
    EXPECT_EQ(form->AutoPathName, dir.Path());
    ASSERT_EQ(name.substr(0, dir.Path().size() + 1), dir.Path() + "/");
    std::string stem = name.substr(dir.Path().size() + 1);
    EXPECT_TRUE(QRegularExpression("^\\d{15,17}$").match(QString::fromStdString(stem)).hasMatch())
        << stem;
    std::string stamp = stem.substr(0, 14);
    EXPECT_TRUE(stamp == FormatDateTime("yyyymmddhhnnss", before) ||
                stamp == FormatDateTime("yyyymmddhhnnss", after))
        << stamp;
    // The remainder has no leading zeros.
    std::string remainder = stem.substr(14);
    EXPECT_TRUE(remainder == "0" || remainder[0] != '0') << remainder;

    // A folder that ends in a slash is used as it stands.
    form->AutoPathName = dir.Path() + "/";
    EXPECT_EQ(form->MakeShotName().substr(0, dir.Path().size() + 2), dir.Path() + "//");
}

TEST_F(CaptureTest, NoShotOverwritesAnEarlierFile) {
    // Every name the next few seconds could give is taken already, once by a BMP and once by a
    // JPEG copy whose BMP was deleted: the shots count on with "-2", "-3", … and touch nothing.
    for (const char* taken : {".bmp", ".bmp.jpg"}) {
        TempDir folder;
        form->AutoPathName = folder.Path();
        std::time_t now = std::time(nullptr);
        for (std::time_t t = now; t < now + 4; ++t)
            for (int r = 0; r < 1000; ++r)
                Touch(folder.Path() + "/" + FormatDateTime("yyyymmddhhnnss", t) +
                      std::to_string(r) + taken);
        size_t existing = folder.Files().size();

        KnownScreen screen;
        form->MnuStartClick(nullptr);
        form->MnuStartClick(nullptr);
        std::vector<std::string> made;
        for (const std::string& name : folder.Files())
            if (name.find('-') != std::string::npos) made.push_back(name);
        ASSERT_EQ(made.size(), 4u) << taken;
        for (const std::string& name : made) {
            EXPECT_TRUE(QRegularExpression("^\\d{15,17}-[23]\\.bmp(\\.jpg)?$")
                            .match(QString::fromStdString(name))
                            .hasMatch())
                << name;
            EXPECT_GT(QFileInfo(QString::fromStdString(folder.Path() + "/" + name)).size(), 1000);
        }
        EXPECT_EQ(folder.Files().size(), existing + 4);
        for (const std::string& name : folder.Files()) {
            if (name.find('-') == std::string::npos) {
                EXPECT_EQ(QFileInfo(QString::fromStdString(folder.Path() + "/" + name)).size(), 1);
            }
        }
    }
}

TEST_F(CaptureTest, TwoShotsInARowGiveTwoPairsOfFiles) {
    KnownScreen screen;
    form->MnuStartClick(nullptr);
    form->MnuStartClick(nullptr);
    std::vector<std::string> files = dir.Files();
    ASSERT_EQ(files.size(), 4u);
    for (const std::string& bmp : Bmps())
        EXPECT_NE(std::find(files.begin(), files.end(), bmp + ".jpg"), files.end()) << bmp;
}

TEST_F(CaptureTest, TheJpegCopyIsMadeFromTheFileAsWritten) {
    // A BMP whose pixels differ from anything on screen: the copy must show the file's pixels.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(250, 120, 10));
    std::string bmp = PathOf("source.bmp");
    SaveBmpFile(bmp, image);
    form->SaveJpegCopy(bmp);
    QImage copy(QString::fromStdString(bmp + ".jpg"), "JPG");
    ASSERT_EQ(copy.size(), QSize(64, 48));
    EXPECT_TRUE(ColourNear(Rgb(copy, 30, 20), 0xFA780A, 4)) << std::hex << Rgb(copy, 30, 20);
    // A file that is not a BMP raises the loader's error and writes no copy.
    std::ofstream(PathOf("broken.bmp")) << "BM but not really";
    EXPECT_THROW(form->SaveJpegCopy(PathOf("broken.bmp")), EInvalidGraphic);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(PathOf("broken.bmp.jpg"))));
}

TEST_F(CaptureTest, APictureSavedAtSixteenBitsHasACopyOfTheColoursItsBmpHolds) {
    // A picture loaded from a 5-5-5 file is saved at that depth, which narrows the colours
    // painted on it since: (4, 4, 4) becomes black in the file. The copy shows the file's black,
    // not the colour the pixels in memory still have.
    TempDir sources;
    QImage black(64, 48, QImage::Format_RGB32);
    black.fill(Qt::black);
    SaveBmpFile(sources.Path() + "/source.bmp", black, BmpDepth::Rgb555);
    TBitmap bitmap;
    bitmap.LoadFromFile(sources.Path() + "/source.bmp");
    ASSERT_EQ(bitmap.Depth(), BmpDepth::Rgb555);
    bitmap.Image().fill(QColor(4, 4, 4));
    form->SaveShot(bitmap);
    const std::vector<std::string> bmps = Bmps();
    ASSERT_EQ(bmps.size(), 1u);
    const QImage saved = LoadBmpFile(PathOf(bmps[0]));
    ASSERT_EQ(Rgb(saved, 30, 20), 0u);
    const QImage copy(QString::fromStdString(PathOf(bmps[0]) + ".jpg"), "JPG");
    ASSERT_EQ(copy.size(), QSize(64, 48));
    EXPECT_TRUE(ColourNear(Rgb(copy, 30, 20), 0, 1)) << std::hex << Rgb(copy, 30, 20);
}

TEST_F(CaptureTest, AShotOfAWindowThatHasGoneOrOfNothingSavesNothingAndSaysSo) {
    TestWindow window(300, 200, 200, 150, 0x80C040, "closing");
    window.Show();
    // Its context and rectangle as a capture holds them, then the window closes before the read.
    ScopedDC windowDC = GetWindowDC(window.Id());
    const TRect was = GetWindowRect(window.Id());
    window.Destroy();
    ScopedDC screenDC = GetWindowDC(GetDesktopWindow());
    struct Case {
        const char* what;
        HDC source;
        TRect rect;
    };
    const Case cases[] = {
        {"a window gone since its rectangle was read", windowDC.get(),
         TRect{0, 0, was.Width(), was.Height()}},
        {"no width", screenDC.get(), TRect{100, 100, 100, 300}},
        {"no height", screenDC.get(), TRect{100, 100, 300, 100}},
        {"inside out", screenDC.get(), TRect{300, 300, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->TrayIcon->SetBalloonHint(QString());
        EXPECT_FALSE(form->TakeShot(c.source, c.rect, QString::fromUtf8("捕捉了1张窗口截图！")));
        EXPECT_EQ(form->TrayIcon->BalloonHint(), QString::fromUtf8("窗口已经关闭，没有截图！"));
        EXPECT_TRUE(dir.Files().empty());
    }
    // What is there is saved.
    EXPECT_TRUE(form->TakeShot(screenDC.get(), TRect{100, 100, 300, 200}));
    EXPECT_EQ(dir.Files().size(), 2u);
}
