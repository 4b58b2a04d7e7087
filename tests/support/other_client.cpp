#include "tests/support/other_client.h"

#include <vector>

#include "platform/x11/xcb.h"
#include "tests/support/xtest_helpers.h"
#include "tests/support/xtest_input.h"

OtherClient::OtherClient() : c_(xcb_connect(nullptr, nullptr)) {}

OtherClient::~OtherClient() {
    xcb_disconnect(c_);
}

void OtherClient::Sync() {
    XcbReply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

bool OtherClient::ReceivesPress(xcb_window_t window) {
    return WaitUntil([&] {
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c_)}) {
            if ((event->response_type & 0x7F) != XCB_BUTTON_PRESS) continue;
            auto* press = reinterpret_cast<xcb_button_press_event_t*>(event.get());
            if (press->event == window) return true;
        }
        return false;
    });
}

bool OtherClient::GrabKey(uint32_t keysym, uint16_t modifiers) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_void_cookie_t cookie = xcb_grab_key_checked(c_, 0, root, modifiers, KeycodeOf(keysym),
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    XcbReply<xcb_generic_error_t> error(xcb_request_check(c_, cookie));
    return !error;
}

xcb_window_t OtherClient::FocusedWindow() {
    if (!focused_) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        focused_ = xcb_generate_id(c_);
        uint32_t values[] = {0x808080, 1, XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, focused_, screen->root, 700, 500, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, focused_);
    }
    // The window manager moves the focus on its own when a window it knew goes away, so the
    // focus is set again until it stays here.
    WaitUntil([&] {
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, focused_, XCB_CURRENT_TIME);
        Sync();
        // The window manager's change of focus, if it makes one, follows ours: a while in which it
        // would have come shows that the focus stays, which no event does.
        SyncX(50);
        XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return focus && focus->focus == focused_;
    });
    return focused_;
}

int OtherClient::KeyPresses(uint32_t keysym) {
    // Keys faked on the test's connection are done once it has had a round trip; this client's
    // own round trip then brings every event they made.
    SyncX();
    Sync();
    const xcb_keycode_t keycode = KeycodeOf(keysym);
    int presses = 0;
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c_)}) {
        if ((event->response_type & 0x7F) != XCB_KEY_PRESS) continue;
        presses += reinterpret_cast<xcb_key_press_event_t*>(event.get())->detail == keycode;
    }
    return presses;
}
