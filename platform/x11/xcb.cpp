/*
 * Borrows the X connection Qt already holds and asks the server small questions over it, waiting
 * for each reply. Requests go through XConnection, which throws without X; HasXConnection tests
 * for it without throwing. A request that fails gives a fallback or an empty result.
 */
#include "platform/x11/xcb.h"

#include <QGuiApplication>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/sysutils.h"

namespace {

xcb_connection_t* QtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

bool HasXConnection() {
    return QtConnection() != nullptr;
}

xcb_connection_t* XConnection() {
    xcb_connection_t* connection = QtConnection();
    // Without X there may be no window to show this in, only a terminal, which may not show
    // Chinese: the English words follow for that case.
    if (!connection)
        throw Exception(QString::fromUtf8(
            "本程序需要 X11 显示（This program needs an X11 display: QT_QPA_PLATFORM=xcb）"));
    return connection;
}

xcb_screen_t* XScreen() {
    // Qt opens the default screen of the display; the desktop is the first screen's root.
    return xcb_setup_roots_iterator(xcb_get_setup(XConnection())).data;
}

xcb_window_t XRoot() {
    return XScreen()->root;
}

XSize RootSize() {
    xcb_screen_t* screen = XScreen();
    auto geometry = XcbGet(xcb_get_geometry_reply, xcb_get_geometry(XConnection(), screen->root));
    // The set-up size may be out of date, but still serves when the request fails.
    if (!geometry) return {screen->width_in_pixels, screen->height_in_pixels};
    return {geometry->width, geometry->height};
}

xcb_atom_t XAtom(const char* name) {
    static std::map<std::string, xcb_atom_t> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    // The 0 lets the server create an unknown name, so NONE means the request failed.
    auto reply =
        XcbGet(xcb_intern_atom_reply, xcb_intern_atom(XConnection(), 0, std::strlen(name), name));
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    cache.emplace(name, atom);
    return atom;
}

XProperty32 GetProperty32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    // The limit counts 32-bit units: items past the first 1024 are not read.
    auto reply = XcbGet(xcb_get_property_reply,
                        xcb_get_property(XConnection(), 0, window, property, type, 0, 1024));
    XProperty32 result;
    // A property of another type passes if its format is 32, but carries no value: present, with
    // count 0.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32) return result;
    result.present = true;
    result.count = xcb_get_property_value_length(reply.get()) / 4;
    // At least one element, so items is never null when present is true.
    result.items.reset(new uint32_t[result.count ? result.count : 1]);
    std::memcpy(result.items.get(), xcb_get_property_value(reply.get()), result.count * 4);
    return result;
}
