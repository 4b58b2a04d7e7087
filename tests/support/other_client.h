// A second X client, as another program on the desktop would be: its own connection, its own
// windows, grabs and events.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

class OtherClient {
  public:
    OtherClient();
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    xcb_connection_t* Connection() const { return c_; }

    // A round trip: the server has carried out what this client asked for.
    void Sync();

    // Waits for a button press on window.
    bool ReceivesPress(xcb_window_t window);

    // Grabs modifiers+key on the root as a hot-key program does; false when the server refuses.
    bool GrabKey(uint32_t keysym, uint16_t modifiers);

    // A mapped window of this client that has the input focus and listens to key presses.
    xcb_window_t FocusedWindow();
    // Presses of keysym's key that reached this client (on any of its windows or grabs) since the
    // last call.
    int KeyPresses(uint32_t keysym);

  private:
    xcb_connection_t* c_;
    xcb_window_t focused_ = 0;
};
