// The layer's calls, handed to the display system of this run, and the device contexts, which are
// the same on every display system: a window and whether the origin is its frame or its client.
#include <QString>

#include "platform/device_context.h"
#include "platform/display_system.h"
#include "platform/hotkey.h"
#include "platform/screen_draw.h"
#include "platform/screen_grab.h"
#include "platform/sysutils.h"
#include "platform/wayland/wayland_display.h"
#include "platform/x11/x11_display.h"

namespace {

// Holds the one display system of the run. Null means that none is chosen yet, and ActiveDisplay()
// then makes one.
std::unique_ptr<DisplaySystem>& Chosen() {
    static std::unique_ptr<DisplaySystem> system;
    return system;
}

// While this is not empty, GrabScreen throws it as its reason instead of grabbing.
QString g_grabFailureForTesting;

}  // namespace

bool OnWayland() {
    const QByteArray forced = qgetenv("TOVRIX_DISPLAY_SYSTEM");
    if (forced == "x11") return false;
    if (forced == "wayland") return true;
    // Reached when the variable above is unset or holds any other value. An empty WAYLAND_DISPLAY
    // counts as unset, and one that is set decides for Wayland even if XDG_SESSION_TYPE names
    // something else.
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qgetenv("XDG_SESSION_TYPE") == "wayland";
}

DisplaySystem& ActiveDisplay() {
    std::unique_ptr<DisplaySystem>& system = Chosen();
    // Tested on each call, not just the first, so that after SetDisplaySystem(nullptr) the next
    // call reads the environment again and chooses anew.
    if (!system) {
        if (OnWayland())
            system = MakeWaylandDisplay();
        else
            system = std::make_unique<X11Display>();
    }
    return *system;
}

// The system held before is destroyed here, so a reference got earlier from ActiveDisplay() must
// not be used afterwards.
void SetDisplaySystem(std::unique_ptr<DisplaySystem> system) {
    Chosen() = std::move(system);
}

void DcRelease::operator()(HDC dc) const {
    // The destructor is virtual, so a context of a derived class is released in full through this
    // pointer too; null is harmless.
    delete dc;
}

HWND GetDesktopWindow() {
    return ActiveDisplay().DesktopWindow();
}

HWND GetForegroundWindow() {
    return ActiveDisplay().ForegroundWindow();
}

TRect GetWindowRect(HWND window) {
    return ActiveDisplay().WindowRect(window);
}

bool IsWindow(HWND window) {
    return ActiveDisplay().IsWindow(window);
}

// Window 0 stands for the whole screen.
ScopedDC GetDC(HWND window) {
    return ScopedDC(new DeviceContext(window ? window : GetDesktopWindow(), false));
}

ScopedDC GetWindowDC(HWND window) {
    return ScopedDC(new DeviceContext(window ? window : GetDesktopWindow(), true));
}

HWND WindowFromDC(HDC dc) {
    return dc ? dc->window : 0;
}

// Tells where the context's own (0, 0) lies on the screen. The desktop and a null context keep the
// origin as it is declared, a whole-window context takes the corner of the window's rectangle, and
// the others ask for the client area.
TPoint DcOrigin(HDC dc) {
    TPoint origin;
    if (!dc || dc->window == GetDesktopWindow()) return origin;
    if (dc->wholeWindow) {
        TRect rect = GetWindowRect(dc->window);
        return TPoint{rect.Left, rect.Top};
    }
    ActiveDisplay().ClientOrigin(dc->window, &origin);
    return origin;
}

HWND WindowFromPoint(int x, int y) {
    return ActiveDisplay().WindowFromPoint(x, y);
}

void DrawXorPolyline(HDC dc, const TPoint* points, int count, uint32_t rgb, int width) {
    ActiveDisplay().DrawXorPolyline(dc, points, count, rgb, width);
}

void BeginScreenDrawing() {
    ActiveDisplay().BeginScreenDrawing();
}

void EndScreenDrawing() {
    ActiveDisplay().EndScreenDrawing();
}

void SetScreenGrabFailureForTesting(const QString& reason) {
    g_grabFailureForTesting = reason;
}

void GrabScreen(QImage& dest, int destX, int destY, int x, int y, int width, int height,
                const ShmSegment* destSegment) {
    // Thrown before the display system is reached, so dest stays as it was. The failure repeats on
    // each grab until an empty reason is set.
    if (!g_grabFailureForTesting.isEmpty()) throw Exception(g_grabFailureForTesting);
    ActiveDisplay().GrabScreen(dest, destX, destY, x, y, width, height, destSegment);
}

bool WindowsKnown() {
    return ActiveDisplay().KnowsWindows();
}

