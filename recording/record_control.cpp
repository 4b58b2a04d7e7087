// Recording the last capture target: record, one frame per tick, stop.
#include "platform/screen_grab.h"
#include "platform/sysutils.h"
#include "recording/CAvi.h"
#include "shell/UFrmMain.h"

namespace {

AnsiString Narrow(const char* utf8) {
    return ToAnsi(QString::fromUtf8(utf8));
}

AnsiString FailureNotice(const std::string& reasonUtf8) {
    return ToAnsi(QString::fromUtf8("录像失败：") + QString::fromStdString(reasonUtf8));
}

// The stream's frame period: the tick interval, or the 8 frames a second the file declares when
// there is none.
uint32_t PeriodMs(int32_t recStep) {
    return recStep > 0 ? static_cast<uint32_t>(recStep) : 125;
}

}  // namespace

void TFrmMain::MNuRecodeClick(QObject* /*Sender*/) {
    switch (CaptureMode) {
        case 0:
            // Before any capture the mode is the desktop's, whose window is then the target.
            if (!TargetWnd) TargetWnd = GetDesktopWindow();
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
            break;  // after a stop: nothing to record, said below
    }
    // A target gone before the start, or none since a recording was stopped, is said as such and
    // begins no file: the recording would never get a frame and leave an empty one behind.
    if (CaptureMode < 0 || !IsWindow(TargetWnd)) {
        TimerRec->SetEnabled(false);
        Notify(FailureNotice(CaptureMode == 1 || CaptureMode == 4
                                 ? "要录像的窗口已经关闭，请重新选取窗口"
                                 : "没有可以录像的目标，请先截图"));
        return;
    }
    RecordOptions options;
    options.format = static_cast<RecordFormat>(RecFormat >= 0 && RecFormat <= 2 ? RecFormat : 0);
    options.quality = RecQuality;
    options.pointer = RecCursor;
    const char* extension = RecordExtension(options.format);
    RecFileName = MakeShotName(extension) + extension;
    // A desktop that hands the screen out as a stream asks the user first (only once, with the
    // leave kept from the last recording); without it there is nothing to record, and no file is
    // begun.
    QString token = LoadScreenCastToken(), streamError;
    if (!OpenScreenStream(&token, &streamError, options.pointer)) {
        TimerRec->SetEnabled(false);
        Notify(FailureNotice(streamError.toStdString()));
        return;
    }
    if (token != LoadScreenCastToken()) SaveScreenCastToken(token);
    // The bit count is checked before it is narrowed to 16 bits, where 65560 would pass as 24.
    // The compressed formats record in full colour whatever the bit count says.
    bool bitsFit = options.format != RecordFormat::Avi || (BitCount >= 0 && BitCount <= 0xFFFF);
    if (!bitsFit || !Recorder.OpenAvi(RecFileName, static_cast<uint16_t>(BitCount), RecRect,
                                      RecStep, options)) {
        TimerRec->SetEnabled(false);
        CloseScreenStream();
        Notify(FailureNotice(bitsFit ? Recorder.LastError()
                                     : "颜色位数 " + std::to_string(BitCount) +
                                           " 不能录像（可用 1、4、8、16、24、32）"));
        return;
    }
    RecHasFirst = false;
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
        CloseScreenStream();
        const bool closed = Recorder.CloseAvi();
        Notify(!closed ? FailureNotice(Recorder.LastError())
               : Recorder.FileRemoved()
                   ? Narrow("窗口句柄错，退出录像！没有录下画面，没有保存文件。")
                   : Narrow("窗口句柄错，退出录像！"));
        return;
    }
    // The user stopped sharing the screen (or the desktop did): the frames so far make the file.
    if (const QString ended = ScreenStreamEnded(); !ended.isEmpty()) {
        EndRecordingWith(ended.toStdString());
        return;
    }
    // Frames go where their moment falls, counted from the first one: periods that passed
    // without a tick (the program held up, the disk behind) stay in the file as time in which
    // the picture did not change, and a tick that comes early waits for the next one.
    const uint32_t now = GetTickCount();
    if (!RecHasFirst) {
        RecLastTick = now;
        RecElapsedMs = 0;
        RecHasFirst = true;
    }
    RecElapsedMs += static_cast<uint32_t>(now - RecLastTick);
    RecLastTick = now;
    const uint32_t period = PeriodMs(RecStep);
    uint64_t position = (RecElapsedMs + period / 2) / period;
    // A tick held up by less than a period still fills the period it was due in while that has
    // no frame: its picture is then at most a period late, where the next position would leave
    // the period empty and show the picture before it twice.
    if (position == static_cast<uint64_t>(Recorder.FrameIndex) + 1 &&
        RecElapsedMs < position * period)
        position = static_cast<uint64_t>(Recorder.FrameIndex);
    if (position < static_cast<uint64_t>(Recorder.FrameIndex)) return;
    if (position > INT32_MAX) {
        EndRecordingWith("录像太长：帧位置超出范围");
        return;
    }
    Recorder.SkipTo(static_cast<int32_t>(position));
    if (!Recorder.AddFrame()) {
        // A failed grab, a full disk or a write error: keep what was recorded and say why it
        // ended, once; the timer stops first, so no later tick tries again.
        EndRecordingWith(Recorder.LastError());
        return;
    }
    Notify(Narrow("录像中...."));
}

void TFrmMain::EndRecordingWith(const std::string& reason) {
    TimerRec->SetEnabled(false);
    CloseScreenStream();
    Recorder.CloseAvi();
    Notify(
        FailureNotice(Recorder.FileRemoved() ? reason + "，没有录下画面，没有保存文件" : reason));
}

void TFrmMain::MnuStopRecClick(QObject* /*Sender*/) {
    TimerRec->SetEnabled(false);
    CloseScreenStream();
    const bool recording = Recorder.IsOpen();
    const bool finished = Recorder.CloseAvi();
    if (!finished) {
        Notify(FailureNotice(Recorder.LastError()));
    } else if (Recorder.FileRemoved()) {
        // Stopped before the first tick: a file without a frame is no recording, and is gone.
        Notify(Narrow("录像已停止：还没有录下任何画面，没有保存文件。"));
    } else if (recording && !FileExists(RecFileName)) {
        // The file, or its folder, was deleted or moved away while it was being written: what was
        // recorded is not where the user will look for it.
        Notify(FailureNotice("录像文件“" + AnsiToUtf8(RecFileName) +
                             "”在录像期间被删除或移走，录像没有保存"));
    } else {
        Notify(Narrow("录像完毕！"));
    }
    CaptureMode = -1;
}
