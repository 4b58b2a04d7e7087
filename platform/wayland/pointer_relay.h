// The pointer and keys of the frozen picture's windows, handed to the mode as the X11 mouse hook
// hands on the pointer: positions in screen coordinates, moves merged, and Esc as WM_CANCELMODE.
#pragma once

#include <QPoint>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/mouse_hook.h"

class PointerRelay {
  public:
    using Handler = std::function<void(uintptr_t message, const MouseEvent& event)>;

    PointerRelay();
    PointerRelay(const PointerRelay&) = delete;
    PointerRelay& operator=(const PointerRelay&) = delete;

    // Who is told from now on; empty: nobody. May be called from inside the handler's own call.
    void SetHandler(Handler handler);

    // The pointer is at point (screen coordinates). Only the latest position matters, and a
    // mouse reports up to a thousand moves a second: moves are handed on once after the current
    // pass of the event loop, and no sooner than kMoveSpacing after the last one handed on.
    void Moved(QPoint point, uint32_t time);
    // A press, release or WM_CANCELMODE at point: the moves before it are the handler's first.
    void Message(uintptr_t message, QPoint point, uint32_t time);
    // Where the pointer was last seen, for a key that carries no position.
    QPoint Last() const { return m_last; }
    // A move still waiting is dropped: the windows it came from are gone.
    void Drop();

  private:
    static constexpr std::chrono::milliseconds kMoveSpacing{4};

    // Qt on Wayland gives no time to some events (the pointer entering a window, keys): those
    // take the time of the last event that had one, so that times never go back.
    uint32_t Stamp(uint32_t time);
    void DeliverMove();
    void Call(uintptr_t message, QPoint point, uint32_t time);

    // Shared so that the handler in its call stays alive when it replaces itself.
    std::shared_ptr<const Handler> m_handler;
    QPoint m_last;
    uint32_t m_moveTime = 0;
    uint32_t m_lastTime = 0;
    bool m_movePending = false;
    std::chrono::steady_clock::time_point m_lastDelivered;
    QTimer m_moveTimer;
};
