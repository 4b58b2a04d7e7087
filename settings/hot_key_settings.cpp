#include "settings/hot_key_settings.h"

#include <QKeySequence>

namespace {

bool IsModifierKey(Qt::Key key) {
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
           key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R;
}

}  // namespace

bool ParseHotKey(const QString& text, QString* normalized) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        normalized->clear();
        return true;
    }
    const QKeySequence sequence = QKeySequence::fromString(trimmed, QKeySequence::PortableText);
    if (sequence.count() != 1) return false;
    const QKeyCombination combination = sequence[0];
    const Qt::Key key = combination.key();
    if (key == Qt::Key_unknown || key == 0 || IsModifierKey(key)) return false;
    // Qt reads some words it does not know as a key of their first letter's code; only what it
    // writes back the same way, modulo case, was understood.
    const QString written = sequence.toString(QKeySequence::PortableText);
    const auto squeezed = [](QString t) { return t.remove(QLatin1Char(' ')); };
    if (squeezed(written).compare(squeezed(trimmed), Qt::CaseInsensitive) != 0) return false;
    *normalized = written;
    return true;
}

QKeyCombination HotKeyCombination(const QString& normalized) {
    if (normalized.isEmpty()) return QKeyCombination();
    return QKeySequence::fromString(normalized, QKeySequence::PortableText)[0];
}
