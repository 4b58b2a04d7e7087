// A second connection to the display Qt shows on, for work whose events must not wait for Qt's
// event loop: watching the screen being painted, and the windows that stand in for drawing on it.
#pragma once

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <functional>
#include <memory>

class QSocketNotifier;

class SideConnection {
  public:
    // The process's side connection, opened at first use. Null where it cannot be had: no X
    // display, the connection refused, or the server without the DAMAGE or SHAPE extension.
    static SideConnection* Get();

    SideConnection(const SideConnection&) = delete;
    SideConnection& operator=(const SideConnection&) = delete;
    ~SideConnection();

    xcb_connection_t* Connection() const { return c_; }
    xcb_window_t Root() const { return root_; }
    // The screen's description in the connection's set-up: root, depth and visuals.
    const xcb_screen_t* Screen() const { return xscreen_; }
    int ScreenNumber() const { return screen_; }

    // Where damage events go; each event is seen once, whoever reads it off the connection.
    void OnDamage(std::function<void(const xcb_damage_notify_event_t&)> handler);
    // Hands on every event that has arrived; never waits.
    void Drain();
    // Waits until something arrives or timeoutMs passes (Drain first, so nothing read is missed).
    bool WaitForEvents(int timeoutMs);
    // A round trip: everything sent before it has been carried out.
    void Sync();

  private:
    SideConnection(xcb_connection_t* c, int screen);

    xcb_connection_t* c_;
    int screen_;
    const xcb_screen_t* xscreen_ = nullptr;
    xcb_window_t root_;
    uint8_t damageEvent_ = 0;
    std::function<void(const xcb_damage_notify_event_t&)> onDamage_;
    // Reads events while the event loop idles, so a damage watch left running does not pile
    // events up in the connection.
    std::unique_ptr<QSocketNotifier> notifier_;
};
