#include "platform/wayland/frozen_window.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>

FrozenWindow::FrozenWindow(QScreen* screen, const XorCanvas& canvas, PointerRelay& relay)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      m_canvas(canvas),
      m_relay(relay),
      m_area(screen->geometry()) {
    // Every pixel comes from the picture: nothing to clear first, nothing to blend.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setWindowTitle(QStringLiteral("Tovrix屏幕捕捉"));
    setScreen(screen);
    setGeometry(m_area);
}

void FrozenWindow::Repaint(const QRegion& area) {
    const QRegion mine = area & m_area;
    if (!mine.isEmpty()) update(mine.translated(-m_area.topLeft()));
}

void FrozenWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (m_canvas.Shown().isNull()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    // 1:1 wherever the picture has one pixel per device pixel; the scaled case is drawn without
    // smoothing so that every figure pixel stays sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const QRect& part : event->region()) {
        const QRectF source = m_canvas.PictureRect(part.translated(m_area.topLeft()));
        painter.drawImage(QRectF(part), m_canvas.Shown(), source);
    }
    if (m_fullScreen && !m_presented && size() == m_area.size() && event->rect() == rect()) {
        m_presented = true;
        emit presented();
    }
}

QPoint FrozenWindow::ScreenPoint(const QPointF& local) const {
    return QPoint(static_cast<int>(std::floor(local.x())),
                  static_cast<int>(std::floor(local.y()))) +
           m_area.topLeft();
}

void FrozenWindow::mouseMoveEvent(QMouseEvent* event) {
    m_relay.Moved(ScreenPoint(event->position()), static_cast<uint32_t>(event->timestamp()));
}

void FrozenWindow::enterEvent(QEnterEvent* event) {
    // The windows may appear under a pointer that then stays still: where it is counts as a move,
    // so that the window under it is outlined at once.
    m_relay.Moved(ScreenPoint(event->position()), static_cast<uint32_t>(event->timestamp()));
}

void FrozenWindow::Button(QMouseEvent* event, bool pressed) {
    uintptr_t message = 0;
    switch (event->button()) {
        case Qt::LeftButton:
            message = pressed ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            break;
        case Qt::MiddleButton:
            message = pressed ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            break;
        case Qt::RightButton:
            message = pressed ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            break;
        default:
            return;  // further buttons mean nothing to the modes
    }
    m_relay.Message(message, ScreenPoint(event->position()),
                    static_cast<uint32_t>(event->timestamp()));
}

void FrozenWindow::mousePressEvent(QMouseEvent* event) {
    Button(event, true);
}

// A quick second click is a press like any other to the modes.
void FrozenWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    Button(event, true);
}

void FrozenWindow::mouseReleaseEvent(QMouseEvent* event) {
    Button(event, false);
}

void FrozenWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat())
        m_relay.Message(WM_CANCELMODE, m_relay.Last(), static_cast<uint32_t>(event->timestamp()));
}

void FrozenWindow::changeEvent(QEvent* event) {
    // Only the compositor's word counts (a spontaneous change), not showFullScreen's own request.
    // Wayland compositors apply it with their configure, which the next commit answers: paint
    // once more so that there is one.
    if (event->type() == QEvent::WindowStateChange && event->spontaneous()) {
        const bool fullScreen = windowState() & Qt::WindowFullScreen;
        if (fullScreen && !m_fullScreen) update();
        m_fullScreen = fullScreen;
    }
    QWidget::changeEvent(event);
}

void FrozenWindow::hideEvent(QHideEvent* event) {
    m_fullScreen = false;
    m_presented = false;
    QWidget::hideEvent(event);
}
