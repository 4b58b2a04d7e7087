/*
 * Merges pointer moves behind a timer and passes other messages on at once. Moved only records the
 * position; DeliverMove sends it when the timer fires, or earlier when Message must have it out
 * first.
 */
#include "platform/wayland/pointer_relay.h"

PointerRelay::PointerRelay() {
    m_moveTimer.setSingleShot(true);
    m_moveTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_moveTimer, &QTimer::timeout, [this] { DeliverMove(); });
}

void PointerRelay::SetHandler(Handler handler) {
    m_handler = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
}

uint32_t PointerRelay::Stamp(uint32_t time) {
    if (time == 0) return m_lastTime;
    m_lastTime = time;
    return time;
}

void PointerRelay::Moved(QPoint point, uint32_t time) {
    time = Stamp(time);
    m_last = point;
    m_moveTime = time;
    if (m_movePending) return;
    m_movePending = true;
    // With the last move handed on 1 ms ago the timer gets 3 ms. Rounding up keeps the spacing
    // from falling short, and 0 still waits for the event loop.
    const auto due = m_lastDelivered + kMoveSpacing;
    const auto now = std::chrono::steady_clock::now();
    m_moveTimer.start(due > now ? std::chrono::ceil<std::chrono::milliseconds>(due - now)
                                : std::chrono::milliseconds(0));
}

void PointerRelay::Message(uintptr_t message, QPoint point, uint32_t time) {
    time = Stamp(time);
    DeliverMove();
    m_last = point;
    Call(message, point, time);
}

void PointerRelay::Drop() {
    m_moveTimer.stop();
    m_movePending = false;
}

void PointerRelay::DeliverMove() {
    m_moveTimer.stop();
    if (!m_movePending) return;
    // Cleared before the handler runs, so a move it causes is queued anew.
    m_movePending = false;
    m_lastDelivered = std::chrono::steady_clock::now();
    Call(WM_MOUSEMOVE, m_last, m_moveTime);
}

void PointerRelay::Call(uintptr_t message, QPoint point, uint32_t time) {
    // This copy keeps the handler alive even if it calls SetHandler.
    const std::shared_ptr<const Handler> handler = m_handler;
    if (!handler) return;
    const MouseEvent event{point.x(), point.y(), time};
    (*handler)(message, event);
}
