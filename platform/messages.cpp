/*
 * Turns window messages into Qt events queued for the owning widget.
 */
#include "platform/messages.h"

#include <QCoreApplication>
#include <QWidget>

QEvent::Type TMessageEvent::EventType() {
    // Registering again would yield a different type, so it happens once.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool PostMessageA(HWND window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    QWidget* widget = window ? QWidget::find(static_cast<WId>(window)) : nullptr;
    if (!widget) return false;
    // Qt's queue takes ownership and deletes the event.
    QCoreApplication::postEvent(widget, new TMessageEvent(TMessage{msg, wParam, lParam, 0}));
    return true;
}
