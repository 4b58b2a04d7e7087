// Where text was drawn on a picture of one colour.
#pragma once

#include <QImage>
#include <QRect>

// The box around every pixel that differs from the background, or an empty rectangle.
inline QRect DrawnBox(const QImage& image, QRgb background) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}
