#include "platform/screen_overlay.h"

#include <xcb/shape.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/screen_settle.h"
#include "platform/side_connection.h"
#include "platform/xcb.h"

namespace {

// A window of the side connection, destroyed with its owner.
class SideWindow {
  public:
    SideWindow(xcb_connection_t* c, xcb_window_t id) : c_(c), id_(id) {}
    ~SideWindow() { xcb_destroy_window(c_, id_); }
    SideWindow(const SideWindow&) = delete;
    SideWindow& operator=(const SideWindow&) = delete;
    xcb_window_t Id() const { return id_; }

  private:
    xcb_connection_t* c_;
    xcb_window_t id_;
};

// The figures of one colour and the window that shows them. The window sits at the root's origin
// so that the figure's pixels are its shape as they are.
struct Layer {
    uint32_t pixel = 0;
    QRegion shown;                       // what the drawing calls have made of it
    QRegion onServer;                    // the window's shape as last sent
    std::unique_ptr<SideWindow> window;  // mapped from the first figure on
    int width = 0, height = 0;
};

class Overlay;
std::unique_ptr<Overlay>& Instance();

class Overlay {
  public:
    explicit Overlay(SideConnection& side) : side_(side), watch_(side) { Refresh(); }

    bool Compositing() const { return compositing_; }
    PaintWatch& Watch() { return watch_; }

    void Toggle(const QRegion& figure, uint32_t pixel) {
        Layer& layer = LayerFor(pixel);
        layer.shown = layer.shown.xored(figure);
        Commit();
    }

    void Wipe() {
        for (Layer& layer : layers_) layer.shown = QRegion();
        if (commitQueued_) return;
        commitQueued_ = true;
        QTimer::singleShot(0, qApp, [] {
            if (Overlay* overlay = Instance().get()) overlay->CommitIfQueued();
        });
    }

    void Start() {
        TakeAway();
        layers_.clear();
        ended_ = false;
        Refresh();
    }

    void End() {
        TakeAway();
        ended_ = true;
    }

    // Brings the windows up to the figures. A window once made stays mapped, and an empty shape
    // hides it: a compositor may keep the shape a window had when it was unmapped and show that,
    // not the new one, when it comes back.
    void Commit() {
        commitQueued_ = false;
        xcb_connection_t* c = side_.Connection();
        for (Layer& layer : layers_) {
            const QRegion target = ended_ ? QRegion() : layer.shown;
            if (target == layer.onServer) continue;
            if (!layer.window && target.isEmpty()) continue;
            // Each change is shown before the next is made: a picture the compositor made of the
            // screen before it saw a change may still cover that change's pixels.
            if (compositing_) watch_.WaitPainted(QRegion(screen_), 0);
            watch_.Changing(layer.onServer.xored(target) & screen_);
            const bool appears = layer.onServer.isEmpty();
            Fit(layer, target.boundingRect());
            std::vector<xcb_rectangle_t> rects;
            for (const QRect& r : target)
                rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                                 static_cast<uint16_t>(r.width()),
                                 static_cast<uint16_t>(r.height())});
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                 XCB_CLIP_ORDERING_UNSORTED, layer.window->Id(), 0, 0, rects.size(),
                                 rects.data());
            layer.onServer = target;
            if (appears) {
                // Raised each time it shows again: windows mapped since would stand above it.
                const uint32_t above = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(c, layer.window->Id(), XCB_CONFIG_WINDOW_STACK_MODE, &above);
                xcb_map_window(c, layer.window->Id());
            }
        }
        xcb_flush(c);
    }

    void CommitIfQueued() {
        if (commitQueued_) Commit();
    }

  private:
    Layer& LayerFor(uint32_t pixel) {
        for (Layer& layer : layers_)
            if (layer.pixel == pixel) return layer;
        layers_.push_back(Layer{});
        layers_.back().pixel = pixel;
        return layers_.back();
    }

    // Creates the layer's window as large as the screen, or grows it to reach the figure's far
    // corner. A compositor may show a resize before the shape sent with it, which would count as
    // the figure's paint, so the window keeps its size while the figures change.
    void Fit(Layer& layer, const QRect& bounds) {
        if (layer.window && bounds.isEmpty()) return;
        xcb_connection_t* c = side_.Connection();
        const int width =
            std::clamp(std::max({layer.width, screen_.right() + 1, bounds.right() + 1}), 1, 32767);
        const int height = std::clamp(
            std::max({layer.height, screen_.bottom() + 1, bounds.bottom() + 1}), 1, 32767);
        if (!layer.window) {
            const xcb_window_t id = xcb_generate_id(c);
            const uint32_t values[] = {layer.pixel, 1};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, id, side_.Root(), 0, 0, width, height, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            // No input shape at all: presses, moves and releases go to the window beneath.
            xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                                 XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 0, nullptr);
            const char wmClass[] = "tovrix-overlay\0TovrixOverlay";
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                sizeof wmClass, wmClass);
            layer.window = std::make_unique<SideWindow>(c, id);
            layer.onServer = QRegion();
        } else if (width != layer.width || height != layer.height) {
            const uint32_t size[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
            xcb_configure_window(c, layer.window->Id(),
                                 XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        }
        layer.width = width;
        layer.height = height;
    }

    // Destroys every window; what they showed is a change the next screen grab waits for.
    void TakeAway() {
        commitQueued_ = false;
        for (Layer& layer : layers_) {
            if (!layer.window) continue;
            // One window at a time, as in Commit: a compositor's picture made after the first
            // went may still show the second, over the very pixels the second covered.
            if (compositing_) watch_.WaitPainted(QRegion(screen_), 0);
            watch_.Changing(layer.onServer & screen_);
            layer.window.reset();
            xcb_flush(side_.Connection());
            layer.onServer = QRegion();
            layer.width = layer.height = 0;
        }
    }

    // Asks the server, in one round trip, whether a compositor runs and how large the screen is.
    void Refresh() {
        xcb_connection_t* c = side_.Connection();
        if (!cmAtom_) {
            char name[32];
            std::snprintf(name, sizeof name, "_NET_WM_CM_S%d", side_.ScreenNumber());
            XcbReply<xcb_intern_atom_reply_t> atom(
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
            cmAtom_ = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        }
        auto ownerCookie = xcb_get_selection_owner(c, cmAtom_);
        auto geometryCookie = xcb_get_geometry(c, side_.Root());
        XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, ownerCookie, nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, geometryCookie, nullptr));
        compositing_ = owner && owner->owner != XCB_WINDOW_NONE;
        if (geometry) screen_ = QRect(0, 0, geometry->width, geometry->height);
    }

    SideConnection& side_;
    PaintWatch watch_;
    std::vector<Layer> layers_;
    xcb_atom_t cmAtom_ = XCB_ATOM_NONE;
    bool compositing_ = false;
    bool ended_ = false;
    bool commitQueued_ = false;
    QRect screen_;
};

