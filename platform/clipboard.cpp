#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void PutPictureOnClipboard(const QImage& picture) {
    // Implicitly shared: a later change to the caller's bitmap detaches it, and the clipboard
    // keeps the picture as it was when copied.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(picture, QClipboard::Clipboard);
}
