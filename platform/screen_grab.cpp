#include "platform/screen_grab.h"

#include <xcb/shm.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/screen_overlay.h"
#include "platform/shm_segment.h"
#include "platform/sysutils.h"
#include "platform/xcb.h"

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

// The screen must hand out 32-bit pixels (B, G, R, X in memory), which the bitmaps use as they are.
void CheckScreenFormat() {
    static const bool ok = [] {
        xcb_screen_t* screen = XScreen();
        const xcb_setup_t* setup = xcb_get_setup(XConnection());
        xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
        for (; it.rem; xcb_format_next(&it)) {
            if (it.data->depth == screen->root_depth)
                return it.data->bits_per_pixel == 32 &&
                       setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        }
        return false;
    }();
    if (!ok)
        throw Exception(QStringLiteral(
            "The screen's pixel format is not supported (32 bits per pixel are needed)."));
}

// Rows of packed 32-bit pixels into the image as they are: the screen's format is the bitmap's.
// The unused fourth byte stays as the server sends it: RGB32 images ignore it, and the BMP writer
// clears it.
void CopyRows(QImage& dest, int destX, int destY, const unsigned char* src, int width, int height) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (destX == 0 && width == dest.width() &&
        static_cast<size_t>(dest.bytesPerLine()) == rowBytes) {
        std::memcpy(dest.scanLine(destY), src, rowBytes * height);
        return;
    }
    for (int row = 0; row < height; ++row)
        std::memcpy(dest.scanLine(destY + row) + destX * 4, src + row * rowBytes, rowBytes);
}

bool GrabShm(QImage& dest, int destX, int destY, int x, int y, int width, int height,
             const ShmSegment* destSegment) {
    // When dest's rows lie in a segment of their own and the grab covers whole rows, the server
    // writes them in place and no copy follows.
    const auto bytesPerLine = static_cast<size_t>(dest.bytesPerLine());
    if (destSegment && destSegment->Data() && dest.isDetached() &&
        dest.constBits() == destSegment->Data() && destX == 0 && width == dest.width() &&
        bytesPerLine == static_cast<size_t>(width) * 4) {
        const size_t offset = static_cast<size_t>(destY) * bytesPerLine;
        if (offset <= UINT32_MAX && offset + bytesPerLine * height <= destSegment->Size()) {
            auto reply = XcbGet(xcb_shm_get_image_reply,
                                xcb_shm_get_image(XConnection(), XRoot(), x, y, width, height, ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, destSegment->Seg(),
                                                  static_cast<uint32_t>(offset)));
            if (reply) return true;
        }
    }
    ShmSegment* segment = Segment();
    if (!segment->Reserve(static_cast<size_t>(width) * height * 4, 8u << 20)) return false;
    auto reply = XcbGet(xcb_shm_get_image_reply,
                        xcb_shm_get_image(XConnection(), XRoot(), x, y, width, height, ~0u,
                                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment->Seg(), 0));
    if (!reply) return false;
    CopyRows(dest, destX, destY, segment->Data(), width, height);
    return true;
}

void GrabPlain(QImage& dest, int destX, int destY, int x, int y, int width, int height) {
    // A GetImage reply is limited in size, so large areas go in bands of rows.
    int bandRows = std::max(1, (4 << 20) / std::max(1, width * 4));
    for (int top = 0; top < height; top += bandRows) {
        int rows = std::min(bandRows, height - top);
        auto reply =
            XcbGet(xcb_get_image_reply, xcb_get_image(XConnection(), XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                      XRoot(), x, y + top, width, rows, ~0u));
        if (!reply) throw Exception(QStringLiteral("The screen could not be read."));
        CopyRows(dest, destX, destY + top, xcb_get_image_data(reply.get()), width, rows);
    }
}

}  // namespace

namespace {
QString g_failureForTesting;
}  // namespace

void SetScreenGrabFailureForTesting(const QString& reason) {
    g_failureForTesting = reason;
}

void GrabScreen(QImage& dest, int destX, int destY, int x, int y, int width, int height,
                const ShmSegment* destSegment) {
    if (!g_failureForTesting.isEmpty()) throw Exception(g_failureForTesting);
    CheckScreenFormat();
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
        !GrabShm(dest, dx, dy, sx0, sy0, sx1 - sx0, sy1 - sy0, destSegment))
        GrabPlain(dest, dx, dy, sx0, sy0, sx1 - sx0, sy1 - sy0);
}
