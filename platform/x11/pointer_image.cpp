#include "platform/x11/pointer_image.h"

#include <xcb/xfixes.h>

#include <QPainter>

#include "platform/x11/xcb.h"

namespace x11 {

namespace {

// XFixes answers nothing until the client has said which version it speaks, once per connection.
bool XFixesReady() {
    static xcb_connection_t* negotiated = nullptr;
    static bool present = false;
    xcb_connection_t* connection = XConnection();
    if (negotiated == connection) return present;
    negotiated = connection;
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_xfixes_id);
    present = extension && extension->present &&
              XcbGet(xcb_xfixes_query_version_reply,
                     xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION,
                                              XCB_XFIXES_MINOR_VERSION)) != nullptr;
    return present;
}

}  // namespace

bool DrawPointer(QImage& dest, int x, int y) {
    if (dest.isNull() || !HasXConnection() || !XFixesReady()) return false;
    auto reply =
        XcbGet(xcb_xfixes_get_cursor_image_reply, xcb_xfixes_get_cursor_image(XConnection()));
    if (!reply || reply->width == 0 || reply->height == 0) return false;
    const int left = reply->x - reply->xhot - x, top = reply->y - reply->yhot - y;
    if (left >= dest.width() || top >= dest.height() || left + reply->width <= 0 ||
        top + reply->height <= 0)
        return false;
    // The server hands the image out as premultiplied ARGB, 32 bits a pixel in the client's byte
    // order: the layout QImage's premultiplied format has in memory, so it is drawn as it lies.
    const QImage pointer(
        reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(reply.get())),
        reply->width, reply->height, reply->width * 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&dest);
    painter.drawImage(left, top, pointer);
    return true;
}

}  // namespace x11
