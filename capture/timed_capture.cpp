// The delayed shot and the series of timed shots that follow a capture when delay is on.
#include "shell/UFrmMain.h"

void TFrmMain::TimedDesktopShot() {
    TRect r = GetWindowRect(TargetWnd);
    TakeShot(TargetDC.get(), TRect{0, 0, r.Width(), r.Height()});
}

void TFrmMain::TimedWindowShot() {
    // A window closed since the command leaves nothing to photograph: no empty file is written.
    if (!IsWindow(TargetWnd)) return;
    ScopedDC screenDC = GetWindowDC(GetDesktopWindow());
    // The window where it is now: a moved or resized window is followed.
    TakeShot(screenDC.get(), GetWindowRect(TargetWnd));
}

void TFrmMain::TimedAreaShot() {
    int left = std::min(StartX, EndX), right = std::max(StartX, EndX);
    int top = std::min(StartY, EndY), bottom = std::max(StartY, EndY);
    // An empty area has nothing to save.
    if (right == left || bottom == top) return;
    TakeShot(TargetDC.get(), TRect{left, top, right, bottom});
}

void TFrmMain::TimerCapTimer(QObject* /*Sender*/) {
    TimerCap->SetEnabled(false);
    switch (CaptureMode) {
        case 0:
            TimedDesktopShot();
            break;
        case 1:
        case 4:
            TimedWindowShot();
            break;
        case 2:
            TimedAreaShot();
            break;
        default:
            break;  // after a stopped recording: counted, not taken
    }
    // A tick in the same pass as the exit command finds the tray icon gone: the shot is kept,
    // there is only nowhere to announce it.
    if (TrayIcon) {
        TrayIcon->SetBalloonHint(QStringLiteral("已经截图了%1张").arg(ShotCount + 2));
        TrayIcon->BalloonTimeout = 100;
    }
    if (ShotCount < MulNum - 1 && bMul) {
        ++ShotCount;
        TimerCap->SetEnabled(true);
        TimerCap->SetInterval(MulMilSec);
    } else {
        if (TrayIcon) TrayIcon->SetBalloonHint(QStringLiteral("截图完毕！"));
        SetHookArmed(false);
    }
    if (TrayIcon) TrayIcon->ShowBalloonHint();
}
