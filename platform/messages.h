// Window messages that the layer posts to the program's windows.
//
// A message is a Qt event carrying a window, a message number and two parameters, all the hot
// keys and the layer's other notices need; it is queued like any posted
// event, so it is handled whenever the user-interface thread next takes events, also inside the
// loop of a modal dialog.
#pragma once

#include <QEvent>
#include <cstdint>

#include "platform/windows.h"

constexpr uint32_t WM_HOTKEY = 0x0312;

struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

class TMessageEvent : public QEvent {
  public:
    explicit TMessageEvent(const TMessage& message) : QEvent(EventType()), Message(message) {}
    static QEvent::Type EventType();
    TMessage Message;
};

// Queues the message for the widget whose native window is window. False when no widget of this
// program owns that window.
bool PostMessageA(HWND window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
