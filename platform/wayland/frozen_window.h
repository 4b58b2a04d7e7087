// One monitor's part of the frozen picture: a frameless full-screen window of ours that shows the
// picture 1:1 where the monitor showed the screen, and reads the pointer and keys there, since a
// Wayland client sees the pointer only over its own windows.
#pragma once

#include <QWidget>

#include "platform/wayland/pointer_relay.h"
#include "platform/wayland/xor_canvas.h"

class QScreen;

class FrozenWindow : public QWidget {
    Q_OBJECT
  public:
    // Shows the part of canvas that screen covers and hands what the user does to relay; both
    // outlive the window.
    FrozenWindow(QScreen* screen, const XorCanvas& canvas, PointerRelay& relay);

    // The part of the desktop the window stands for, in screen coordinates.
    QRect Area() const { return m_area; }
    // The compositor has made the window full-screen and the window has painted itself after
    // that: the commit of that paint lets the compositor show it, and from then on the pointer
    // over the monitor is the window's. A click before it would go to the desktop beneath.
    bool Presented() const { return m_presented; }
    // Repaints the part of area (screen coordinates) that the window shows.
    void Repaint(const QRegion& area);

  signals:
    void presented();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // On Wayland a client is never told where its windows are, so a global position is the
    // window-local one from the corner of the monitor the window fills.
    QPoint ScreenPoint(const QPointF& local) const;
    void Button(QMouseEvent* event, bool pressed);

    const XorCanvas& m_canvas;
    PointerRelay& m_relay;
    QRect m_area;
    bool m_fullScreen = false;
    bool m_presented = false;
};
