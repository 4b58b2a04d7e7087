/*
 * Puts one captured picture on all monitors and keeps the figures drawn over it up to date. The
 * windows paint from the shared canvas, so Show fills it before creating them, then blocks in a
 * local event loop until each has painted or the time-out passes. Drawing alters the canvas first
 * and then passes the changed region to the windows.
 */
#include "platform/wayland/frozen_screen.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "platform/wayland/frozen_window.h"

FrozenScreen::~FrozenScreen() {
    RetireWindows();
    // Windows still awaiting their deferred deletion must go now, as they refer to m_canvas and
    // m_relay; for those already gone the pointer is null and delete does nothing.
    for (QPointer<FrozenWindow>& window : m_retired) delete window.data();
}

void FrozenScreen::Show(const QImage& picture) {
    RetireWindows();
    const QList<QScreen*> screens = QGuiApplication::screens();
    QRect desktop;
    // Two 1920x1080 screens side by side, at x 0 and 1920, unite to 3840x1080.
    for (QScreen* screen : screens) desktop |= screen->geometry();
    m_canvas.Reset(picture, desktop);

    for (QScreen* screen : screens) {
        auto* window = new FrozenWindow(screen, m_canvas, m_relay);
        m_windows.push_back(window);
        window->showFullScreen();
    }
    // The primary monitor's window takes the keys; the user's first click there or anywhere
    // else is read wherever it lands.
    if (!m_windows.empty()) {
        FrozenWindow* primary = m_windows.front();
        for (FrozenWindow* window : m_windows)
            if (window->screen() == QGuiApplication::primaryScreen()) primary = window;
        primary->activateWindow();
        primary->setFocus();
    }

    // Wait for the windows' first paint, not for a fixed time: that is when the compositor gets
    // the picture.
    auto allPresented = [this] {
        return std::all_of(m_windows.begin(), m_windows.end(),
                           [](FrozenWindow* w) { return w->Presented(); });
    };
    // A signal sent before the connections below would be missed, and the loop would run to the
    // time-out.
    if (allPresented()) return;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (FrozenWindow* window : m_windows)
        QObject::connect(window, &FrozenWindow::presented, &loop, [&] {
            if (allPresented()) loop.quit();
        });
    timeout.start(kPresentTimeout);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void FrozenScreen::Hide() {
    RetireWindows();
    m_relay.Drop();
    m_canvas.Release();
}

void FrozenScreen::RetireWindows() {
    for (FrozenWindow* window : m_windows) {
        window->hide();
        window->deleteLater();
        m_retired.emplace_back(window);
    }
    // Shown() turns false here, though the hidden windows may live on.
    m_windows.clear();
    // Forget the ones already gone.
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [](const QPointer<FrozenWindow>& w) { return w.isNull(); }),
                    m_retired.end());
}

void FrozenScreen::DrawXorPolyline(const TPoint* points, int count, uint32_t rgb, int width) {
    if (!Shown()) return;
    Repaint(m_canvas.DrawPolyline(points, count, rgb, width));
}

void FrozenScreen::ClearFigures() {
    if (!Shown()) return;
    Repaint(m_canvas.Clear());
}

void FrozenScreen::SetHandler(std::function<void(uintptr_t, const MouseEvent&)> handler) {
    m_relay.SetHandler(std::move(handler));
}

void FrozenScreen::Repaint(const QRegion& area) {
    if (area.isEmpty()) return;
    // Each window clips the area to its own monitor, so a figure crossing two is repainted on
    // both.
    for (FrozenWindow* window : m_windows) window->Repaint(area);
}
