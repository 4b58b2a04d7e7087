#include "platform/font.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Qt keeps a font's pixel size in 16 bits; a larger size cannot be drawn at all.
constexpr int kMaxPixelSize = 0xFFFF;

// A font's cell at a given pixel size.
int CellAt(QFont font, int pixelSize) {
    font.setPixelSize(pixelSize);
    QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

// The largest pixel size whose cell still fits, in a few measurements whatever the height: the
// cell grows in step with the size, so one measurement gives an estimate that is a step or two
// off at most; a face that does not grow in step is searched by halving. A cell beyond the largest
// size is drawn at the largest size.
int LargestSizeWithin(const QFont& font, int cell) {
    auto fits = [&](int size) { return CellAt(font, size) <= cell; };
    const int probe = std::min(cell, kMaxPixelSize);
    const int64_t estimate = int64_t{cell} * probe / std::max(1, CellAt(font, probe));
    int size = static_cast<int>(std::clamp<int64_t>(estimate, 1, kMaxPixelSize));
    for (int step = 0; step < 4; ++step) {
        if (!fits(size)) {
            if (size == 1) return 1;
            --size;
        } else if (size == kMaxPixelSize || !fits(size + 1)) {
            return size;
        } else {
            ++size;
        }
    }
    if (!fits(1)) return 1;
    int low = 1, high = kMaxPixelSize;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

QPalette::ColorRole RoleOfSystemColor(int index, QPalette::ColorGroup* group) {
    *group = QPalette::Active;
    // clang-format off
    switch (index) {
        case 5: return QPalette::Base;                 // window background
        case 7:                                        // menu text
        case 8:                                        // window text
        case 9: return QPalette::WindowText;           // caption text
        case 13:                                       // highlight
        case 29: return QPalette::Highlight;           // menu highlight
        case 14: return QPalette::HighlightedText;
        case 16: return QPalette::Mid;                 // button shadow
        case 17: *group = QPalette::Disabled; return QPalette::Text;  // grey text
        case 18: return QPalette::ButtonText;
        case 19: *group = QPalette::Inactive; return QPalette::WindowText;
        case 20:                                       // button highlight
        case 22: return QPalette::Light;               // 3-D light
        case 21: return QPalette::Shadow;              // 3-D dark shadow
        case 23: return QPalette::ToolTipText;
        case 24: return QPalette::ToolTipBase;
        case 26: return QPalette::Link;                // hot-tracked item
        default: return QPalette::Button;              // button face and the frames and bars
    }
    // clang-format on
}

}  // namespace

QColor ColorToQColor(TColor color) {
    uint32_t value = static_cast<uint32_t>(color);
    if ((value >> 24) == 0xFF) {
        QPalette::ColorGroup group;
        QPalette::ColorRole role = RoleOfSystemColor(value & 0xFF, &group);
        QPalette palette = qGuiApp ? QGuiApplication::palette() : QPalette();
        if ((value & 0xFF) == 1) return Qt::black;  // the desktop background has no palette role
        return palette.color(group, role);
    }
    // Red is the low byte; the high byte of an explicit colour carries nothing to paint.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TColor QColorToColor(const QColor& color) {
    const QRgb rgb = color.rgb();
    return static_cast<TColor>(qBlue(rgb) << 16 | qGreen(rgb) << 8 | qRed(rgb));
}

void TFont::SetName(const QString& name) {
    if (!name.isEmpty()) name_ = name;
}

QFont TFont::ToQFont() const {
    QFont font(name_);
    font.setBold(style_ & fsBold);
    font.setItalic(style_ & fsItalic);
    font.setUnderline(style_ & fsUnderline);
    font.setStrikeOut(style_ & fsStrikeOut);
    if (height_ < 0) {
        font.setPixelSize(static_cast<int>(std::min<int64_t>(-int64_t{height_}, kMaxPixelSize)));
    } else {
        // The largest size whose cell still fits the height; a height of 0 asks for the usual
        // size of a user-interface font.
        font.setPixelSize(LargestSizeWithin(font, height_ == 0 ? 16 : height_));
    }
    return font;
}

int TFont::CellHeight() const {
    QFontMetrics metrics(ToQFont());
    return metrics.ascent() + metrics.descent();
}

void RegisterChineseFaceSubstitutes() {
    // Song faces whose cell is close to their em come first: the program's placements count
    // each Chinese character as wide as the font height, which holds only where cell and em agree.
    // AR PL UMing's cell is 1.05 em; Noto's 1.45 em and WenQuanYi's 1.26 em draw smaller glyphs,
    // and serve only where it is missing.
    const QStringList song = {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL SungtiL GB"),
                              QStringLiteral("Noto Serif CJK SC"),
                              QStringLiteral("Noto Sans CJK SC"),
                              QStringLiteral("WenQuanYi Zen Hei")};
    const QStringList hei = {
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei"),
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Droid Sans Fallback")};
    for (const char* face : {"宋体", "SimSun", "新宋体", "NSimSun"})
        QFont::insertSubstitutions(QString::fromUtf8(face), song);
    for (const char* face : {"黑体", "SimHei", "微软雅黑", "Microsoft YaHei"})
        QFont::insertSubstitutions(QString::fromUtf8(face), hei);
}
