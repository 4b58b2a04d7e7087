#include "platform/font.h"

#include <gtest/gtest.h>

#include <climits>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "platform/graphics.h"

TEST(TFont, PositiveHeightIsTheCellNegativeTheCharacters) {
    // Measured on WenQuanYi Zen Hei (fonts-wqy-zenhei), whose cell is 1.26 em, so the two rules
    // give clearly different glyphs.
    TFont font;
    font.SetName(QStringLiteral("WenQuanYi Zen Hei"));
    ASSERT_EQ(QFontInfo(font.ToQFont()).family(), QStringLiteral("WenQuanYi Zen Hei"));
    for (int height : {12, 16, 40}) {
        font.SetHeight(height);
        EXPECT_LE(font.CellHeight(), height) << height;
        EXPECT_GE(font.CellHeight(), height - 2) << height;
    }
    font.SetHeight(-16);
    EXPECT_EQ(font.ToQFont().pixelSize(), 16);
    EXPECT_GE(font.CellHeight(), 19);  // the cell adds the space above and below the characters
}

TEST(TFont, SongResolvesToAFaceWhoseCellIsItsEm) {
    // 宋体 stands for AR PL UMing (fonts-arphic-uming): a cell height of 12 draws characters
    // about 12 pixels wide, as the watermark's placement counts them.
    TFont font;
    font.SetName(QStringLiteral("宋体"));
    font.SetHeight(12);
    EXPECT_EQ(QFontInfo(font.ToQFont()).family(), QStringLiteral("AR PL UMing CN"));
    EXPECT_GE(font.ToQFont().pixelSize(), 11);
    const int width = QFontMetrics(font.ToQFont()).horizontalAdvance(QString::fromUtf8("示例文字"));
    EXPECT_GE(width, 44);
    EXPECT_LE(width, 52);
}

TEST(TFont, AnyHeightFromASettingsFileGivesADrawableSizeAtOnce) {
    TFont font;
    font.SetName(QStringLiteral("宋体"));
    // Qt draws pixel sizes up to 65535; what lies beyond is drawn at that size.
    const int heights[] = {INT_MIN, -65536, -1, 0, 1, 46341, 65536, 1000000, INT_MAX};
    for (int height : heights) {
        font.SetHeight(height);
        const int size = font.ToQFont().pixelSize();
        EXPECT_GE(size, 1) << height;
        EXPECT_LE(size, 65535) << height;
        if (height <= -65535) {
            EXPECT_EQ(size, 65535) << height;
        }
        EXPECT_GT(font.CellHeight(), 0) << height;
    }
    font.SetHeight(INT_MAX);
    EXPECT_EQ(font.ToQFont().pixelSize(), 65535);
}

TEST(TFont, NameStyleAndColourReachTheDrawnFont) {
    TFont font;
    font.SetName(QStringLiteral("宋体"));
    font.SetName(QString());  // ignored: a font always has a face to draw in
    EXPECT_EQ(font.Name(), QStringLiteral("宋体"));
    font.SetStyle(fsBold | fsItalic | fsUnderline | fsStrikeOut);
    QFont drawn = font.ToQFont();
    EXPECT_TRUE(drawn.bold() && drawn.italic() && drawn.underline() && drawn.strikeOut());
    font.SetStyle(0);
    drawn = font.ToQFont();
    EXPECT_FALSE(drawn.bold() || drawn.italic() || drawn.underline() || drawn.strikeOut());

    struct Case {
        TColor color;
        QColor expected;
    };
    const Case cases[] = {{0x0000FF, Qt::red},       {0xFF0000, Qt::blue},
                          {0x00FF00, Qt::green},     {clBlack, Qt::black},
                          {clWindowText, Qt::black}, {static_cast<TColor>(0x12FFFFFF), Qt::white}};
    for (const Case& c : cases)
        EXPECT_EQ(ColorToQColor(c.color).rgb(), c.expected.rgb()) << std::hex << c.color;
}

TEST(TFont, TheChineseFaceDrawsRealGlyphs) {
    TFont font;
    font.SetName(QStringLiteral("宋体"));
    font.SetHeight(24);
    // fontconfig gives the face a font that holds Chinese characters.
    QString family = QFontInfo(font.ToQFont()).family();
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
        << family.toStdString();

    auto render = [&](const QString& text) {
        TBitmap bitmap;
        bitmap.SetWidth(40);
        bitmap.SetHeight(30);
        bitmap.Image().fill(Qt::white);
        bitmap.Canvas().Font = font;
        bitmap.Canvas().SetBkMode(TRANSPARENT);
        bitmap.Canvas().TextOut(2, 2, text);
        return bitmap.Image().copy();
    };
    QImage shi = render(QStringLiteral("示")), li = render(QStringLiteral("例"));
    QImage blank(40, 30, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_NE(shi, blank);
    EXPECT_NE(shi, li);  // two glyphs, not one missing-glyph box twice
}
