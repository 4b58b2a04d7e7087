#include "platform/font.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <cstdlib>

namespace {

// A font's cell at a given pixel size.
int CellAt(QFont font, int pixelSize) {
    font.setPixelSize(pixelSize);
    QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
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
        font.setPixelSize(-height_);
    } else {
        // The largest size whose cell still fits the height; a height of 0 asks for the usual
        // size of a user-interface font.
        int cell = height_ == 0 ? 16 : height_;
        int size = std::max(1, cell * cell / std::max(1, CellAt(font, cell)));
        while (size > 1 && CellAt(font, size) > cell) --size;
        while (CellAt(font, size + 1) <= cell) ++size;
        font.setPixelSize(size);
    }
    return font;
}

int TFont::CellHeight() const {
    QFontMetrics metrics(ToQFont());
    return metrics.ascent() + metrics.descent();
}

void RegisterChineseFaceSubstitutes() {
    const QStringList song = {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN"),
                              QStringLiteral("AR PL SungtiL GB"),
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
