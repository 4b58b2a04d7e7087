// What the screen-stream tests look for in copied frames, and waiting for them.
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QRect>
#include <QThread>
#include <functional>

// Runs the event loop until `done` holds or timeoutMs passes; whether it held.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// The pixels of `image` inside `rect` that are not `rgb` (0xRRGGBB, alpha ignored).
inline int PixelsOtherThan(const QImage& image, const QRect& rect, QRgb rgb) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) != (rgb & 0xFFFFFF);
    return count;
}

// The smallest rectangle holding every pixel that is not `rgb`.
inline QRect BoundsOfOtherThan(const QImage& image, QRgb rgb) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (rgb & 0xFFFFFF)) bounds |= QRect(x, y, 1, 1);
    return bounds;
}
