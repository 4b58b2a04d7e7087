// Where the watermark lands, judged by the pixels it draws on a known background.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>

#include "platform/imageio/bmp_file.h"
#include "platform/sysutils.h"
#include "shell/UFrmMain.h"
#include "tests/capture/capture_fixture.h"
#include "tests/watermark/drawn_box.h"

namespace {

class StampTest : public CaptureTest {
  protected:
    // A white bitmap with the watermark drawn by the program's own settings.
    QImage Stamp(int width, int height, int v, int h,
                 const QString& text = QString::fromUtf8("示例文字")) {
        form->v_pos = v;
        form->h_pos = h;
        form->MaskStr = ToAnsi(text);
        TBitmap bitmap;
        bitmap.SetWidth(width);
        bitmap.SetHeight(height);
        bitmap.Image().fill(Qt::white);
        form->StampWatermark(bitmap);
        return bitmap.Image().copy();
    }
};

}  // namespace

TEST_F(StampTest, PlacesTheTextByPositionCodes) {
    // Default text (8 bytes narrow) and font height 12 on 1024 × 768.
    struct Case {
        int v, h;
        int x, y;
    };
    const Case cases[] = {{1, 1, 464, 384}, {2, 2, 923, 751}, {0, 0, 10, 10},
                          {3, -1, 10, 10},  {-1, 3, 10, 10},  {1, 2, 923, 384}};
    const int cell = form->MaskFont->CellHeight();
    for (const Case& c : cases) {
        QRect box = DrawnBox(Stamp(1024, 768, c.v, c.h), qRgb(255, 255, 255));
        ASSERT_FALSE(box.isEmpty()) << c.v << "," << c.h;
        // The glyphs start at the cell's left edge (give or take their bearing) and stay inside
        // the cell below y.
        EXPECT_GE(box.left(), c.x) << c.v << "," << c.h;
        EXPECT_LE(box.left(), c.x + 3) << c.v << "," << c.h;
        EXPECT_GE(box.top(), c.y) << c.v << "," << c.h;
        EXPECT_LE(box.bottom(), c.y + cell) << c.v << "," << c.h;
        EXPECT_LE(box.width(), 8 * 12) << c.v << "," << c.h;
    }
}

TEST_F(StampTest, EdgeCasesOfTheEstimate) {
    // No text: nothing drawn.
    EXPECT_TRUE(DrawnBox(Stamp(200, 100, 1, 2, QString()), qRgb(255, 255, 255)).isEmpty());
    // Four ASCII letters count one byte each: x = W − 4 × 12 − 5.
    QRect ascii = DrawnBox(Stamp(300, 100, 0, 2, QStringLiteral("ABCD")), qRgb(255, 255, 255));
    EXPECT_GE(ascii.left(), 300 - 53);
    EXPECT_LE(ascii.left(), 300 - 50);
    // Narrower than the estimate, placed right: x is negative and the start is cut off.
    QRect cut = DrawnBox(Stamp(80, 40, 0, 2), qRgb(255, 255, 255));  // x = 80 − 96 − 5
    ASSERT_FALSE(cut.isEmpty());
    EXPECT_EQ(cut.left(), 0);
    // Centred: W and the estimate are halved separately (50 − 7 = 43 for W 100, one byte, fh 15).
    form->MaskFont->SetHeight(15);
    QRect centred = DrawnBox(Stamp(100, 60, 0, 1, QStringLiteral("I")), qRgb(255, 255, 255));
    EXPECT_GE(centred.left(), 43);
    EXPECT_LE(centred.left(), 43 + 4);
}

TEST_F(StampTest, ANegativeHeightPlacesByTheCellItDraws) {
    form->MaskFont->SetHeight(-16);
    const int cell = form->MaskFont->CellHeight();
    QRect box = DrawnBox(Stamp(400, 300, 2, 2, QStringLiteral("WM")), qRgb(255, 255, 255));
    ASSERT_FALSE(box.isEmpty());
    // Bottom-right text stays inside the image, its cell 5 pixels above the bottom edge.
    EXPECT_GE(box.top(), 300 - (cell + 5));
    EXPECT_LT(box.bottom(), 300 - 5);
    EXPECT_GE(box.left(), 400 - 2 * cell - 5);
    EXPECT_LT(box.right(), 400);
}

TEST_F(StampTest, DrawsInTheFontsColourWithNoBackground) {
    form->MaskFont->SetColor(0x0000FF);  // red
    form->MaskFont->SetHeight(24);
    form->MaskStr = ToAnsi(QStringLiteral("MM"));
    TBitmap bitmap;
    bitmap.SetWidth(120);
    bitmap.SetHeight(60);
    bitmap.Image().fill(qRgb(0, 0, 255));
    form->StampWatermark(bitmap);
    int red = 0, blue = 0, other = 0;
    for (int y = 10; y < 34; ++y)
        for (int x = 10; x < 60; ++x) {
            QRgb p = bitmap.Image().pixel(x, y) & 0xFFFFFF;
            red += p == 0xFF0000;
            blue += p == 0x0000FF;
            other += p != 0xFF0000 && p != 0x0000FF;
        }
    EXPECT_GT(red, 40);
    // The cell keeps the background between the strokes: no box is filled behind the text.
    EXPECT_GT(blue, red);
    // The surface keeps the watermark font afterwards.
    EXPECT_EQ(bitmap.Canvas().Font.Color(), 0x0000FF);
}

