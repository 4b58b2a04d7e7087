#include "platform/x11/screen_overlay.h"
#include "platform/x11/x11_api.h"

#include <xcb/shape.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/screen_grab.h"
#include "platform/x11/contrast_tone.h"
#include "platform/x11/screen_pixels.h"
#include "platform/x11/screen_settle.h"
#include "platform/x11/side_connection.h"
#include "platform/x11/xcb.h"

namespace {

// The longest a screen grab waits for the compositor to show the figures as drawn: a compositor
// that hangs, or a program that paints over a figure, costs this once, not the capture.
constexpr int kShowWaitCapMs = 400;

// A window or pixmap of the side connection, destroyed or freed with its owner.
template <xcb_void_cookie_t (*Free)(xcb_connection_t*, uint32_t)>
class SideResource {
  public:
    SideResource(xcb_connection_t* c, uint32_t id) : c_(c), id_(id) {}
    ~SideResource() { Free(c_, id_); }
    SideResource(const SideResource&) = delete;
    SideResource& operator=(const SideResource&) = delete;
    uint32_t Id() const { return id_; }

  private:
    xcb_connection_t* c_;
    uint32_t id_;
};
using SideWindow = SideResource<xcb_destroy_window>;
using SidePixmap = SideResource<xcb_free_pixmap>;

// The figures of one colour and the window that shows them. The window sits at the root's origin
// so that the figure's pixels are its shape as they are.
struct Layer {
    uint32_t pixel = 0;
    QRegion shown;                       // what the drawing calls have made of it
    QRegion onServer;                    // the window's shape as last sent
    std::unique_ptr<SideWindow> window;  // mapped from the first figure on
    std::shared_ptr<SidePixmap> tones;   // the window's picture, where it could be made
    int width = 0, height = 0;
};

// What a figure has begun or ceased to show, with the picture it shows there. The figure's colours
// always differ from what lies beneath, so the screen's colour at a pixel of it tells whether the
// compositor has shown the change yet.
struct FigureChange {
    QRegion where;
    qint64 atMs;  // on the overlay's clock
    std::shared_ptr<SidePixmap> picture;
};

class Overlay;
std::unique_ptr<Overlay>& Instance();

class Overlay {
  public:
    explicit Overlay(SideConnection& side) : side_(side), watch_(side) { Refresh(); }
    ~Overlay() {
        layers_.clear();
        if (argbColormap_) xcb_free_colormap(side_.Connection(), argbColormap_);
    }
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    bool Compositing() const { return compositing_; }
    PaintWatch& Watch() { return watch_; }

