// The main window: it owns the program's run-time state, and every command is one of its handlers.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/atoms.h"
#include "platform/codepage.h"
#include "platform/graphics.h"
#include "platform/hotkey.h"
#include "platform/messages.h"
#include "platform/timer.h"
#include "platform/trayicon.h"
#include "platform/windows.h"
#include "recording/CAvi.h"
#include "settings/hot_key_settings.h"
#include "ui_UFrmMain.h"

class QLabel;
class QMenu;

enum class TCloseAction { caNone, caHide, caFree };

class TFrmMain : public QMainWindow, public Ui::FrmMain {
    Q_OBJECT
  public:
    explicit TFrmMain(QWidget* parent = nullptr);
    ~TFrmMain() override;
    void setVisible(bool visible) override;

    // Commands. Sender is the control that started the command, or null from a hot key.
    void MnuStartClick(QObject* Sender);
    void MnuWinSnapClick(QObject* Sender);
    void Main1Click(QObject* Sender);
    void MnuExitClick(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void MnuAreaClick(QObject* Sender);
    void MNuHotSnapClick(QObject* Sender);
    void MNuRecodeClick(QObject* Sender);
    void MnuStopRecClick(QObject* Sender);
    void TimerRecTimer();
    void MnuSoftwareSetupClick(QObject* Sender);
    void MnuMakeMaskClick(QObject* Sender);
    void MnuContentClick(QObject* Sender);
    void MnuWebClick(QObject* Sender);
    void MnuAboutClick(QObject* Sender);

    // The window's messages: hot keys go to OnHotKey, which starts the key's command.
    virtual void Dispatch(TMessage& Message);
    void OnHotKey(TMessage& Message);

    // A tray balloon notice; text is narrow.
    void Notify(const AnsiString& text);
    // Given every notice while it is set: a command asked for from outside learns from them why
    // it failed.
    std::function<void(const QString&)> NoticeWatch;
    // Shots saved since start, counted by the path every shot takes.
    int ShotsSaved = 0;

    // The shared end of every shot.
    AnsiString MakeShotName(const char* extension = ".bmp");
    void SaveJpegCopy(const AnsiString& bmpPath);
    void SaveShot(TBitmap& bitmap);
    void StartDelay();
    // The one path every capture takes: the rectangle copied from the source context (in its own
    // coordinates), saved with its JPEG copy, then, when a notice is given, announced and the
    // delay started. The timed shots give none: their timer announces and repeats them. An empty
    // rectangle or a source window gone by the time it was read saves nothing and says so;
    // returns whether the files were saved.
    bool TakeShot(HDC source, const TRect& rect, const QString& notice = QString());

    // The timed shots of a delay or series, of the stored target.
    void TimerCapTimer(QObject* Sender);
    // Each says whether it saved a shot.
    bool TimedDesktopShot();
    bool TimedWindowShot();
    bool TimedAreaShot();

    // The mouse hook's handlers: the area selection and the hot window.
    void FormMouseMove(QObject* Sender, int X, int Y);
    void FormMouseDown(QObject* Sender, int X, int Y);
    void FormMouseUp(QObject* Sender, int X, int Y);
    void DrawBand(TCanvas* canvas);
    // The second corner: the band erased, the area saved.
    void SnapArea(int X, int Y);
    void TrackHotWindow(int x, int y);
    void SnapHotWindow(int x, int y);
    // Takes away what the modes show on the screen, the area's band and the hot window's outline,
    // so that no mode leaves one behind and no shot holds one.
    void ClearScreenFigures();
    // Arms or disarms the hook for the area and hot-window modes; HookArmed follows.
    void SetHookArmed(bool armed);
    // The user left the mode (Esc on the frozen picture): nothing is taken.
    void CancelScreenMode();
    // The window shot where the desktop does not tell its windows: the user picks the window.
    void TakePickedWindowShot();
    // Adds the atoms, installs the mouse hook and registers the hot keys; FormDestroy gives the
    // keys and atoms back and frees the watermark font.
    void FormCreate(QObject* Sender);
    // Gives back the keys held now and takes those of HotKeys, then tells the user of any that
    // could not be taken. At start the notice waits for the tray icon.
    void ApplyHotKeys(bool atStart = false);
    // Lets go of the keys while the user types new ones into the settings dialog (so that a
    // press of a key the program holds reaches the field), and takes them back.
    void SuspendHotKeys(bool suspended);
    // After the settings dialog: the keys of HotKeys are taken if they differ from those held
    // (and any that cannot be are reported), else the held ones are taken back.
    void RestoreHotKeys();
    void FormDestroy(QObject* Sender);
    // The native window, made now if it does not exist yet.
    HWND Handle();

    // The settings file beside the program.
    void LoadSettings();
    void SaveSettings();

    // Draws MaskStr in MaskFont at the place v_pos and h_pos choose.
    void StampWatermark(TBitmap& bitmap);

    // Layout components that the form builds in code around its stored layout.
    TTrayIcon* TrayIcon = nullptr;
    QMenu* PopMnu = nullptr;
    TTimer* TimerCap = nullptr;
    TTimer* TimerRec = nullptr;
    QLabel* StatusPanels[3] = {};

    // Run-time state.
    ATOM SrcAtom = 0, FrmAtom = 0, AreaAtom = 0, HotAtom = 0, RecAtom = 0, StopAtom = 0;
    int32_t CaptureMode = 0;
    bool HookArmed = false;
    int32_t DragState = 0;
    int32_t StartX = 0, StartY = 0, EndX = 0, EndY = 0;
    bool DragMoved = false;
    std::unique_ptr<TCanvas> BandCanvas;
    // Replacing it releases the previous target's context.
    ScopedDC TargetDC;
    HWND TargetWnd = 0;
    bool AutoMask = false;
    AnsiString MaskStr;
    std::unique_ptr<TFont> MaskFont;
    AnsiString AutoPathName;
    int32_t v_pos = 0;
    int32_t h_pos = 0;
    bool bDelay = false;
    bool bMul = false;
    int32_t DelaySec = 0;
    int32_t MulMilSec = 0;
    int32_t MulNum = 0;
    CAvi Recorder;
    TRect RecRect;
    AnsiString RecFileName;
    int32_t BitCount = 0;
    int32_t RecStep = 0;
    // How recordings are written (0 uncompressed AVI, 1 AVI of Motion-JPEG frames, 2 MP4 of
    // H.264), the H.264 quality as x264's constant rate factor, and whether the pointer is in them.
    int32_t RecFormat = 0;
    int32_t RecQuality = 23;
    bool RecCursor = false;
    // Whether each shot is also put on the clipboard as a picture.
    bool ShotToClipboard = false;
    // The key of each command in Qt's portable text (empty: none), in the order of
    // kHotKeySettings, and the entries of the file that were no key ("HotKeyArea=xyz").
    QString HotKeys[kHotKeyCount];
    QStringList HotKeySettingErrors;
    // The time since the recording's first frame, from the tick counter: every later frame goes
    // to the position of the period it was taken in, so the file keeps real time. Summed from
    // tick to tick, so the counter's wrap after 49.7 days does not turn time back.
    uint32_t RecLastTick = 0;
    uint64_t RecElapsedMs = 0;
    bool RecHasFirst = false;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void BuildLayout();
    // Ends a recording that cannot go on: the timer first, then the file with the frames so far,
    // then one notice with the reason.
    void EndRecordingWith(const std::string& reason);
    // The desktop's leave to share the screen, kept from one recording to the next.
    QString LoadScreenCastToken();
    void SaveScreenCastToken(const QString& token);
    void BindCommands();
    void ReleaseHotKeys();
    void ShowHotKeysInMenu();
    // The notice about keys that could not be taken (empty when all were): results in the order
    // of kHotKeySettings.
    QString HotKeyNotice(const HotKeyResult* results) const;
    bool hotKeysSuspended_ = false;
    QString appliedHotKeys_[kHotKeyCount];
    bool centred_ = false;
    ScopedDC bandDC_;
    // What shows on the screen now: the band between the corners, the outline at hotOutline_.
    bool bandShown_ = false;
    bool hotOutlined_ = false;
    TRect hotOutline_;
    void ShowBand();
    void HideBand();
    void HideHotOutline();
};

// The one main window, filled when the application creates it.
extern TFrmMain* FrmMain;
// The low-level mouse hook, installed for the whole run.
#include "platform/mouse_hook.h"
extern HHOOK MouseHook;
void MouseHookProc(uintptr_t message, const MouseEvent& event);
// The window outlined last in hot-window mode.
extern HWND HotWnd;
// Shots the capture timer has taken in the current series.
extern int32_t ShotCount;
