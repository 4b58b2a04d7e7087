// The six global hot keys: registered when the window is created, dispatched to the commands,
// given back when it is destroyed.
#include <QTimer>

#include "platform/hotkey.h"
#include "shell/UFrmMain.h"

namespace {

// How long after start the notice about taken keys waits, so the tray icon has been embedded
// and the balloon appears beside it.
constexpr int kTakenKeysNoticeDelayMs = 1000;
constexpr int kCtrlKeyValue = 0x4000;

}  // namespace

HWND TFrmMain::Handle() {
    return static_cast<HWND>(winId());
}

void TFrmMain::FormCreate(QObject* /*Sender*/) {
    SrcAtom = GlobalAddAtomA("SrcAtom");
    FrmAtom = GlobalAddAtomA("FrmAtom");
    AreaAtom = GlobalAddAtomA("AreaAtom");
    HotAtom = GlobalAddAtomA("HotAtom");
    RecAtom = GlobalAddAtomA("RecAtom");
    StopAtom = GlobalAddAtomA("StopAtom");

    if (!MouseHook) MouseHook = InstallMouseHook(MouseHookProc);
    SetHookArmed(HookArmed);

    if (!HasGlobalKeys()) {
        // A Wayland compositor gives keys to the focused window only: saying so at once spares
        // the user pressing keys that cannot work.
        const QString text = QStringLiteral(
            "Wayland桌面不让程序占用全局热键：请从菜单、工具按钮或托盘图标使用这些命令。");
        QTimer::singleShot(kTakenKeysNoticeDelayMs, this, [this, text] { Notify(ToAnsi(text)); });
        return;
    }
    struct Key {
        ATOM atom;
        uint32_t key;
    };
    QStringList taken;
    for (const Key& k : {Key{SrcAtom, VK_F11}, Key{FrmAtom, VK_F12}, Key{AreaAtom, VK_F10},
                         Key{HotAtom, VK_F9}, Key{RecAtom, VK_F8}, Key{StopAtom, VK_F7}}) {
        if (!RegisterHotKey(Handle(), k.atom, MOD_CONTROL, k.key))
            taken << ShortCutToText(kCtrlKeyValue | static_cast<int>(k.key));
    }
    if (!taken.isEmpty()) ReportTakenHotKeys(taken);
}

void TFrmMain::ReportTakenHotKeys(const QStringList& keys) {
    // A key that does nothing is a mystery to the user unless something says why.
    QString text = QStringLiteral("热键%1已被其他程序占用，请从菜单或托盘图标使用这些命令。")
                       .arg(keys.join(QStringLiteral("、")));
    if (keys.size() == 6) text += QStringLiteral("（可能Tovrix已经在运行。）");
    QTimer::singleShot(kTakenKeysNoticeDelayMs, this, [this, text] { Notify(ToAnsi(text)); });
}

void TFrmMain::FormDestroy(QObject* /*Sender*/) {
    const HWND handle = Handle();
    for (ATOM atom : {SrcAtom, FrmAtom, AreaAtom, HotAtom, RecAtom, StopAtom})
        UnregisterHotKey(handle, atom);
    for (ATOM atom : {SrcAtom, FrmAtom, AreaAtom, HotAtom, RecAtom, StopAtom})
        GlobalDeleteAtom(atom);
    MaskFont.reset();
}

bool TFrmMain::event(QEvent* event) {
    if (event->type() == TMessageEvent::EventType()) {
        Dispatch(static_cast<TMessageEvent*>(event)->Message);
        return true;
    }
    return QMainWindow::event(event);
}

void TFrmMain::Dispatch(TMessage& Message) {
    // The window has no other messages of its own; Qt's events take the inherited way in event().
    if (Message.Msg == WM_HOTKEY) OnHotKey(Message);
}

void TFrmMain::OnHotKey(TMessage& Message) {
    const auto id = static_cast<uint32_t>(Message.WParam);
    if (id == SrcAtom)
        MnuStartClick(nullptr);
    else if (id == FrmAtom)
        MnuWinSnapClick(nullptr);
    else if (id == AreaAtom)
        MnuAreaClick(nullptr);
    else if (id == HotAtom)
        MNuHotSnapClick(nullptr);
    else if (id == RecAtom)
        MNuRecodeClick(nullptr);
    else if (id == StopAtom)
        MnuStopRecClick(nullptr);
}
