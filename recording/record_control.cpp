// Recording the last capture target: record, one frame per tick, stop.
#include "recording/CAvi.h"
#include "shell/UFrmMain.h"

namespace {

AnsiString Narrow(const char* utf8) {
    return ToAnsi(QString::fromUtf8(utf8));
}

AnsiString FailureNotice(const std::string& reasonUtf8) {
    return ToAnsi(QString::fromUtf8("录像失败：") + QString::fromStdString(reasonUtf8));
}

}  // namespace

void TFrmMain::MNuRecodeClick(QObject* /*Sender*/) {
    RecFileName = MakeShotName(".avi") + ".avi";
    switch (CaptureMode) {
        case 0:
            RecRect = GetWindowRect(GetDesktopWindow());
            break;
        case 1:
        case 4:
            if (TargetWnd) RecRect = GetWindowRect(TargetWnd);
            break;
        case 2:
            RecRect.Left = StartX < EndX ? StartX : EndX;
            RecRect.Right = StartX < EndX ? EndX : StartX;
            RecRect.Top = StartY < EndY ? StartY : EndY;
            RecRect.Bottom = StartY < EndY ? EndY : StartY;
            break;
        default:
            break;  // after a stop: the previous recording's rectangle
    }
    // The bit count is checked before it is narrowed to 16 bits, where 65560 would pass as 24.
    bool bitsFit = BitCount >= 0 && BitCount <= 0xFFFF;
    if (!bitsFit ||
        !Recorder.OpenAvi(RecFileName, static_cast<uint16_t>(BitCount), RecRect, RecStep)) {
        TimerRec->SetEnabled(false);
        Notify(FailureNotice(bitsFit ? Recorder.LastError()
                                     : "颜色位数 " + std::to_string(BitCount) +
                                           " 不能录像（可用 1、4、8、16、24、32）"));
        return;
    }
    Notify(Narrow("开始录像...."));
    TimerRec->SetInterval(RecStep);
    TimerRec->SetEnabled(true);
}

void TFrmMain::TimerRecTimer() {
    if (CaptureMode < 0) {
        TimerRec->SetEnabled(false);
        return;
    }
    if (!IsWindow(TargetWnd)) {
        TimerRec->SetEnabled(false);
        Notify(Narrow("窗口句柄错，退出录像！"));
        Recorder.CloseAvi();
        return;
    }
    if (!Recorder.AddFrame()) {
        // A full disk or a write error: keep what was recorded and say why it ended.
        TimerRec->SetEnabled(false);
        Recorder.CloseAvi();
        Notify(FailureNotice(Recorder.LastError()));
        return;
    }
    Notify(Narrow("录像中...."));
}

void TFrmMain::MnuStopRecClick(QObject* /*Sender*/) {
    Recorder.CloseAvi();
    TimerRec->SetEnabled(false);
    Notify(Narrow("录像完毕！"));
    CaptureMode = -1;
}
