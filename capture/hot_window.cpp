// The hot window: the window under the pointer, outlined as the pointer moves, taken by a click.
#include "platform/screen_draw.h"
#include "shell/UFrmMain.h"

HWND HotWnd = 0;

namespace {

// The red XOR frame of width 2 along the window's edges, in its own coordinates.
void Outline(HWND window) {
    TRect r = GetWindowRect(window);
    ScopedDC dc = GetWindowDC(window);
    TCanvas canvas(dc.get());
    canvas.Pen.Color = 0x0000FF;
    canvas.Pen.Width = 2;
    canvas.Pen.Xor = true;
    const int w = r.Width(), h = r.Height();
    const TPoint frame[] = {{0, 0}, {0, h}, {w, h}, {w, 0}, {0, 0}};
    canvas.Polyline(frame, 5);
}

}  // namespace

void TFrmMain::MNuHotSnapClick(QObject* /*Sender*/) {
    CaptureMode = 4;
    SetHookArmed(true);
    DragState = 0;
    StartX = StartY = EndX = EndY = 0;
    TimerCap->SetEnabled(false);
}

void TFrmMain::TrackHotWindow(int x, int y) {
    HWND p = WindowFromPoint(x, y);
    if (!p) {
        Notify(ToAnsi(QStringLiteral("没有捕捉到窗口!")));
        return;
    }
    if (!IsWindow(p)) {
        Notify(ToAnsi(QStringLiteral("当前捕捉到的不是有效窗口!")));
        return;
    }
    if (p != HotWnd && HotWnd) {
        // The pointer has come to another window: repaint everything, which wipes the old outline.
        RepaintScreen();
        if (IsWindow(HotWnd)) Outline(HotWnd);
    }
    Notify(ToAnsi(QStringLiteral("捕捉到1个有效窗口!")));
    Outline(p);
    HotWnd = p;
}

void TFrmMain::SnapHotWindow(int x, int y) {
    CaptureMode = 4;
    HWND p = WindowFromPoint(x, y);
    TargetDC = GetWindowDC(p);
    TargetWnd = p;
    TRect r = GetWindowRect(p);
    // From the window's own context: the whole window, frame included, outline and all.
    TakeShot(TargetDC.get(), TRect{0, 0, r.Width(), r.Height()},
             QStringLiteral("热点窗口截图完毕！"));
    if (!bDelay) SetHookArmed(false);
}
