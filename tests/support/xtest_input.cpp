#include "tests/support/xtest_input.h"

#include <xcb/xtest.h>

#include <gtest/gtest.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <vector>

#include "platform/x11/xcb.h"
#include "tests/support/xtest_helpers.h"

namespace {

// Markers sent to ourselves through the server: the server sends a client its events in the order
// it made them, so a marker that comes back has come after every event made before it was sent.
// Qt reads the connection on a thread of its own and hands the events to the main thread later,
// which is why a round trip alone does not say the main thread has had them.
struct MarkerFilter : QAbstractNativeEventFilter {
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        auto* marker = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (marker->window != window) return false;
        seen = marker->data.data32[0];
        return true;
    }
    xcb_window_t window = 0;
    uint32_t sent = 0, seen = 0;
};

MarkerFilter& Markers() {
    // Lives as long as the program: the filter must outlast every event loop that may call it.
    static MarkerFilter* markers = [] {
        auto* filter = new MarkerFilter;
        xcb_connection_t* c = XConnection();
        filter->window = xcb_generate_id(c);
        xcb_create_window(c, 0, filter->window, XRoot(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        QCoreApplication::instance()->installNativeEventFilter(filter);
        return filter;
    }();
    return *markers;
}

// The mouse hook hands merged moves on no sooner than this after the last one it handed on
// (kMoveSpacing in platform/mouse_hook.cpp).
constexpr int kHookMoveSpacingMs = 4;

void Fake(uint8_t type, uint32_t keysym) {
    xcb_test_fake_input(XConnection(), type, KeycodeOf(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_flush(XConnection());
}

void Down(std::initializer_list<uint32_t> keysyms) {
    for (uint32_t keysym : keysyms) Fake(XCB_KEY_PRESS, keysym);
}

void Up(std::initializer_list<uint32_t> keysyms) {
    std::vector<uint32_t> reversed(keysyms);
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) Fake(XCB_KEY_RELEASE, *it);
}

}  // namespace

bool AwaitEventsSoFar() {
    MarkerFilter& markers = Markers();
    xcb_client_message_event_t marker{};
    marker.response_type = XCB_CLIENT_MESSAGE;
    marker.format = 32;
    marker.window = markers.window;
    marker.type = XAtom("TOVRIX_TEST_MARKER");
    marker.data.data32[0] = ++markers.sent;
    // No event mask: the event goes to the window's creator, which is this connection.
    xcb_send_event(XConnection(), 0, markers.window, 0, reinterpret_cast<const char*>(&marker));
    xcb_flush(XConnection());
    // A later marker may come back first: the input can open a modal dialog whose own event loop
    // takes this marker, and the dialog's user sends and awaits the next one before it closes.
    const uint32_t awaited = markers.sent;
    if (!WaitUntil([&] { return markers.seen >= awaited; })) {
        ADD_FAILURE() << "the events the server sent until now never reached Qt's main thread";
        return false;
    }
    // What the events turned into (Qt's input events, messages posted by the handlers) is
    // delivered in the next pass of the event loop.
    QCoreApplication::processEvents();
    return true;
}

void PressKeys(std::initializer_list<uint32_t> keysyms) {
    Down(keysyms);
    Up(keysyms);
    AwaitEventsSoFar();
}

void HoldKeys(std::initializer_list<uint32_t> keysyms, int holdMs) {
    Down(keysyms);
    // How long a finger stays on the keys is the point here, and the server's repeat depends
    // on it: the caller gives the time, as a user would hold the keys for it.
    SyncX(holdMs);
    Up(keysyms);
    AwaitEventsSoFar();
}

void FakeMove(int x, int y) {
    xcb_test_fake_input(XConnection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XRoot(), x, y, 0);
    xcb_flush(XConnection());
    if (!AwaitEventsSoFar()) return;
    // The hook took the move's raw event before the marker came back and handed it on at the
    // latest its spacing after that; once the spacing has passed, the next pass of the event
    // loop has run the hook's call and whatever the program does with the move.
    QElapsedTimer sinceMarker;
    sinceMarker.start();
    WaitUntil([&] { return sinceMarker.elapsed() > kHookMoveSpacingMs; });
    QCoreApplication::processEvents();
}

void WarpPointer(int x, int y) {
    xcb_warp_pointer(XConnection(), XCB_WINDOW_NONE, XRoot(), 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
    SyncX();
}

void FakeButton(bool press) {
    xcb_test_fake_input(XConnection(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(XConnection());
    // The hook calls the program for a button at once, after any move still waiting with it.
    AwaitEventsSoFar();
}

void FakeClick() {
    FakeButton(true);
    FakeButton(false);
}

void FakeTap() {
    for (uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE})
        xcb_test_fake_input(XConnection(), type, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(XConnection());
    AwaitEventsSoFar();
}

QString Xdo(const QStringList& args) {
    return RunProgram("xdotool", args).output.trimmed();
}
