// The frozen picture on which the area and the window under the pointer are chosen. On Wayland a
// client can neither draw over other windows nor see the pointer outside its own, so the screen
// is taken once and shown full-screen on every monitor in windows of ours; the band and the
// outline are drawn on that picture, and the pointer is read from these windows.
#pragma once

#include <QImage>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/mouse_hook.h"
#include "platform/wayland/pointer_relay.h"
#include "platform/wayland/xor_canvas.h"
#include "platform/windows.h"

class FrozenWindow;

class FrozenScreen {
  public:
    FrozenScreen() = default;
    FrozenScreen(const FrozenScreen&) = delete;
    FrozenScreen& operator=(const FrozenScreen&) = delete;
    ~FrozenScreen();

    // Shows picture over the whole desktop, the bounding rectangle of the screens Qt knows, one
    // window per screen, and takes the keyboard. Returns once the compositor has been given every
    // window's first full picture, or after kPresentTimeout when it never asks for one (a
    // compositor that keeps the windows hidden); Shown() is true either way. Shown again, it
    // starts over with the new picture and no figures.
    void Show(const QImage& picture);
    // Takes the windows away; the figures go with them.
    void Hide();
    bool Shown() const { return !m_windows.empty(); }
    // The picture shown, in 32-bit RGB; null while nothing is.
    const QImage& Picture() const { return m_canvas.Picture(); }

    // As XorCanvas::DrawPolyline, on what the windows show, in screen coordinates; only the
    // changed pixels are painted again.
    void DrawXorPolyline(const TPoint* points, int count, uint32_t rgb, int width);
    void ClearFigures();

    // Who is told of the pointer over the windows and of Esc: WM_MOUSEMOVE (merged, at most
    // once per pass of the event loop, with the latest position), WM_[LMR]BUTTONDOWN/UP, and
    // WM_CANCELMODE for Esc, each with the position in screen coordinates and the time in ms.
    // The handler may hide the screen from inside its call.
    void SetHandler(std::function<void(uintptr_t message, const MouseEvent& event)> handler);

    static constexpr int kPresentTimeout = 5000;

  private:
    void Repaint(const QRegion& area);
    // Closes the windows. They may be in the middle of handing on an event, whose handler hid
    // the screen: they go once that is over, and with this object at the latest.
    void RetireWindows();

    XorCanvas m_canvas;
    PointerRelay m_relay;
    std::vector<FrozenWindow*> m_windows;
    std::vector<QPointer<FrozenWindow>> m_retired;
};
