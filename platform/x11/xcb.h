// The X connection that the layer shares with Qt, and RAII for what XCB hands out.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Replies and events from XCB are malloc'ed and must be freed with free().
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// Runs one request's reply function and drops its error, if any: a window that vanished between
// two requests is an ordinary event here, not something to report on the console.
template <typename Reply, typename Cookie>
XcbReply<Reply> XcbGet(Reply* (*replyFn)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                       Cookie cookie);

// Qt's own connection: our requests are ordered with the ones Qt makes for its windows.
// XConnection throws Exception when Qt runs on another platform or not at all.
bool HasXConnection();
xcb_connection_t* XConnection();
xcb_screen_t* XScreen();
xcb_window_t XRoot();
// The root window's size as the server has it now. The size in the connection's set-up data is
// the one at connection time: a monitor plugged in or taken away, or a resolution change, alters
// the root without telling the set-up data.
struct XSize {
    int width = 0, height = 0;
};
XSize RootSize();

// Interned once and cached.
xcb_atom_t XAtom(const char* name);

// A window property of 32-bit items (WINDOW, CARDINAL, ATOM); empty when it is absent.
struct XProperty32 {
    bool present = false;
    std::unique_ptr<uint32_t[]> items;
    uint32_t count = 0;
};
XProperty32 GetProperty32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

template <typename Reply, typename Cookie>
XcbReply<Reply> XcbGet(Reply* (*replyFn)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                       Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply* reply = replyFn(XConnection(), cookie, &error);
    std::free(error);
    return XcbReply<Reply>(reply);
}
