#include "platform/font_dialog.h"

#include <QFontDialog>
#include <algorithm>
#include <cmath>

bool ExecuteFontDialog(QFontDialog* dialog, TFont& font) {
    // The dialog measures in points and offers only the styles a face has; what the user leaves
    // as the dialog showed it stays as the font had it, so an unchanged font comes back exactly
    // (a positive height, or a bold face the dialog cannot show, included). A new size in points
    // gives a character height, as sizes in points do.
    const double dpi = std::max(1, dialog->logicalDpiY());
    const QFont start = font.ToQFont();
    QFont offered = start;
    offered.setPointSizeF(start.pixelSize() * 72.0 / dpi);
    dialog->setCurrentFont(offered);
    const QFont shown = dialog->currentFont();
    if (dialog->exec() != QDialog::Accepted) return false;
    const QFont chosen = dialog->selectedFont();

    if (chosen.family() != shown.family()) font.SetName(chosen.family());
    const int pixels = static_cast<int>(std::lround(chosen.pointSizeF() * dpi / 72.0));
    if (std::lround(chosen.pointSizeF() * 10) != std::lround(shown.pointSizeF() * 10))
        font.SetHeight(-std::max(1, pixels));
    TFontStyles style = font.Style();
    auto follow = [&](bool was, bool now, TFontStyle flag) {
        if (was != now) style = now ? style | flag : style & ~flag;
    };
    follow(shown.bold(), chosen.bold(), fsBold);
    follow(shown.italic(), chosen.italic(), fsItalic);
    follow(shown.underline(), chosen.underline(), fsUnderline);
    follow(shown.strikeOut(), chosen.strikeOut(), fsStrikeOut);
    font.SetStyle(style);
    return true;
}
