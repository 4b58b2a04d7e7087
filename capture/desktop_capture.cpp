// The two immediate captures: the whole desktop and the window in the foreground.
#include "platform/application.h"
#include "shell/UFrmMain.h"

void TFrmMain::MnuStartClick(QObject* /*Sender*/) {
    HWND desktop = GetDesktopWindow();
    CaptureMode = 0;
    // Kept as the source of the timed desktop shots; the previous target's context is released.
    TargetDC = GetDC(desktop);
    TargetWnd = desktop;

    TBitmap bitmap;
    TRect r = GetWindowRect(desktop);
    bitmap.SetWidth(r.Right - r.Left);
    bitmap.SetHeight(r.Bottom - r.Top);
    BitBlt(bitmap.Canvas(), 0, 0, bitmap.Width(), bitmap.Height(), TargetDC.get(), 0, 0, SRCCOPY);
    SaveShot(bitmap);
    Notify(ToAnsi(QStringLiteral("桌面捕捉了1张截图！")));
    StartDelay();
}

void TFrmMain::MnuWinSnapClick(QObject* /*Sender*/) {
    // The screen as displayed, so a covering window shows in the shot as it does on screen.
    ScopedDC screenDC = GetWindowDC(GetDesktopWindow());
    TCanvas source(screenDC.get());

    HWND window = GetForegroundWindow();
    if (window == 0) {
        Application->MessageBox(QStringLiteral("找不到需要拍照的窗口！"),
                                QStringLiteral("系统提示"), MB_OK);
        return;
    }
    CaptureMode = 1;
    TargetDC = GetWindowDC(window);
    TargetWnd = window;

    TBitmap bitmap;
    TRect r = GetWindowRect(window);
    TRect dest{0, 0, r.Right - r.Left, r.Bottom - r.Top};
    bitmap.SetWidth(dest.Width());
    bitmap.SetHeight(dest.Height());
    bitmap.Canvas().CopyRect(dest, source, r);
    SaveShot(bitmap);
    Notify(ToAnsi(QStringLiteral("捕捉了1张窗口截图！")));
    StartDelay();
}
