// The display system of an X11 session: XCB for the screen's pixels, the windows, the pointer and
// the keys, drawing straight on the screen (or on overlay windows under a compositor).
#pragma once
#include "platform/display_system.h"

class X11Display final : public DisplaySystem {
  public:
    HWND DesktopWindow() override;
    HWND ForegroundWindow() override;
    TRect WindowRect(HWND window) override;
    bool ClientOrigin(HWND window, TPoint* origin) override;
    bool IsWindow(HWND window) override;
    HWND WindowFromPoint(int x, int y) override;
    bool KnowsWindows() const override { return true; }

    void GrabScreen(QImage& dest, int destX, int destY, int x, int y, int width, int height,
                    const ShmSegment* destSegment) override;
    bool PickWindowShot(QImage* shot, QString* error) override;
    // The root is read directly at every frame: there is no stream to open or to end.
    bool OpenScreenStream(QString*, QString*, bool) override { return true; }
    void CloseScreenStream() override {}
    QString ScreenStreamEnded() override { return QString(); }
    bool DrawPointer(QImage& dest, int x, int y) override;

    void BeginScreenDrawing() override;
    void EndScreenDrawing() override;
    void DrawXorPolyline(HDC dc, const TPoint* points, int count, uint32_t rgb, int width) override;

    HHOOK InstallMouseHook(HOOKPROC proc) override;
    void SetMouseHookWantsMoves(HHOOK hook, bool wanted) override;
    bool RemoveMouseHook(HHOOK hook) override;

    bool HasGlobalKeys() const override { return true; }
    HotKeyResult RegisterHotKey(HWND window, int id, QKeyCombination key,
                                const QString& description) override;
    bool HotKeyExists(QKeyCombination key) override;
    bool UnregisterHotKey(HWND window, int id) override;
};
