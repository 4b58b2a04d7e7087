// The mouse hook and the two-click area selection with its rubber band.
#include <QLabel>

#include "platform/application.h"
#include "platform/mouse_hook.h"
#include "platform/screen_draw.h"
#include "shell/UFrmMain.h"

HHOOK MouseHook = nullptr;

// The hook only watches: every event, the corner clicks too, reaches the window under the pointer
// whatever is done with it here.
void MouseHookProc(uintptr_t wParam, const MouseEvent& event) {
    TFrmMain* form = FrmMain;
    if (!form || form->CaptureMode < 0) return;
    if (form->HookArmed) {
        if (wParam == WM_CANCELMODE) {
            RunGuarded([&] { form->CancelScreenMode(); });
            return;
        }
        int x = event.x, y = event.y;
        // Whatever a click starts (a capture, its files) is done here, before the hook returns.
        RunGuarded([&] {
            if (form->CaptureMode >= 0 && form->CaptureMode <= 3) {
                if (wParam == WM_MOUSEMOVE) form->FormMouseMove(nullptr, x, y);
                if (wParam == WM_LBUTTONDOWN) form->FormMouseDown(nullptr, x, y);
                if (wParam == WM_LBUTTONUP) form->FormMouseUp(nullptr, x, y);
            } else if (form->CaptureMode == 4) {
                if (wParam == WM_MOUSEMOVE) form->TrackHotWindow(x, y);
                if (wParam == WM_LBUTTONDOWN) form->SnapHotWindow(x, y);
            }
        });
    }
}

void TFrmMain::SetHookArmed(bool armed) {
    // A mode that starts again starts clean; one that ends leaves nothing drawn on the screen.
    // Without a compositor the figures are XOR marks on the screen itself, taken away by drawing
    // them again, which must happen before the overlays start or end.
    ClearScreenFigures();
    if (armed)
        BeginScreenDrawing();
    else if (HookArmed)
        EndScreenDrawing();
    HookArmed = armed;
    // Moves cost a round trip each to place; while no mode needs them, none are asked for.
    if (MouseHook) SetMouseHookWantsMoves(MouseHook, armed);
}

void TFrmMain::CancelScreenMode() {
    HideBand();
    HideHotOutline();
    DragState = 0;
    DragMoved = false;
    SetHookArmed(false);
    Notify(ToAnsi(QStringLiteral("已取消，没有截图。")));
}

void TFrmMain::MnuAreaClick(QObject* /*Sender*/) {
    HWND d = GetDesktopWindow();
    // A band still showing from a selection started before goes with the canvas it was drawn on.
    HideBand();
    BandCanvas.reset();
    CaptureMode = 2;
    TargetWnd = d;
    TargetDC = GetWindowDC(d);
    // The band has a context of its own on the same window, so it never outlives the one it
    // draws on when a later capture replaces the target's.
    bandDC_ = GetWindowDC(d);
    BandCanvas = std::make_unique<TCanvas>(bandDC_.get());
    SetHookArmed(true);
    DragState = 0;
    StartX = StartY = EndX = EndY = 0;
    TimerCap->SetEnabled(false);
}

void TFrmMain::DrawBand(TCanvas* canvas) {
    if (!canvas) return;
    canvas->Pen.Color = 0xFFFFFF;
    canvas->Pen.Xor = true;
    canvas->Pen.Width = 1;
    const TPoint band[] = {
        {StartX, StartY}, {EndX, StartY}, {EndX, EndY}, {StartX, EndY}, {StartX, StartY}};
    canvas->Polyline(band, 5);
}

void TFrmMain::ShowBand() {
    // A band whose corners coincide leaves no mark, so there is nothing to show or take away.
    if (bandShown_ || (StartX == EndX && StartY == EndY)) return;
    DrawBand(BandCanvas.get());
    bandShown_ = true;
}

void TFrmMain::HideBand() {
    if (!bandShown_) return;
    DrawBand(BandCanvas.get());
    bandShown_ = false;
}

void TFrmMain::FormMouseMove(QObject* /*Sender*/, int X, int Y) {
    if (!HookArmed) return;
    if (DragState == 0) {
        StartX = EndX = X;
        StartY = EndY = Y;
        StatusPanels[1]->setText(QStringLiteral("鼠标位置0X:%1;Y:%2").arg(X).arg(Y));
        return;
    }
    DragMoved = true;
    HideBand();
    EndX = X;
    EndY = Y;
    StatusPanels[1]->setText(QStringLiteral("鼠标位置1X:%1;Y:%2").arg(X).arg(Y));
    ShowBand();
}

void TFrmMain::FormMouseDown(QObject* /*Sender*/, int X, int Y) {
    if (!HookArmed) return;
    if (DragState == 0) {
        StartX = EndX = X;
        StartY = EndY = Y;
        DragState = 1;
        DragMoved = false;
    } else {
        // A pointer that a program warped moved without a single motion event: the press is the
        // first news of where it is, so the band goes there first, to be erased from the place
        // it shows. Whether the press takes the area stays as the moves and releases before it
        // decided.
        if (X != EndX || Y != EndY) {
            const bool moved = DragMoved;
            FormMouseMove(nullptr, X, Y);
            DragMoved = moved;
        }
        if (DragMoved) SnapArea(X, Y);
    }
    // Every press that reaches here says so, after whatever it led to.
    StatusPanels[1]->setText(QStringLiteral("鼠标左键被按下"));
}

void TFrmMain::SnapArea(int X, int Y) {
    // The band goes where it was drawn, before the corner moves to the click.
    HideBand();
    EndX = X;
    EndY = Y;
    DragState = 0;
    SetHookArmed(false);
    TimerCap->SetEnabled(false);
    DragMoved = false;

    int left = std::min(StartX, EndX), right = std::max(StartX, EndX);
    int top = std::min(StartY, EndY), bottom = std::max(StartY, EndY);
    if (right == left || bottom == top) {
        // Nothing to save: say so rather than write an empty image.
        Notify(ToAnsi(QStringLiteral("选择的区域是空的，没有截图！")));
        return;
    }
    ScopedDC screenDC = GetWindowDC(GetDesktopWindow());
    TakeShot(screenDC.get(), TRect{left, top, right, bottom}, QStringLiteral("捕捉了1张截图!"));
}

void TFrmMain::FormMouseUp(QObject* /*Sender*/, int /*X*/, int /*Y*/) {
    DragMoved = true;
}