bool PickWindowShot(QImage* shot, QString* error) {
    return ActiveDisplay().PickWindowShot(shot, error);
}

bool OpenScreenStream(QString* restoreToken, QString* error, bool withPointer) {
    return ActiveDisplay().OpenScreenStream(restoreToken, error, withPointer);
}

bool DrawScreenPointer(QImage& dest, int x, int y) {
    return ActiveDisplay().DrawPointer(dest, x, y);
}

void CloseScreenStream() {
    ActiveDisplay().CloseScreenStream();
}

QString ScreenStreamEnded() {
    return ActiveDisplay().ScreenStreamEnded();
}

bool HasGlobalKeys() {
    return ActiveDisplay().HasGlobalKeys();
}

HHOOK InstallMouseHook(HOOKPROC proc) {
    return ActiveDisplay().InstallMouseHook(proc);
}

void SetMouseHookWantsMoves(HHOOK hook, bool wanted) {
    ActiveDisplay().SetMouseHookWantsMoves(hook, wanted);
}

bool RemoveMouseHook(HHOOK hook) {
    return ActiveDisplay().RemoveMouseHook(hook);
}

HotKeyResult RegisterHotKey(HWND window, int id, QKeyCombination key, const QString& description) {
    return ActiveDisplay().RegisterHotKey(window, id, key, description);
}

bool RegisterHotKey(HWND window, int id, uint32_t modifiers, uint32_t key) {
    // Only F1 to F24 are taken, as they run without a gap in both numberings and can be mapped by
    // their distance from F1. A modifier bit outside the four known ones refuses the key rather
    // than being dropped.
    if (key < VK_F1 || key > VK_F24 || (modifiers & ~(MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN)))
        return false;
    Qt::KeyboardModifiers qtModifiers;
    if (modifiers & MOD_ALT) qtModifiers |= Qt::AltModifier;
    if (modifiers & MOD_CONTROL) qtModifiers |= Qt::ControlModifier;
    if (modifiers & MOD_SHIFT) qtModifiers |= Qt::ShiftModifier;
    if (modifiers & MOD_WIN) qtModifiers |= Qt::MetaModifier;
    const auto qtKey = static_cast<Qt::Key>(Qt::Key_F1 + static_cast<int>(key - VK_F1));
    // Calls the overload that takes a QKeyCombination, with no description. Every result other
    // than Registered becomes false, so a caller that needs the reason must use that overload
    // itself.
    return RegisterHotKey(window, id, QKeyCombination(qtModifiers, qtKey), QString()) ==
           HotKeyResult::Registered;
}

// Packs a key the way Windows does for a hot key message: modifier flags in the low 16 bits, the
// key code above them. Ctrl+F5 gives MOD_CONTROL | (VK_F1 + 4) << 16.
intptr_t HotKeyMessageParam(QKeyCombination key) {
    const Qt::KeyboardModifiers modifiers = key.keyboardModifiers();
    uint32_t flags = 0;
    if (modifiers & Qt::AltModifier) flags |= MOD_ALT;
    if (modifiers & Qt::ControlModifier) flags |= MOD_CONTROL;
    if (modifiers & Qt::ShiftModifier) flags |= MOD_SHIFT;
    if (modifiers & Qt::MetaModifier) flags |= MOD_WIN;
    const int code = key.key();
    // Function keys are mapped back by their distance from F1; other keys keep Qt's code, which
    // for letters and digits equals the Windows one (A is 0x41 in both).
    const uint32_t vk = code >= Qt::Key_F1 && code <= Qt::Key_F24
                            ? VK_F1 + static_cast<uint32_t>(code - Qt::Key_F1)
                            : static_cast<uint32_t>(code);
    // The code is widened before the shift because Qt's codes for keys such as Escape (0x01000000)
    // would lose their upper bits in 32.
    return static_cast<intptr_t>(flags | static_cast<uint64_t>(vk) << 16);
}

bool HotKeyExists(QKeyCombination key) {
    return ActiveDisplay().HotKeyExists(key);
}

namespace {

std::function<void(const QString&)>& HotKeyReport() {
    static std::function<void(const QString&)> report;
    return report;
}

}  // namespace

// Replaces the receiver set before; an empty function turns reporting off.
void SetHotKeyReport(std::function<void(const QString& text)> report) {
    HotKeyReport() = std::move(report);
}

void ReportHotKeys(const QString& text) {
    // Without a receiver the text is dropped, since calling an empty std::function would throw.
    if (HotKeyReport()) HotKeyReport()(text);
}

bool UnregisterHotKey(HWND window, int id) {
    return ActiveDisplay().UnregisterHotKey(window, id);
}
