#include "platform/x11/side_connection.h"

#include <poll.h>
#include <xcb/shape.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdlib>

#include "platform/x11/xcb.h"

// Xlib only names the display Qt opened; it comes last, as its macros clash with Qt's headers.
#include <X11/Xlib.h>

namespace {

std::unique_ptr<SideConnection>& Instance() {
    static std::unique_ptr<SideConnection> instance;
    return instance;
}

bool HasExtension(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

}  // namespace

SideConnection* SideConnection::Get() {
    static bool tried = false;
    if (tried || !HasXConnection()) return Instance().get();
    tried = true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const char* name = x11 && x11->display() ? DisplayString(x11->display()) : nullptr;
    int screen = 0;
    xcb_connection_t* c = xcb_connect(name, &screen);
    if (xcb_connection_has_error(c) || !HasExtension(c, &xcb_damage_id) ||
        !HasExtension(c, &xcb_shape_id)) {
        xcb_disconnect(c);
        return nullptr;
    }
    // DAMAGE sends nothing to a client that has not said which version it speaks.
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    Instance().reset(new SideConnection(c, screen));
    // Closed while Qt's event loop still exists, as its socket notifier needs.
    qAddPostRoutine([] { Instance().reset(); });
    return Instance().get();
}

SideConnection::SideConnection(xcb_connection_t* c, int screen) : c_(c), screen_(screen) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    xscreen_ = it.data;
    root_ = it.data->root;
    damageEvent_ = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
    notifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

SideConnection::~SideConnection() {
    notifier_.reset();
    // The server destroys whatever windows and damage watches the connection still holds.
    xcb_disconnect(c_);
}

void SideConnection::OnDamage(std::function<void(const xcb_damage_notify_event_t&)> handler) {
    onDamage_ = std::move(handler);
}

void SideConnection::Drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        XcbReply<xcb_generic_event_t> owned(event);
        // Errors of requests whose outcome nothing waits for (a window already gone) are dropped.
        if ((event->response_type & 0x7F) == damageEvent_ + XCB_DAMAGE_NOTIFY && onDamage_)
            onDamage_(*reinterpret_cast<const xcb_damage_notify_event_t*>(event));
    }
}

bool SideConnection::WaitForEvents(int timeoutMs) {
    Drain();
    xcb_flush(c_);
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    return poll(&fd, 1, std::max(0, timeoutMs)) > 0;
}

void SideConnection::Sync() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}
