// The two immediate captures: the whole desktop and the window in the foreground.
#include <QImage>
#include <QPainter>

#include "platform/application.h"
#include "shell/UFrmMain.h"

void TFrmMain::MnuStartClick(QObject* /*Sender*/) {
    HWND desktop = GetDesktopWindow();
    CaptureMode = 0;
    // Kept as the source of the timed desktop shots; the previous target's context is released.
    TargetDC = GetDC(desktop);
    TargetWnd = desktop;
    TRect r = GetWindowRect(desktop);
    TakeShot(TargetDC.get(), TRect{0, 0, r.Width(), r.Height()},
             QStringLiteral("桌面捕捉了1张截图！"));
}

void TFrmMain::MnuWinSnapClick(QObject* /*Sender*/) {
    if (!WindowsKnown()) {
        TakePickedWindowShot();
        return;
    }
    HWND window = GetForegroundWindow();
    if (window == 0) {
        Application->MessageBox(QStringLiteral("找不到需要拍照的窗口！"),
                                QStringLiteral("系统提示"), MB_OK);
        return;
    }
    CaptureMode = 1;
    TargetDC = GetWindowDC(window);
    TargetWnd = window;
    // The screen as displayed, so a covering window shows in the shot as it does on screen.
    ScopedDC screenDC = GetWindowDC(GetDesktopWindow());
    TakeShot(screenDC.get(), GetWindowRect(window), QStringLiteral("捕捉了1张窗口截图！"));
}

void TFrmMain::TakePickedWindowShot() {
    // The desktop does not say which window is in front or where it is; its own dialog lets the
    // user pick one, and the shot it gives is saved as any other. There is no window to follow,
    // so timed shots and recordings go on with the whole screen.
    // The target is set first, as the desktop shot sets it before it reads: a recording after
    // this command records the whole screen, whether the desktop gave a picture or not.
    CaptureMode = 0;
    TargetWnd = GetDesktopWindow();
    TargetDC = GetDC(TargetWnd);
    QImage picked;
    QString error;
    if (!PickWindowShot(&picked, &error)) {
        Notify(ToAnsi(error));
        return;
    }
    TBitmap bitmap;
    bitmap.SetWidth(picked.width());
    bitmap.SetHeight(picked.height());
    QPainter(&bitmap.Image()).drawImage(0, 0, picked);
    SaveShot(bitmap);
    Notify(ToAnsi(QStringLiteral("已在桌面的对话框中选取窗口，捕捉了1张窗口截图！")));
    StartDelay();
}