std::unique_ptr<Overlay>& Instance() {
    static std::unique_ptr<Overlay> instance;
    return instance;
}

// The overlay, made at first use; null where no side connection can be had.
Overlay* Get() {
    if (!Instance()) {
        SideConnection* side = SideConnection::Get();
        if (!side) return nullptr;
        Instance() = std::make_unique<Overlay>(*side);
        // Its windows and watch belong to the side connection, so they go before it does.
        qAddPostRoutine([] { Instance().reset(); });
    }
    return Instance().get();
}

}  // namespace

bool OverlayDrawing() {
    Overlay* overlay = Get();
    return overlay && overlay->Compositing();
}

void ToggleOverlayFigure(const QRegion& figure, uint32_t pixel) {
    if (Overlay* overlay = Get()) overlay->Toggle(figure, pixel);
}

void WipeOverlayFigures() {
    if (Overlay* overlay = Get()) overlay->Wipe();
}

bool RepaintScreenAndSettle(const QRegion& own) {
    Overlay* overlay = Get();
    SideConnection* side = SideConnection::Get();
    if (!overlay || !side) return false;
    xcb_connection_t* c = side->Connection();
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, side->Root()), nullptr));
    if (!geometry) return false;
    const QRegion screen(0, 0, geometry->width, geometry->height);
    overlay->Watch().Changing(screen - own);
    ExposeScreen(c, side->Root(), geometry->width, geometry->height);
    overlay->Watch().WaitPainted(screen, kQuietAfterPaintMs);
    return true;
}

void StartScreenOverlays() {
    if (Overlay* overlay = Get()) overlay->Start();
}

void EndScreenOverlays() {
    // Nothing was ever drawn where no overlay exists yet.
    if (Overlay* overlay = Instance().get()) overlay->End();
}

void SettleScreen(const QRect& area) {
    Overlay* overlay = Instance().get();
    if (!overlay) return;
    overlay->CommitIfQueued();
    overlay->Watch().WaitPainted(QRegion(area), kQuietAfterPaintMs);
}
