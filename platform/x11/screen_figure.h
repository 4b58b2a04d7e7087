// The pixels an XOR pen changes when it draws a closed outline of horizontal and vertical lines,
// worked out the way the X server rasterises it, so that a window of that shape can stand in for
// the drawing where XOR drawing on the screen cannot be seen.
#pragma once

#include <xcb/xproto.h>

#include <QRegion>
#include <optional>

// For a path whose last point is its first and whose segments are all horizontal or vertical, the
// pixels that drawing it with PolyLine and an XOR pen of the given width inverts (an odd number of
// times); nullopt for any other path. Width 1 or less is a thin line with CapNotLast: each segment
// leaves out its end point and pixels drawn twice cancel. A wider pen paints the union of the
// segments' bodies and their mitred corners once, as the server does for wide lines.
std::optional<QRegion> ClosedRectilinearFigure(const xcb_point_t* path, int count, int width);
