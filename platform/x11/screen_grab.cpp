#include "platform/x11/x11_api.h"

#include <xcb/shm.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/sysutils.h"
#include "platform/x11/screen_overlay.h"
#include "platform/x11/screen_pixels.h"
#include "platform/x11/shm_segment.h"
#include "platform/x11/xcb.h"

namespace {

// The segment grabs go through when the destination has none of its own: reused for every grab
// and only replaced by a larger one.
ShmSegment* Segment() {
    static ShmSegment* segment = [] {
        // Detach while Qt's connection still exists.
        qAddPostRoutine([] { delete Segment(); });
        return new ShmSegment;
    }();
    return segment;
}

// The root window's pixel layout, read once: the screen's depth and visual do not change while the
// connection lasts.
ScreenFormat ReadScreenFormat() {
    ScreenFormat format;
    xcb_screen_t* screen = XScreen();
    const xcb_setup_t* setup = xcb_get_setup(XConnection());
    format.depth = screen->root_depth;
    format.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth != screen->root_depth) continue;
        format.bitsPerPixel = it.data->bits_per_pixel;
        format.scanlinePad = it.data->scanline_pad;
    }
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem;
         xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id != screen->root_visual) continue;
            format.visualClass = visual.data->_class;
            format.redMask = visual.data->red_mask;
            format.greenMask = visual.data->green_mask;
            format.blueMask = visual.data->blue_mask;
        }
    }
    return format;
}

// Rows of the screen's pixels into the image. In the bitmaps' own layout they are copied as they
// are, and the unused fourth byte stays as the server sends it: RGB32 images ignore it, and the
// BMP writer clears it. Other layouts are converted on the way.
void CopyRows(const PixelLayout& layout, QImage& dest, int destX, int destY,
              const unsigned char* src, int width, int height) {
    const size_t srcStride = layout.RowBytes(width);
    if (layout.GetKind() != PixelLayout::Kind::kBgrx32) {
        for (int row = 0; row < height; ++row)
            layout.ConvertRow(src + row * srcStride, dest.scanLine(destY + row) + destX * 4, width);
        return;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (destX == 0 && width == dest.width() &&
        static_cast<size_t>(dest.bytesPerLine()) == rowBytes) {
        std::memcpy(dest.scanLine(destY), src, rowBytes * height);
        return;
    }
    for (int row = 0; row < height; ++row)
        std::memcpy(dest.scanLine(destY + row) + destX * 4, src + row * rowBytes, rowBytes);
}

bool GrabShm(const PixelLayout& layout, QImage& dest, int destX, int destY, int x, int y, int width,
             int height, const ShmSegment* destSegment) {
    // When dest's rows lie in a segment of their own and the grab covers whole rows, the server
    // writes them in place and no copy follows; 32-bit pixels of other masks than the bitmaps'
    // are then converted where they lie. 16-bit rows are shorter than the bitmap's and go through
    // the reused segment below.
    const auto bytesPerLine = static_cast<size_t>(dest.bytesPerLine());
    if (destSegment && destSegment->Data() && layout.BitsPerPixel() == 32 && dest.isDetached() &&
        dest.constBits() == destSegment->Data() && destX == 0 && width == dest.width() &&
        bytesPerLine == static_cast<size_t>(width) * 4) {
        const size_t offset = static_cast<size_t>(destY) * bytesPerLine;
        if (offset <= UINT32_MAX && offset + bytesPerLine * height <= destSegment->Size()) {
            auto reply = XcbGet(xcb_shm_get_image_reply,
                                xcb_shm_get_image(XConnection(), XRoot(), x, y, width, height, ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, destSegment->Seg(),
                                                  static_cast<uint32_t>(offset)));
            if (reply) {
                if (layout.GetKind() != PixelLayout::Kind::kBgrx32)
                    for (int row = 0; row < height; ++row) {
                        unsigned char* line = dest.scanLine(destY + row);
                        layout.ConvertRow(line, line, width);
                    }
                return true;
            }
        }
    }
    ShmSegment* segment = Segment();
    if (!segment->Reserve(layout.RowBytes(width) * height, 8u << 20)) return false;
    auto reply = XcbGet(xcb_shm_get_image_reply,
                        xcb_shm_get_image(XConnection(), XRoot(), x, y, width, height, ~0u,
                                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment->Seg(), 0));
    if (!reply) return false;
    CopyRows(layout, dest, destX, destY, segment->Data(), width, height);
    return true;
}

void GrabPlain(const PixelLayout& layout, QImage& dest, int destX, int destY, int x, int y,
               int width, int height) {
    // A GetImage reply is limited in size, so large areas go in bands of rows.
    const size_t rowBytes = std::max<size_t>(1, layout.RowBytes(width));
    const int bandRows = static_cast<int>(std::max<size_t>(1, (size_t{4} << 20) / rowBytes));
    for (int top = 0; top < height; top += bandRows) {
        int rows = std::min(bandRows, height - top);
        auto reply =
            XcbGet(xcb_get_image_reply, xcb_get_image(XConnection(), XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                      XRoot(), x, y + top, width, rows, ~0u));
        if (!reply) throw Exception(QStringLiteral("无法读取屏幕。"));
        CopyRows(layout, dest, destX, destY + top, xcb_get_image_data(reply.get()), width, rows);
    }
}

}  // namespace

namespace x11 {

const PixelLayout& ScreenLayout() {
    static const PixelLayout layout(ReadScreenFormat());
    if (!layout.Supported()) throw Exception(layout.Problem());
    return layout;
}

void GrabScreen(QImage& dest, int destX, int destY, int x, int y, int width, int height,
                const ShmSegment* destSegment) {
    const PixelLayout& layout = ScreenLayout();
    // Clip the destination to the image, moving the source along with it.
    int left = std::max(0, -destX), top = std::max(0, -destY);
    int right = std::min(width, dest.width() - destX),
        bottom = std::min(height, dest.height() - destY);
    if (right <= left || bottom <= top) return;
    destX += left, destY += top, x += left, y += top;
    width = right - left, height = bottom - top;

    // What lies beyond the screen's edges is black; the rest is read from the screen.
    const XSize screen = RootSize();
    int sx0 = std::max(x, 0), sy0 = std::max(y, 0);
    int sx1 = std::min(x + width, screen.width);
    int sy1 = std::min(y + height, screen.height);
    if (sx1 <= sx0 || sy1 <= sy0 || sx0 != x || sy0 != y || sx1 != x + width || sy1 != y + height) {
        for (int row = 0; row < height; ++row)
            std::fill_n(reinterpret_cast<uint32_t*>(dest.scanLine(destY + row)) + destX, width,
                        0xFF000000u);
    }
    if (sx1 <= sx0 || sy1 <= sy0) return;
    // What the drawing calls last showed or took away must be on the screen before it is read.
    SettleScreen(QRect(sx0, sy0, sx1 - sx0, sy1 - sy0));
    int dx = destX + (sx0 - x), dy = destY + (sy0 - y);
    if (!ShmSegment::Available() ||
        !GrabShm(layout, dest, dx, dy, sx0, sy0, sx1 - sx0, sy1 - sy0, destSegment))
        GrabPlain(layout, dest, dx, dy, sx0, sy0, sx1 - sx0, sy1 - sy0);
}

}  // namespace x11
