/*
 * Hands the display layer's calls on to the functions of namespace x11, passing arguments and
 * results through unchanged. Two methods differ: PickWindowShot is answered here with a refusal,
 * and RegisterHotKey drops the description. None of the methods keeps anything between calls.
 */
#include "platform/x11/x11_display.h"

#include "platform/x11/pointer_image.h"
#include "platform/x11/x11_api.h"

HWND X11Display::DesktopWindow() {
    return x11::GetDesktopWindow();
}

HWND X11Display::ForegroundWindow() {
    // The result is 0 when no window is active, so it needs a test before use.
    return x11::GetForegroundWindow();
}

TRect X11Display::WindowRect(HWND window) {
    // A window that has vanished gives a default TRect rather than an error.
    return x11::GetWindowRect(window);
}

bool X11Display::ClientOrigin(HWND window, TPoint* origin) {
    // The x11:: is needed: the bare name would find this method itself and recurse without end. On
    // false, origin has not been written.
    return x11::ClientOrigin(window, origin);
}

bool X11Display::IsWindow(HWND window) {
    return x11::IsWindow(window);
}

HWND X11Display::WindowFromPoint(int x, int y) {
    return x11::WindowFromPoint(x, y);
}

void X11Display::GrabScreen(QImage& dest, int destX, int destY, int x, int y, int width, int height,
                            const ShmSegment* destSegment) {
    x11::GrabScreen(dest, destX, destY, x, y, width, height, destSegment);
}

bool X11Display::DrawPointer(QImage& dest, int x, int y) {
    return x11::DrawPointer(dest, x, y);
}

bool X11Display::PickWindowShot(QImage*, QString* error) {
    // Every window is known on X11, so the program never has to ask the user to pick one.
    if (error) *error = QStringLiteral("X11桌面上不需要另选窗口");
    // The image is left untouched, so a caller must go by the result.
    return false;
}

void X11Display::BeginScreenDrawing() {
    x11::BeginScreenDrawing();
}

void X11Display::EndScreenDrawing() {
    x11::EndScreenDrawing();
}

void X11Display::DrawXorPolyline(HDC dc, const TPoint* points, int count, uint32_t rgb, int width) {
    x11::DrawXorPolyline(dc, points, count, rgb, width);
}

HHOOK X11Display::InstallMouseHook(HOOKPROC proc) {
    return x11::InstallMouseHook(proc);
}

void X11Display::SetMouseHookWantsMoves(HHOOK hook, bool wanted) {
    x11::SetMouseHookWantsMoves(hook, wanted);
}

bool X11Display::RemoveMouseHook(HHOOK hook) {
    return x11::RemoveMouseHook(hook);
}

HotKeyResult X11Display::RegisterHotKey(HWND window, int id, QKeyCombination key,
                                        const QString& /*description*/) {
    return x11::RegisterHotKey(window, id, key);
}

bool X11Display::HotKeyExists(QKeyCombination key) {
    return x11::HotKeyExists(key);
}

bool X11Display::UnregisterHotKey(HWND window, int id) {
    return x11::UnregisterHotKey(window, id);
}
