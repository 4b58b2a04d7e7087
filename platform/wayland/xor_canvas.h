// The frozen picture as the user sees it during a mode: the screen as it was taken, with the band
// and the outline XORed into it. A Wayland client cannot draw over other windows, so the modes
// draw on this copy instead, with the same pen rules as on the live X screen.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <cstdint>

#include "platform/windows.h"

class XorCanvas {
  public:
    // Starts over with picture covering desktop, the bounding rectangle of all screens in screen
    // coordinates. A picture of another size than desktop (outputs scaled by the compositor, whose
    // shot has one pixel per device pixel) is mapped proportionally: screen column x covers the
    // picture's columns from floor((x - left) * pictureWidth / desktopWidth) up to the next
    // column's, and likewise for rows, so disjoint screen pixels never share a picture pixel.
    void Reset(const QImage& picture, const QRect& desktop);
    // Lets go of the pictures, which are large, while nothing is shown.
    void Release();

    // Draws the polyline through points (screen coordinates) with an XOR pen of the colour rgb
    // (0xRRGGBB) and the given width. A width of 1 or less is a thin line whose segments each
    // leave out their end point, as LineTo does: a closed outline inverts every pixel on it exactly
    // once, and pixels that two segments cross cancel. A wider pen paints the union of its
    // segments once, with the corners of right-angle turns filled, as a wide line is one shape.
    // Either way drawing the same polyline twice restores every pixel. Returns the part of the
    // desktop that changed.
    QRegion DrawPolyline(const TPoint* points, int count, uint32_t rgb, int width);
    // Takes every figure away; returns the part of the desktop that changed.
    QRegion Clear();

    // The picture as given, in 32-bit RGB.
    const QImage& Picture() const { return m_picture; }
    // The picture with the figures in it.
    const QImage& Shown() const { return m_shown; }
    const QRect& Desktop() const { return m_desktop; }
    // The part of the picture that shows the given part of the desktop.
    QRectF PictureRect(const QRectF& area) const;

  private:
    int PictureColumn(int64_t x) const;
    int PictureRow(int64_t y) const;
    // XORs mask into the picture pixels that show the part of area inside the desktop, and
    // remembers that they changed.
    void XorArea(const QRect& area, uint32_t mask);
    // The thin line from a to b, b left out.
    void XorThinSegment(TPoint a, TPoint b, uint32_t mask, QRegion* changed);
    QRegion WideFigure(const TPoint* points, int count, int width) const;

    QImage m_picture;
    QImage m_shown;
    QRect m_desktop;
    // The picture pixels that may differ from the picture, bounded, for Clear.
    QRect m_touched;
};
