#include "platform/clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include "platform/display_system.h"

namespace {

// A Wayland compositor hands the clipboard only to a client that has just had the user's input,
// which a program woken by a hot key bound on the desktop, or with its window hidden, has not:
// Qt's request is then quietly ignored. wl-copy knows each desktop's way round that (the data
// control protocol, or a surface of its own for a moment) and serves the picture from a process of
// its own until something else is copied.
bool PutOnWaylandClipboard(const QImage& picture) {
    const QString wlCopy = QStandardPaths::findExecutable(QStringLiteral("wl-copy"));
    if (wlCopy.isEmpty()) return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Little compression: the shot is on the clipboard sooner, and is served from memory anyway.
    if (!picture.save(&buffer, "PNG", 90)) return false;
    QProcess copy;
    copy.start(wlCopy, {QStringLiteral("--type"), QStringLiteral("image/png")});
    if (!copy.waitForStarted(5000)) return false;
    copy.write(png);
    copy.closeWriteChannel();
    // It goes to the background to serve the picture once it has read it all.
    return copy.waitForFinished(10000) && copy.exitStatus() == QProcess::NormalExit &&
           copy.exitCode() == 0;
}

}  // namespace

void PutPictureOnClipboard(const QImage& picture) {
    if (OnWayland() && PutOnWaylandClipboard(picture)) return;
    // Implicitly shared: a later change to the caller's bitmap detaches it, and the clipboard
    // keeps the picture as it was when copied.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(picture, QClipboard::Clipboard);
}
