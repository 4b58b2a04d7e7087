// The hot window: the window under the pointer, outlined as the pointer moves, taken by a click.
#include "platform/screen_draw.h"
#include "shell/UFrmMain.h"

HWND HotWnd = 0;

namespace {

// The red XOR frame of width 2 along a window's edges, in screen coordinates. Drawn again at the
// same place it takes itself away.
void DrawOutline(const TRect& r) {
    ScopedDC dc = GetWindowDC(GetDesktopWindow());
    TCanvas canvas(dc.get());
    canvas.Pen.Color = 0x0000FF;
    canvas.Pen.Width = 2;
    canvas.Pen.Xor = true;
    const TPoint frame[] = {{r.Left, r.Top},
                            {r.Left, r.Bottom},
                            {r.Right, r.Bottom},
                            {r.Right, r.Top},
                            {r.Left, r.Top}};
    canvas.Polyline(frame, 5);
}

}  // namespace

void TFrmMain::MNuHotSnapClick(QObject* /*Sender*/) {
    // Without the desktop's windows there is nothing to outline: the user picks the window in the
    // desktop's own dialog instead.
    if (!WindowsKnown()) {
        TakePickedWindowShot();
        return;
    }
    CaptureMode = 4;
    SetHookArmed(true);
    DragState = 0;
    StartX = StartY = EndX = EndY = 0;
    TimerCap->SetEnabled(false);
}

void TFrmMain::HideHotOutline() {
    // Erased where it was drawn, which is not where a window that has moved since now stands.
    if (hotOutlined_) DrawOutline(hotOutline_);
    hotOutlined_ = false;
    HotWnd = 0;
}

void TFrmMain::TrackHotWindow(int x, int y) {
    HWND p = WindowFromPoint(x, y);
    // The outline is drawn when the pointer comes to a window and stays while it is there: drawn
    // again at each move, an XOR outline would blink on and off.
    if (p && p == HotWnd && hotOutlined_) return;
    HideHotOutline();
    if (!p) {
        Notify(ToAnsi(QStringLiteral("没有捕捉到窗口!")));
        return;
    }
    if (!IsWindow(p)) {
        Notify(ToAnsi(QStringLiteral("当前捕捉到的不是有效窗口!")));
        return;
    }
    Notify(ToAnsi(QStringLiteral("捕捉到1个有效窗口!")));
    hotOutline_ = GetWindowRect(p);
    DrawOutline(hotOutline_);
    hotOutlined_ = true;
    HotWnd = p;
}

void TFrmMain::SnapHotWindow(int x, int y) {
    CaptureMode = 4;
    // The outline is no part of the window: it goes before the window is read.
    HideHotOutline();
    HWND p = WindowFromPoint(x, y);
    TargetDC = GetWindowDC(p);
    TargetWnd = p;
    TRect r = GetWindowRect(p);
    bool taken = false;
    try {
        taken = TakeShot(TargetDC.get(), TRect{0, 0, r.Width(), r.Height()},
                         QStringLiteral("热点窗口截图完毕！"));
    } catch (...) {
        // A shot that could not be saved ends the mode too: the user's next ordinary click must
        // not take one.
        SetHookArmed(false);
        throw;
    }
    // With a delay the mode stays for the timed shots of the window; without, the click ends it,
    // as does a window gone before it could be read, which leaves no series to take.
    if (!bDelay || !taken) SetHookArmed(false);
}

void TFrmMain::ClearScreenFigures() {
    HideBand();
    HideHotOutline();
}