    void Toggle(const QRegion& figure, uint32_t pixel) {
        Layer& layer = LayerFor(pixel);
        layer.shown = layer.shown.xored(figure);
        Commit();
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
        xcb_connection_t* c = side_.Connection();
        for (Layer& layer : layers_) {
            const QRegion target = ended_ ? QRegion() : layer.shown;
            if (target == layer.onServer) continue;
            if (!layer.window && target.isEmpty()) continue;
            // Each change is shown before the next is made: a picture the compositor made of the
            // screen before it saw a change may still cover that change's pixels.
            if (compositing_) watch_.WaitPainted(QRegion(screen_), 0);
            // A new window, unmapped, changes nothing on the screen yet; its picture takes a
            // while to make, which the wait for the change's paint must not count.
            if (!layer.window) Fit(layer, target.boundingRect());
            NoteChange(layer, layer.onServer.xored(target) & screen_);
            watch_.Changing(layer.onServer.xored(target) & screen_);
            const bool appears = layer.onServer.isEmpty();
            Fit(layer, target.boundingRect());
            std::vector<xcb_rectangle_t> rects;
            for (const QRect& r : target)
                rects.push_back({static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                                 static_cast<uint16_t>(r.width()),
                                 static_cast<uint16_t>(r.height())});
            // No figure is one pixel just past the screen's corner, which the window reaches
            // for it: mutter keeps showing a window whose shape became empty as it last was.
            if (rects.empty())
                rects.push_back({static_cast<int16_t>(screen_.right() + 1),
                                 static_cast<int16_t>(screen_.bottom() + 1), 1, 1});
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

  private:
    Layer& LayerFor(uint32_t pixel) {
        for (Layer& layer : layers_)
            if (layer.pixel == pixel) return layer;
        layers_.push_back(Layer{});
        layers_.back().pixel = pixel;
        return layers_.back();
    }

    // Creates the layer's window a pixel larger than the screen each way (where an empty figure is
    // shown), or grows it to reach the figure's far corner. A compositor may show a resize before
    // the shape sent with it, which would count as the figure's paint, so the window keeps its
    // size while the figures change.
    void Fit(Layer& layer, const QRect& bounds) {
        if (layer.window && bounds.isEmpty()) return;
        xcb_connection_t* c = side_.Connection();
        const int width =
            std::clamp(std::max({layer.width, screen_.right() + 2, bounds.right() + 1}), 1, 32767);
        const int height = std::clamp(
            std::max({layer.height, screen_.bottom() + 2, bounds.bottom() + 1}), 1, 32767);
        if (!layer.window) {
            const xcb_window_t id = CreateLayerWindow(layer, width, height);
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
        for (Layer& layer : layers_) {
            if (!layer.window) continue;
            // One window at a time, as in Commit: a compositor's picture made after the first
            // went may still show the second, over the very pixels the second covered.
            if (compositing_) watch_.WaitPainted(QRegion(screen_), 0);
            NoteChange(layer, layer.onServer & screen_);
            watch_.Changing(layer.onServer & screen_);
            layer.window.reset();
            layer.tones.reset();
            xcb_flush(side_.Connection());
            layer.onServer = QRegion();
            layer.width = layer.height = 0;
        }
    }

    // A window for a layer's figures, as large as given, showing the tones of the pen (a pixel
    // value of the root's visual) over the screen as it is now: a compositor shows the window's
    // own picture, not an XOR of it with the screen, so the figure's pixels are chosen here to
    // stand out from whatever lies beneath them. The window has an alpha channel where the
    // server offers one, opaque in every pixel: compositors put shadows round override-redirect
    // windows of the root's kind, as round menus (mutter does, and picom where shadows are on),
    // which would trace the figure in grey, and leave windows with alpha bare.
    xcb_window_t CreateLayerWindow(Layer& layer, int width, int height) {
        xcb_connection_t* c = side_.Connection();
        const xcb_screen_t* screen = side_.Screen();
        const PixelLayout* root = RootLayout();
        const xcb_visualid_t argb = root ? ArgbVisual(screen) : 0;
        if (argb && !argbColormap_) {
            argbColormap_ = xcb_generate_id(c);
            xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, argbColormap_, side_.Root(), argb);
        }
        const uint32_t pen = root ? RgbOfPixel(*root, layer.pixel) : 0xFFFFFF;
        const xcb_pixmap_t tones =
            argb ? TonePixmap(c, screen, *root, pen, screen_.width(), screen_.height())
                 : xcb_pixmap_t{XCB_PIXMAP_NONE};
        if (tones != XCB_PIXMAP_NONE) layer.tones = std::make_shared<SidePixmap>(c, tones);

        const xcb_window_t id = xcb_generate_id(c);
        uint32_t mask = XCB_CW_OVERRIDE_REDIRECT;
        std::vector<uint32_t> values;
        if (tones != XCB_PIXMAP_NONE) {
            mask |= XCB_CW_BACK_PIXMAP;
            values.push_back(tones);
        } else {
            mask |= XCB_CW_BACK_PIXEL;
            values.push_back(argb ? 0xFF000000u | pen : layer.pixel);
        }
        if (argb) {
            mask |= XCB_CW_BORDER_PIXEL;
            values.push_back(0);
        }
        values.push_back(1);  // override-redirect
        if (argb) {
            mask |= XCB_CW_COLORMAP;
            values.push_back(argbColormap_);
        }
        xcb_create_window(c, argb ? uint8_t{32} : uint8_t{XCB_COPY_FROM_PARENT}, id, side_.Root(),
                          0, 0, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          argb ? argb : xcb_visualid_t{XCB_COPY_FROM_PARENT}, mask, values.data());
        return id;
    }

    // The screen's pixel layout, or null where the screen can't be read.
    static const PixelLayout* RootLayout() {
        try {
            return &x11::ScreenLayout();
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    // Remembers what a layer begins or stops showing, for the next screen grab to wait until the
    // compositor has shown it wherever the grab reads.
    void NoteChange(const Layer& layer, const QRegion& where) {
        if (!compositing_ || !layer.tones || where.isEmpty()) return;
        if (!clock_.isValid()) clock_.start();
        const qint64 now = clock_.elapsed();
        // A change older than the longest wait has long been shown, or never will be.
        std::erase_if(changes_,
                      [&](const FigureChange& c) { return now - c.atMs > kShowWaitCapMs; });
        changes_.push_back({where, now, layer.tones});
    }

    // The colour (0xRRGGBB) of one pixel of a drawable: a layer's picture (32 bits, alpha high)
    // or, given the screen's layout, the root.
    std::optional<uint32_t> PixelAt(xcb_drawable_t drawable, QPoint at,
                                    const PixelLayout* screen = nullptr) {
        xcb_connection_t* c = side_.Connection();
        XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(at.x()),
                          static_cast<int16_t>(at.y()), 1, 1, ~0u),
            nullptr));
        const int bytes = screen ? screen->BitsPerPixel() / 8 : 4;
        if (!image || xcb_get_image_data_length(image.get()) < bytes) return std::nullopt;
        uint32_t pixel = 0;
        std::memcpy(&pixel, xcb_get_image_data(image.get()), bytes);
        return screen ? RgbOfPixel(*screen, pixel) : pixel & 0xFFFFFF;
    }

  public:
    // Waits (bounded) until the screen shows, inside area, the figures as they were last drawn.
    // The paint watch alone can be misled by a compositor that paints frame after frame (mutter
    // does, at the display's rate): a frame it was already making when a figure changed reports
    // paints over the figure's pixels, and still shows the figure as it was.
    void AwaitShown(const QRect& area) {
        if (changes_.empty()) return;
        // A few pixels inside area of each change, one from each of its first rectangles (a band
        // or an outline has few), with the colour a figure shows there. What a pixel shows now
        // decides, whatever changes led to it: a band moved and taken away shows nothing.
        struct Sample {
            QPoint at;
            uint32_t colour;
            bool shown;
        };
        std::vector<Sample> samples;
        for (const FigureChange& change : changes_) {
            int rects = 0;
            for (const QRect& r : change.where& area) {
                if (++rects > 8) break;
                const QPoint at = r.center();
                const Layer* showing = LayerShowing(at);
                const SidePixmap* picture = showing ? showing->tones.get() : change.picture.get();
                if (!picture) continue;
                if (auto colour = PixelAt(picture->Id(), at))
                    samples.push_back({at, *colour, showing != nullptr});
            }
        }
        const qint64 lastChangeMs = changes_.back().atMs;
        std::erase_if(changes_, [&](const FigureChange& change) {
            return area.contains(change.where.boundingRect());
        });
        const PixelLayout* root = RootLayout();
        if (!root) return;
        while (!samples.empty() && clock_.elapsed() - lastChangeMs <= kShowWaitCapMs) {
            std::erase_if(samples, [&](const Sample& s) {
                const auto now = PixelAt(side_.Root(), s.at, root);
                return !now || (*now == s.colour) == s.shown;
            });
            if (!samples.empty()) side_.WaitForEvents(2);
        }
    }

  private:
    // The layer whose window shows a figure at the point, if any.
    const Layer* LayerShowing(QPoint at) const {
        if (ended_) return nullptr;
        for (const Layer& layer : layers_)
            if (layer.window && layer.onServer.contains(at)) return &layer;
        return nullptr;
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
    xcb_colormap_t argbColormap_ = 0;
    std::vector<FigureChange> changes_;
    QElapsedTimer clock_;
    bool compositing_ = false;
    bool ended_ = false;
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
    overlay->Watch().WaitPainted(QRegion(area), kQuietAfterPaintMs);
    overlay->AwaitShown(area);
}
