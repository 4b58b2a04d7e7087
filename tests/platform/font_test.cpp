#include "platform/font.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include "platform/graphics.h"

TEST(TFont, PositiveHeightIsTheCellNegativeTheCharacters) {
    TFont font;
    font.SetName(QStringLiteral("宋体"));
    for (int height : {12, 16, 40}) {
        font.SetHeight(height);
        EXPECT_LE(font.CellHeight(), height) << height;
        EXPECT_GE(font.CellHeight(), height - 2) << height;
    }
    font.SetHeight(-16);
    EXPECT_EQ(font.ToQFont().pixelSize(), 16);
    EXPECT_GT(font.CellHeight(), 16);  // the cell adds the space above and below the characters
}

TEST(TFont, NameStyleAndColourReachTheDrawnFont) {
    TFont font;
    font.SetName(QStringLiteral("宋体"));
    font.SetName(QString());  // ignored, as the class library does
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
