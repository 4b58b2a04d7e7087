// The delayed shot and the series of timed shots that follow a capture when delay is on.
#include "shell/UFrmMain.h"

bool TFrmMain::TimedDesktopShot() {
    TRect r = GetWindowRect(TargetWnd);
    return TakeShot(TargetDC.get(), TRect{0, 0, r.Width(), r.Height()});
}

bool TFrmMain::TimedWindowShot() {
    // A window closed since the command leaves nothing to photograph: no empty file is written.
    if (!IsWindow(TargetWnd)) {
        Notify(ToAnsi(QStringLiteral("窗口已经关闭，没有截图！")));
        return false;
    }
    ScopedDC screenDC = GetWindowDC(GetDesktopWindow());
    // The window where it is now: a moved or resized window is followed.
    return TakeShot(screenDC.get(), GetWindowRect(TargetWnd));
}

bool TFrmMain::TimedAreaShot() {
    int left = std::min(StartX, EndX), right = std::max(StartX, EndX);
    int top = std::min(StartY, EndY), bottom = std::max(StartY, EndY);
    // An empty area has nothing to save.
    if (right == left || bottom == top) return false;
    return TakeShot(TargetDC.get(), TRect{left, top, right, bottom});
}

void TFrmMain::TimerCapTimer(QObject* /*Sender*/) {
    TimerCap->SetEnabled(false);
    bool taken = false;
    try {
        switch (CaptureMode) {
            case 0:
                taken = TimedDesktopShot();
                break;
            case 1:
            case 4:
                taken = TimedWindowShot();
                break;
            case 2:
                taken = TimedAreaShot();
                break;
            default:
                break;  // the mode ended (a recording was stopped): nothing left to take
        }
    } catch (...) {
        // A shot that could not be saved ends the series and its mode: the error box says why,
        // and no later tick, nor the user's next ordinary click, takes another.
        SetHookArmed(false);
        throw;
    }
    if (!taken) {
        // Nothing left to photograph: the series ends here, having announced only the shots it
        // saved, and the mode with it.
        SetHookArmed(false);
        return;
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
