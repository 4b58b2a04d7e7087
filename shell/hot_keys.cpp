// The six global hot keys: registered when the window is created and again whenever the user
// changes them, dispatched to the commands, given back when the window is destroyed.
#include <QKeySequence>
#include <QTimer>
#include <algorithm>

#include "platform/display_system.h"
#include "platform/hotkey.h"
#include "shell/UFrmMain.h"
#include "shell/instance.h"

namespace {

// How long after start the notice about taken keys waits, so the tray icon has been embedded
// and the balloon appears beside it.
constexpr int kTakenKeysNoticeDelayMs = 1000;

QString Command(int index) {
    return QString::fromUtf8(kHotKeySettings[index].command);
}

// A key as the user reads it, in the desktop's own spelling ("Ctrl+F11").
QString KeyText(const QString& portable) {
    return QKeySequence::fromString(portable, QKeySequence::PortableText)
        .toString(QKeySequence::NativeText);
}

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
    // What the desktop decides later about the keys (the portal's dialog) reaches the user as
    // any notice does.
    SetHotKeyReport([this](const QString& text) { Notify(ToAnsi(text)); });
    ApplyHotKeys(true);
}

void TFrmMain::ApplyHotKeys(bool atStart) {
    ReleaseHotKeys();
    hotKeysSuspended_ = false;
    std::copy(std::begin(HotKeys), std::end(HotKeys), std::begin(appliedHotKeys_));
    ShowHotKeysInMenu();
    QString notice;
    if (!HasGlobalKeys()) {
        // A Wayland compositor gives keys to the focused window only: saying so at once spares
        // the user pressing keys that cannot work.
        notice = QStringLiteral(
            "这个Wayland桌面不让程序占用全局热键：请在桌面的键盘设置中把按键绑定到“tovrix "
            "--desktop”等命令（见帮助“全局热键”），或从菜单、工具按钮或托盘图标使用这些命令。");
    } else {
        const ATOM atoms[kHotKeyCount] = {SrcAtom, FrmAtom, AreaAtom, HotAtom, RecAtom, StopAtom};
        HotKeyResult results[kHotKeyCount];
        for (int i = 0; i < kHotKeyCount; ++i) {
            results[i] =
                HotKeys[i].isEmpty()
                    ? HotKeyResult::Registered
                    : RegisterHotKey(Handle(), atoms[i], HotKeyCombination(HotKeys[i]), Command(i));
        }
        notice = HotKeyNotice(results);
    }
    if (!HotKeySettingErrors.isEmpty()) {
        notice.prepend(QStringLiteral("设置文件中的%1不是有效的热键，已改用默认热键。")
                           .arg(HotKeySettingErrors.join(QStringLiteral("、"))));
    }
    if (notice.isEmpty()) return;
    if (atStart)
        QTimer::singleShot(kTakenKeysNoticeDelayMs, this,
                           [this, notice] { Notify(ToAnsi(notice)); });
    else
        Notify(ToAnsi(notice));
}

QString TFrmMain::HotKeyNotice(const HotKeyResult* results) const {
    QStringList taken, missing;
    for (int i = 0; i < kHotKeyCount; ++i) {
        const QString named = QStringLiteral("%1（%2）").arg(KeyText(HotKeys[i]), Command(i));
        if (results[i] == HotKeyResult::Taken) taken << named;
        if (results[i] == HotKeyResult::NoSuchKey) missing << named;
    }
    QString notice;
    if (!taken.isEmpty()) {
        // A key that does nothing is a mystery to the user unless something says why, and what
        // to do about it.
        notice += QStringLiteral("热键%1已被其他程序占用。").arg(taken.join(QStringLiteral("、")));
        if (OtherInstanceRunning())
            notice += QStringLiteral("另一个Tovrix正在运行，是它占用了这些热键。");
        else
            notice += QStringLiteral("请在“软件设置”中换用其他热键，或在占用它的程序中释放。");
    }
    if (!missing.isEmpty())
        notice += QStringLiteral("键盘上没有热键%1的按键，请在“软件设置”中换用其他热键。")
                      .arg(missing.join(QStringLiteral("、")));
    if (notice.isEmpty()) return notice;
    const bool recordWorks =
        !HotKeys[kHotKeyRecord].isEmpty() && results[kHotKeyRecord] == HotKeyResult::Registered;
    const bool stopFails =
        !HotKeys[kHotKeyStop].isEmpty() && results[kHotKeyStop] != HotKeyResult::Registered;
    if (recordWorks && stopFails)
        notice += QStringLiteral(
            "录像可以用热键开始，但在更换停止录像的热键之前，只能从菜单、"
            "托盘图标或工具按钮停止录像。");
    else
        notice += QStringLiteral("这些命令仍可从菜单、工具按钮或托盘图标使用。");
    return notice;
}

void TFrmMain::SuspendHotKeys(bool suspended) {
    // On Wayland the focused field gets its keys anyway, and each release and binding again
    // would be a new request to the desktop, which may show its dialog each time.
    if (OnWayland() || suspended == hotKeysSuspended_) return;
    hotKeysSuspended_ = suspended;
    if (suspended) {
        ReleaseHotKeys();
        return;
    }
    // Taken back as they were; what could not be taken was reported when they were applied.
    const ATOM atoms[kHotKeyCount] = {SrcAtom, FrmAtom, AreaAtom, HotAtom, RecAtom, StopAtom};
    for (int i = 0; i < kHotKeyCount; ++i)
        if (!appliedHotKeys_[i].isEmpty())
            RegisterHotKey(Handle(), atoms[i], HotKeyCombination(appliedHotKeys_[i]), Command(i));
}

void TFrmMain::RestoreHotKeys() {
    if (std::equal(std::begin(HotKeys), std::end(HotKeys), std::begin(appliedHotKeys_)))
        SuspendHotKeys(false);
    else
        ApplyHotKeys();
}

void TFrmMain::ReleaseHotKeys() {
    const HWND handle = Handle();
    for (ATOM atom : {SrcAtom, FrmAtom, AreaAtom, HotAtom, RecAtom, StopAtom})
        UnregisterHotKey(handle, atom);
}

void TFrmMain::ShowHotKeysInMenu() {
    // The text beside an item is only a label: the menu itself never acts on the key.
    QAction* items[kHotKeyCount] = {MnuStart, MnuWinSnap, MnuArea, MnuHot, MnuRec, MnuPopStopRec};
    for (int i = 0; i < kHotKeyCount; ++i) {
        QString text = items[i]->property("Caption").toString();
        if (!HotKeys[i].isEmpty()) text += QLatin1Char('\t') + KeyText(HotKeys[i]);
        items[i]->setText(text);
    }
}

void TFrmMain::FormDestroy(QObject* /*Sender*/) {
    SetHotKeyReport(nullptr);
    ReleaseHotKeys();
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
