#include "shell/UFrmMain.h"

void TFrmMain::Notify(const AnsiString& text) {
    if (NoticeWatch) NoticeWatch(FromAnsi(text));
    if (!TrayIcon) return;  // after the exit command there is nowhere to show it
    TrayIcon->SetBalloonHint(FromAnsi(text));
    TrayIcon->ShowBalloonHint();
}