TEST_F(StampTest, AWatermarkedShotCarriesTheTextInBothFiles) {
    KnownScreen known;
    form->MaskFont->SetColor(0xFFFFFF);
    form->MaskFont->SetHeight(24);
    form->MaskStr = ToAnsi(QString::fromUtf8("水印Tovrix"));
    for (bool on : {false, true}) {
        TempDir folder;
        form->AutoPathName = folder.Path();
        form->AutoMask = on;
        form->MnuStartClick(nullptr);
        ASSERT_EQ(folder.Files().size(), 2u);
        std::string bmp = folder.Path() + "/" + folder.Files()[0];
        QImage saved = LoadBmpFile(bmp);
        QImage copy(QString::fromStdString(bmp + ".jpg"));
        QRect region(10, 10, 200, 24);
        QRect drawn = DrawnBox(saved.copy(region), qRgb(0x20, 0x40, 0x60));
        int whiteInCopy = 0;
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x)
                whiteInCopy += qGray(copy.pixel(x, y)) > 200;
        if (on) {
            EXPECT_FALSE(drawn.isEmpty());
            EXPECT_GT(whiteInCopy, 20);
        } else {
            EXPECT_TRUE(drawn.isEmpty());
            EXPECT_EQ(whiteInCopy, 0);
        }
    }
}

TEST_F(StampTest, ShotsOpenOpaqueInEveryReaderWithOrWithoutTheText) {
    KnownScreen known;
    form->MaskFont->SetColor(0xFFFFFF);
    form->MaskFont->SetHeight(24);
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "watermarked" : "plain");
        TempDir folder;
        form->AutoPathName = folder.Path();
        form->AutoMask = on;
        form->MnuStartClick(nullptr);
        ASSERT_EQ(folder.Files().size(), 2u);
        const std::string bmp = folder.Path() + "/" + folder.Files()[0];
        // Every pixel's fourth byte is 0, text or screen.
        QFile file(QString::fromStdString(bmp));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_EQ(bytes.size(), 54 + 1920 * 1080 * 4);
        int set = 0;
        for (qsizetype i = 54 + 3; i < bytes.size(); i += 4) set += bytes[i] != 0;
        EXPECT_EQ(set, 0);
        // ImageMagick and Qt see an image without transparency. (ImageMagick names the type by
        // the colours it finds, TrueColor or Palette; one it reads as transparent gets "Alpha"
        // added and an "a" channel.)
        const ProgramResult identify = RunProgram(
            "identify", {"-format", "%[type] %[channels] %[opaque]", QString::fromStdString(bmp)});
        ASSERT_EQ(identify.code, 0);
        const QString seen = identify.output;
        EXPECT_FALSE(seen.contains(QStringLiteral("Alpha"))) << seen.toStdString();
        EXPECT_TRUE(seen.endsWith(QStringLiteral(" srgb true"))) << seen.toStdString();
        EXPECT_FALSE(QImage(QString::fromStdString(bmp), "BMP").hasAlphaChannel());
    }
}

TEST_F(StampTest, TheDefaultTextCentredOnAFullShotIsAsWideAsTheDesignCountsIt) {
    // 宋体 at a cell height of 12 draws each Chinese character about 12 pixels wide, so the
    // default text fills the 8 × 12 / 2 pixels either side of the centre that its placement
    // estimates: it starts at x = 960 − 48.
    KnownScreen known;
    form->AutoMask = true;
    form->v_pos = 1;
    form->h_pos = 1;
    form->MnuStartClick(nullptr);
    ASSERT_EQ(Bmps().size(), 1u);
    QImage shot = LoadBmpFile(PathOf(Bmps()[0]));
    QRect box = DrawnBox(shot.copy(800, 540, 320, 20), qRgb(0x20, 0x40, 0x60));
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GE(box.width(), 44);
    EXPECT_LE(box.width(), 52);
    EXPECT_NEAR(800 + box.left(), 912, 2);
}

TEST_F(StampTest, AnyNumberFromTheSettingsFileGivesAShotAtOnce) {
    // Read without checks, as the file is: every 32-bit value must work, without overflow (the
    // sanitizer build aborts on one) and without a long search for the font's size.
    KnownScreen known;
    form->AutoMask = true;
    form->bDelay = true;
    const int32_t values[] = {INT32_MIN, -1, 0, 46341, INT32_MAX};
    for (int32_t value : values) {
        SCOPED_TRACE(value);
        TempDir folder;
        form->AutoPathName = folder.Path();
        form->MaskFont->SetHeight(value);
        form->DelaySec = value;
        form->MulMilSec = value;
        form->h_pos = form->v_pos = value;
        for (int32_t place : {1, 2}) {
            form->h_pos = form->v_pos = place;
            QElapsedTimer clock;
            clock.start();
            form->MnuStartClick(nullptr);
            EXPECT_LT(clock.elapsed(), 1000) << "position " << place;
        }
        form->h_pos = form->v_pos = value;
        form->MnuStartClick(nullptr);
        EXPECT_EQ(folder.Files().size(), 6u);
        // The delay waits as long as the timer can, capped at its largest interval.
        const int64_t delay = int64_t{value} * 1000;
        EXPECT_EQ(form->TimerCap->Interval(), std::clamp<int64_t>(delay, INT32_MIN, INT32_MAX));
        form->TimerCap->SetEnabled(false);
    }
}
