#include "platform/wayland/wayland_display.h"

#include "platform/sysutils.h"

namespace {

// Not yet reached: the portals' parts are being joined.
class WaylandDisplay final : public DisplaySystem {
  public:
    HWND DesktopWindow() override { return 1; }
    HWND ForegroundWindow() override { return 0; }
    TRect WindowRect(HWND) override { return TRect{}; }
    bool ClientOrigin(HWND, TPoint*) override { return false; }
    bool IsWindow(HWND window) override { return window == 1; }
    HWND WindowFromPoint(int, int) override { return 0; }
    bool KnowsWindows() const override { return false; }
    void GrabScreen(QImage&, int, int, int, int, int, int, const ShmSegment*) override {
        throw Exception(QStringLiteral("Wayland桌面上还不能截图"));
    }
    bool PickWindowShot(QImage*, QString*) override { return false; }
    bool OpenScreenStream(QString*, QString*) override { return false; }
    void CloseScreenStream() override {}
    QString ScreenStreamEnded() override { return QString(); }
    void BeginScreenDrawing() override {}
    void EndScreenDrawing() override {}
    void DrawXorPolyline(HDC, const TPoint*, int, uint32_t, int) override {}
    HHOOK InstallMouseHook(HOOKPROC) override { return nullptr; }
    void SetMouseHookWantsMoves(HHOOK, bool) override {}
    bool RemoveMouseHook(HHOOK) override { return false; }
    bool HasGlobalKeys() const override { return false; }
    bool RegisterHotKey(HWND, int, uint32_t, uint32_t) override { return false; }
    bool UnregisterHotKey(HWND, int) override { return false; }
};

}  // namespace

std::unique_ptr<DisplaySystem> MakeWaylandDisplay() {
    return std::make_unique<WaylandDisplay>();
}
