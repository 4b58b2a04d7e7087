#include "platform/windows.h"

#include "platform/device_context.h"
#include "platform/xcb.h"

namespace {

XcbReply<xcb_get_geometry_reply_t> Geometry(xcb_window_t window) {
    return XcbGet(xcb_get_geometry_reply, xcb_get_geometry(XConnection(), window));
}

// The window's origin (inside its border) in root coordinates.
bool RootOrigin(xcb_window_t window, TPoint* origin) {
    auto reply = XcbGet(xcb_translate_coordinates_reply,
                        xcb_translate_coordinates(XConnection(), window, XRoot(), 0, 0));
    if (!reply) return false;
    origin->X = reply->dst_x;
    origin->Y = reply->dst_y;
    return true;
}

// A window manager marks each client window it manages with WM_STATE.
bool IsManagedClient(xcb_window_t window) {
    return GetProperty32(window, XAtom("WM_STATE"), XAtom("WM_STATE")).present;
}

// The root's child that holds the window: the frame of a reparented client, or the window itself.
xcb_window_t TopLevelAncestor(xcb_window_t window) {
    xcb_window_t root = XRoot();
    for (;;) {
        auto tree = XcbGet(xcb_query_tree_reply, xcb_query_tree(XConnection(), window));
        if (!tree) return XCB_WINDOW_NONE;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE) return window;
        window = tree->parent;
    }
}

// Outer rectangle (border included) of a window in root coordinates.
bool OuterRect(xcb_window_t window, TRect* rect) {
    auto geometry = Geometry(window);
    TPoint origin;
    if (!geometry || !RootOrigin(window, &origin)) return false;
    int border = geometry->border_width;
    rect->Left = origin.X - border;
    rect->Top = origin.Y - border;
    rect->Right = origin.X + geometry->width + border;
    rect->Bottom = origin.Y + geometry->height + border;
    return true;
}

}  // namespace

void DcRelease::operator()(HDC dc) const {
    delete dc;
}

HWND GetDesktopWindow() {
    return XRoot();
}

HWND GetForegroundWindow() {
    xcb_window_t root = XRoot();
    XProperty32 active = GetProperty32(root, XAtom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (active.present) {
        HWND window = active.count ? active.items[0] : 0;
        return window != 0 && IsWindow(window) ? window : 0;
    }
    // A window manager that says nothing is active means there is no foreground window. Only
    // without a window manager does the focus window stand in.
    if (GetProperty32(root, XAtom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).present) return 0;
    auto focus = XcbGet(xcb_get_input_focus_reply, xcb_get_input_focus(XConnection()));
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == root)
        return 0;
    return focus->focus;
}

TRect GetWindowRect(HWND window) {
    TRect rect;
    if (window == 0) return rect;
    if (window == XRoot()) {
        // The root spans every monitor, at its size of this moment.
        const XSize screen = RootSize();
        rect.Right = screen.width;
        rect.Bottom = screen.height;
        return rect;
    }
    // A managed window's rectangle is its frame's; a control or an unmanaged window is its own.
    xcb_window_t outer = IsManagedClient(window) ? TopLevelAncestor(window) : window;
    if (outer == XCB_WINDOW_NONE || !OuterRect(outer, &rect)) return TRect{};
    return rect;
}

bool IsWindow(HWND window) {
    if (window == 0) return false;
    auto reply =
        XcbGet(xcb_get_window_attributes_reply, xcb_get_window_attributes(XConnection(), window));
    return reply != nullptr;
}

// Window 0 stands for the whole screen.
ScopedDC GetDC(HWND window) {
    return ScopedDC(new DeviceContext(window ? window : XRoot(), false));
}

ScopedDC GetWindowDC(HWND window) {
    return ScopedDC(new DeviceContext(window ? window : XRoot(), true));
}

HWND WindowFromDC(HDC dc) {
    return dc ? dc->window : 0;
}

TPoint DcOrigin(HDC dc) {
    TPoint origin;
    if (!dc || dc->window == XRoot()) return origin;
    if (dc->wholeWindow) {
        TRect rect = GetWindowRect(dc->window);
        return TPoint{rect.Left, rect.Top};
    }
    RootOrigin(dc->window, &origin);
    return origin;
}
