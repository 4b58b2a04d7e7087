// Fonts and colours as the program stores them: a height that is a cell height when positive and
// a character height when negative, a style set, and colours in the 0x00BBGGRR form with the
// desktop's system colours behind a high byte of 0xFF.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>

using TColor = int32_t;

// The system colours the program can meet in a settings file: 0xFF000000 plus the index of the
// desktop palette entry.
constexpr TColor ColorSystem(int index) {
    return static_cast<TColor>(0xFF000000u | index);
}
constexpr TColor clBlack = 0x000000;
constexpr TColor clWindowText = ColorSystem(8);

// The colour to paint with: an explicit colour as it stands, a system colour from the desktop's
// palette (window text is black on the default desktop).
QColor ColorToQColor(TColor color);
// The explicit colour (0x00BBGGRR) of a colour a dialog picked.
TColor QColorToColor(const QColor& color);

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

class TFont {
  public:
    TFont() = default;

    const QString& Name() const { return name_; }
    // An empty name leaves the face as it was.
    void SetName(const QString& name);
    // Positive: the height of the character cell (ascent + descent) in pixels; negative: the
    // height of the characters themselves (the em size), as the font's author measures it.
    int32_t Height() const { return height_; }
    void SetHeight(int32_t height) { height_ = height; }
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style) { style_ = style; }
    TColor Color() const { return color_; }
    void SetColor(TColor color) { color_ = color; }

    void Assign(const TFont& other) { *this = other; }

    // The font to draw with, sized by the height rule above.
    QFont ToQFont() const;
    // The height of the drawn font's character cell in pixels.
    int CellHeight() const;

  private:
    QString name_ = QStringLiteral("宋体");
    int32_t height_ = -12;
    TFontStyles style_ = 0;
    TColor color_ = clWindowText;
};

// The Chinese faces the program and its settings name are Windows fonts. Where the desktop has
// none of that name, the nearest installed Chinese face of the same kind stands in, so text in
// them is drawn with one font rather than a Latin face with borrowed glyphs.
void RegisterChineseFaceSubstitutes();
