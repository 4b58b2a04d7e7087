#include "platform/x11/x11_api.h"

#include <algorithm>
#include <vector>

#include "platform/x11/screen_figure.h"
#include "platform/x11/screen_overlay.h"
#include "platform/x11/xcb.h"

namespace {

// Frees a server-side resource when it goes out of scope.
template <xcb_void_cookie_t (*Free)(xcb_connection_t*, uint32_t)>
class XcbResource {
  public:
    XcbResource() : id_(xcb_generate_id(XConnection())) {}
    ~XcbResource() { Free(XConnection(), id_); }
    XcbResource(const XcbResource&) = delete;
    XcbResource& operator=(const XcbResource&) = delete;
    uint32_t Id() const { return id_; }

  private:
    uint32_t id_;
};
using XcbGc = XcbResource<xcb_free_gc>;

xcb_visualtype_t* RootVisual() {
    xcb_screen_t* screen = XScreen();
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem;
         xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id == screen->root_visual) return visual.data;
        }
    }
    return nullptr;
}

// Puts an 8-bit channel into the bits of a visual's mask.
uint32_t ScaleToMask(uint32_t channel, uint32_t mask) {
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    uint32_t maximum = mask >> shift;
    return ((channel * maximum + 127) / 255) << shift;
}

// The pixel value of the colour on the root's visual. XOR works on pixel values, so the pen must
// carry the colour's bits in the visual's layout for white to invert and red to flip red alone.
uint32_t PixelOf(uint32_t rgb) {
    xcb_visualtype_t* visual = RootVisual();
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return rgb;
    return ScaleToMask((rgb >> 16) & 0xFF, visual->red_mask) |
           ScaleToMask((rgb >> 8) & 0xFF, visual->green_mask) |
           ScaleToMask(rgb & 0xFF, visual->blue_mask);
}

int16_t ClampCoordinate(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

bool CarriesWmState(xcb_window_t window) {
    return GetProperty32(window, XAtom("WM_STATE"), XAtom("WM_STATE")).present;
}

// The first window in the tree below window that a window manager manages, or none.
xcb_window_t ClientBelow(xcb_window_t window) {
    auto tree = XcbGet(xcb_query_tree_reply, xcb_query_tree(XConnection(), window));
    if (!tree) return XCB_WINDOW_NONE;
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    int count = xcb_query_tree_children_length(tree.get());
    for (int i = count - 1; i >= 0; --i)
        if (CarriesWmState(children[i])) return children[i];
    for (int i = count - 1; i >= 0; --i)
        if (xcb_window_t client = ClientBelow(children[i])) return client;
    return XCB_WINDOW_NONE;
}

}  // namespace

namespace x11 {

void DrawXorPolyline(HDC dc, const TPoint* points, int count, uint32_t rgb, int width) {
    if (!dc || !points || count < 2) return;
    TPoint origin = DcOrigin(dc);
    std::vector<xcb_point_t> path(count);
    for (int i = 0; i < count; ++i)
        path[i] = {ClampCoordinate(origin.X + points[i].X),
                   ClampCoordinate(origin.Y + points[i].Y)};

    // Under a compositor a closed outline is shown by a window of its shape instead.
    if (OverlayDrawing()) {
        if (auto figure = ClosedRectilinearFigure(path.data(), count, width)) {
            ToggleOverlayFigure(*figure, PixelOf(rgb));
            return;
        }
    }

    // Width 1 is drawn as a thin line, which with CapNotLast leaves out each segment's end point.
    // A wide line is one filled shape per request, so its joins are painted once either way.
    xcb_connection_t* c = XConnection();
    XcbGc gc;
    uint32_t values[] = {XCB_GX_XOR, PixelOf(rgb), static_cast<uint32_t>(width > 1 ? width : 0),
                         XCB_CAP_STYLE_NOT_LAST, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
    xcb_create_gc(c, gc.Id(), XRoot(),
                  XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH | XCB_GC_CAP_STYLE |
                      XCB_GC_SUBWINDOW_MODE,
                  values);
    xcb_poly_line(c, XCB_COORD_MODE_ORIGIN, XRoot(), gc.Id(), count, path.data());
    xcb_flush(c);
}

void BeginScreenDrawing() {
    StartScreenOverlays();
}

void EndScreenDrawing() {
    EndScreenOverlays();
}

HWND WindowFromPoint(int x, int y) {
    const XSize screen = RootSize();
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return 0;
    xcb_connection_t* c = XConnection();
    xcb_window_t root = XRoot();
    xcb_window_t topLevel = XCB_WINDOW_NONE;
    xcb_window_t deepest = root;
    bool insideClient = false;
    for (;;) {
        auto reply = XcbGet(xcb_translate_coordinates_reply,
                            xcb_translate_coordinates(c, root, deepest, x, y));
        if (!reply || reply->child == XCB_WINDOW_NONE) break;
        deepest = reply->child;
        if (topLevel == XCB_WINDOW_NONE) topLevel = deepest;
        if (!insideClient) insideClient = CarriesWmState(deepest);
    }
    if (deepest == root || insideClient) return deepest;
    // Over a frame's decorations: the frame stands for the client it holds. A top-level window
    // that holds no client (override-redirect, or not managed) is itself the window.
    xcb_window_t client = ClientBelow(topLevel);
    return client != XCB_WINDOW_NONE ? client : deepest;
}

}  // namespace x11
