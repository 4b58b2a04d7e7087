#include "platform/x11/x11_api.h"

#include "platform/device_context.h"
#include "platform/x11/xcb.h"

namespace {

// X coordinates are 16-bit: no frame or shadow is wider than that.
constexpr uint32_t kMaxMargin = 0x7FFF;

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

// The four margins (left, right, top, bottom) a window manager or a client puts in a property
// such as _NET_FRAME_EXTENTS. A property of another length or with a margin no screen could
// hold is another program's mistake, and counts as absent.
struct Margins {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};
bool ReadMargins(xcb_window_t window, const char* property, Margins* margins) {
    XProperty32 p = GetProperty32(window, XAtom(property), XCB_ATOM_CARDINAL);
    if (!p.present || p.count != 4) return false;
    for (uint32_t i = 0; i < 4; ++i)
        if (p.items[i] > kMaxMargin) return false;
    *margins = Margins{static_cast<int32_t>(p.items[0]), static_cast<int32_t>(p.items[1]),
                       static_cast<int32_t>(p.items[2]), static_cast<int32_t>(p.items[3])};
    return true;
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

// What the user sees of a managed window. The frame the manager reports in _NET_FRAME_EXTENTS is
// the visible one: mutter's frame window is larger by borders that only catch the pointer, and
// its compositor paints shadow and wallpaper there. A client that draws its own decorations
// (GTK's) says in _GTK_FRAME_EXTENTS how much of its window is shadow. Only a manager that says
// neither leaves the frame window itself as the best guess.
TRect ManagedRect(xcb_window_t client) {
    TRect rect;
    Margins frame, shadow;
    const bool framed = ReadMargins(client, "_NET_FRAME_EXTENTS", &frame);
    const bool decoratesItself = ReadMargins(client, "_GTK_FRAME_EXTENTS", &shadow);
    if (!framed && !decoratesItself) {
        xcb_window_t outer = TopLevelAncestor(client);
        if (outer == XCB_WINDOW_NONE || !OuterRect(outer, &rect)) return TRect{};
        return rect;
    }
    if (!OuterRect(client, &rect)) return TRect{};
    // Margins that would leave nothing of the window are not what it shows: it keeps its own
    // rectangle.
    if (decoratesItself && shadow.left + shadow.right < rect.Width() &&
        shadow.top + shadow.bottom < rect.Height()) {
        rect.Left += shadow.left;
        rect.Right -= shadow.right;
        rect.Top += shadow.top;
        rect.Bottom -= shadow.bottom;
    }
    if (framed) {
        rect.Left -= frame.left;
        rect.Right += frame.right;
        rect.Top -= frame.top;
        rect.Bottom += frame.bottom;
    }
    return rect;
}

}  // namespace

namespace x11 {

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
    if (!IsManagedClient(window)) {
        // A control or an unmanaged window is its own rectangle.
        if (!OuterRect(window, &rect)) return TRect{};
        return rect;
    }
    return ManagedRect(window);
}

bool IsWindow(HWND window) {
    if (window == 0) return false;
    auto reply =
        XcbGet(xcb_get_window_attributes_reply, xcb_get_window_attributes(XConnection(), window));
    return reply != nullptr;
}

bool ClientOrigin(HWND window, TPoint* origin) {
    if (window == XRoot()) {
        *origin = TPoint{};
        return true;
    }
    return RootOrigin(window, origin);
}

}  // namespace x11
