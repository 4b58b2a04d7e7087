#include "platform/wayland/wayland_display.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "platform/atoms.h"
#include "platform/device_context.h"
#include "platform/messages.h"
#include "platform/sysutils.h"
#include "platform/wayland/frozen_screen.h"
#include "platform/wayland/global_shortcuts.h"
#include "platform/wayland/screen_cast.h"
#include "platform/wayland/screenshot_portal.h"
#include "platform/wayland/sway_tree.h"

namespace {

// The whole desktop's handle. Sway numbers its own root 1 and its windows above it, so no window
// handle from its tree is ever this one.
constexpr HWND kDesktop = 1;
// How long a portal may take to answer before the program gives up and says so: long enough for a
// user to answer a dialog, short enough that a portal that never answers does not look like a
// hung program. TOVRIX_PORTAL_TIMEOUT_MS shortens it for the tests of a portal that never answers.
int PortalTimeoutMs(int normal) {
    bool ok = false;
    const int forced = qEnvironmentVariableIntValue("TOVRIX_PORTAL_TIMEOUT_MS", &ok);
    return ok && forced > 0 ? forced : normal;
}
const int kShotTimeoutMs = PortalTimeoutMs(30000);
const int kCastTimeoutMs = PortalTimeoutMs(60000);
// KDE asks the user about new keys in a dialog, as long as the share dialog may take.
const int kKeysTimeoutMs = PortalTimeoutMs(60000);

// The hot keys' names in the portal are the command-line options of the same commands, so that a
// command has one name wherever the user binds a key to it, and the desktop keeps the keys the
// user chose there from one run to the next. The description stands in where the registration
// gives none.
struct PortalCommand {
    const char* atom;
    const char* id;
    const char* description;
};
constexpr PortalCommand kPortalCommands[] = {
    {"SrcAtom", "desktop", "捕捉整个桌面"}, {"FrmAtom", "window", "捕捉当前活动窗口"},
    {"AreaAtom", "area", "区域截图"},       {"HotAtom", "hot", "热点窗口截图"},
    {"RecAtom", "record", "开始录像"},      {"StopAtom", "stop", "停止录像"},
};

PortalShortcut ShortcutFor(int id, QKeyCombination key, const QString& description) {
    PortalShortcut out{QString(), description, XdgTrigger(key)};
    char name[256] = "";
    if (id >= 0xC000 && id <= 0xFFFF &&
        GlobalGetAtomNameA(static_cast<ATOM>(id), name, sizeof name)) {
        for (const PortalCommand& command : kPortalCommands) {
            if (qstricmp(command.atom, name) != 0) continue;
            out.id = QString::fromLatin1(command.id);
            if (out.description.isEmpty()) out.description = QString::fromUtf8(command.description);
        }
        if (out.id.isEmpty()) out.id = QString::fromLatin1(name).toLower();
    }
    if (out.id.isEmpty()) out.id = QStringLiteral("hotkey-%1").arg(id);
    if (out.description.isEmpty()) out.description = out.id;
    return out;
}

// A modifier alone, or nothing, is no key the desktop could bind.
bool IsKey(QKeyCombination key) {
    switch (key.key()) {
        case Qt::Key_unknown:
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            return false;
        default:
            return key.key() != Qt::Key(0);
    }
}

struct PortalKey {
    HWND window;
    int id;
    QKeyCombination key;
    PortalShortcut shortcut;
};

struct Hook {
    HOOKPROC proc;
    bool wantsMoves = true;
};

class WaylandDisplay final : public DisplaySystem {
  public:
    WaylandDisplay() {
        frozen_.SetHandler(
            [this](uintptr_t message, const MouseEvent& event) { Deliver(message, event); });
    }

    ~WaylandDisplay() override { cast_.Close(); }

    HWND DesktopWindow() override { return kDesktop; }

    HWND ForegroundWindow() override { return SwayAvailable() ? SwayFocusedWindow() : 0; }

    TRect WindowRect(HWND window) override {
        if (window == kDesktop) return DesktopRect();
        if (window == 0 || !SwayAvailable()) return TRect{};
        // During a mode sway counts every window as hidden behind the frozen picture, and the
        // window chosen is the one the picture shows: its rectangle is the one taken with it.
        if (frozen_.Shown()) {
            for (const SwayWindow& w : frozenWindows_)
                if (w.id == window) return w.rect;
            return TRect{};
        }
        return SwayWindowRect(window);
    }

    bool ClientOrigin(HWND window, TPoint* origin) override {
        const TRect rect = WindowRect(window);
        if (rect.Width() <= 0 || rect.Height() <= 0) return false;
        *origin = TPoint{rect.Left, rect.Top};
        return true;
    }

    bool IsWindow(HWND window) override {
        if (window == kDesktop) return true;
        const TRect rect = WindowRect(window);
        return rect.Width() > 0 && rect.Height() > 0;
    }

    HWND WindowFromPoint(int x, int y) override {
        const TRect desktop = DesktopRect();
        if (x < desktop.Left || y < desktop.Top || x >= desktop.Right || y >= desktop.Bottom)
            return 0;
        if (!SwayAvailable()) return kDesktop;
        // During a mode the windows are those of the frozen picture, taken with it: the live tree
        // would answer with the frozen picture's own window, which covers everything.
        std::vector<SwayWindow> live;
        const std::vector<SwayWindow>* windows = &frozenWindows_;
        if (!frozen_.Shown()) {
            QString error;
            live = SwayWindows(&error);
            windows = &live;
        }
        for (const SwayWindow& w : *windows)
            if (x >= w.rect.Left && x < w.rect.Right && y >= w.rect.Top && y < w.rect.Bottom)
                return w.id;
        return kDesktop;
    }

    bool KnowsWindows() const override { return SwayAvailable(); }

    void GrabScreen(QImage& dest, int destX, int destY, int x, int y, int width, int height,
                    const ShmSegment*) override {
        if (streamOpen_) {
            if (!cast_.CopyLatest(dest, destX, destY, x, y, width, height))
                throw Exception(QStringLiteral("屏幕共享还没有送来画面"));
            return;
        }
        // A mode's picture serves the shot the mode ends with: it is what the user chose on.
        if (picture_.isNull()) {
            // The portal is waited for in a local event loop, where a timer's command may come
            // and ask for a shot of its own: it waits for the next tick rather than stack a
            // second request on the first.
            if (shotPending_) throw Exception(QStringLiteral("上一张截图还在等待桌面门户的回答"));
            shotPending_ = true;
            QString error;
            QImage taken;
            const bool ok = TakePortalScreenshot(false, &taken, &error, kShotTimeoutMs);
            shotPending_ = false;
            if (!ok) throw Exception(error);
            picture_ = taken;
            ForgetPictureSoon();
        }
        CopyPicture(dest, destX, destY, x, y, width, height);
    }

    bool PickWindowShot(QImage* shot, QString* error) override {
        return TakePortalScreenshot(true, shot, error, kShotTimeoutMs);
    }

    bool OpenScreenStream(QString* restoreToken, QString* error, bool withPointer) override {
        cast_.Close();
        QString next;
        if (!cast_.Open(restoreToken ? *restoreToken : QString(), &next, error, kCastTimeoutMs,
                        withPointer)) {
            streamOpen_ = false;
            return false;
        }
        if (restoreToken && !next.isEmpty()) *restoreToken = next;
        streamOpen_ = true;
        return true;
    }

    void CloseScreenStream() override {
        streamOpen_ = false;
        cast_.Close();
    }

    QString ScreenStreamEnded() override { return streamOpen_ ? cast_.Ended() : QString(); }

    // The portal draws the pointer into the stream's pictures when asked to at the start.
    bool DrawPointer(QImage&, int, int) override { return false; }

    void BeginScreenDrawing() override {
        // The picture the mode is chosen on, and the windows on it, are taken before the frozen
        // picture covers the desktop.
        QImage picture;
        QString error;
        if (!TakePortalScreenshot(false, &picture, &error, kShotTimeoutMs)) throw Exception(error);
        frozenWindows_.clear();
        if (SwayAvailable()) frozenWindows_ = SwayWindows(&error);
        picture_ = picture;
        frozen_.Show(picture_);
    }

    void EndScreenDrawing() override {
        frozen_.Hide();
        ForgetPictureSoon();
    }

    void DrawXorPolyline(HDC dc, const TPoint* points, int count, uint32_t rgb,
                         int width) override {
        if (!frozen_.Shown() || count <= 0) return;
        const TPoint origin = DcOrigin(dc);
        std::vector<TPoint> onScreen(points, points + count);
        for (TPoint& p : onScreen) p.X += origin.X, p.Y += origin.Y;
        frozen_.DrawXorPolyline(onScreen.data(), count, rgb, width);
    }

    HHOOK InstallMouseHook(HOOKPROC proc) override {
        if (!proc) return nullptr;
        hooks_.push_back(std::make_unique<Hook>(Hook{proc}));
        return reinterpret_cast<HHOOK>(hooks_.back().get());
    }

    void SetMouseHookWantsMoves(HHOOK hook, bool wanted) override {
        if (Hook* h = Find(hook)) h->wantsMoves = wanted;
    }

    bool RemoveMouseHook(HHOOK hook) override {
        auto it = std::find_if(hooks_.begin(), hooks_.end(), [hook](const auto& h) {
            return reinterpret_cast<HHOOK>(h.get()) == hook;
        });
        if (it == hooks_.end()) return false;
        hooks_.erase(it);
        return true;
    }

    bool HasGlobalKeys() const override {
        // Asked once: the portal's interfaces are those of the backends it started with.
        if (hasGlobalKeys_ < 0) hasGlobalKeys_ = PortalVersion(kGlobalShortcuts) >= 1 ? 1 : 0;
        return hasGlobalKeys_ == 1;
    }

    HotKeyResult RegisterHotKey(HWND window, int id, QKeyCombination key,
                                const QString& description) override {
        if (!HasGlobalKeys()) return HotKeyResult::Unavailable;
        if (!IsKey(key)) return HotKeyResult::NoSuchKey;
        for (const PortalKey& k : keys_)
            if ((k.window == window && k.id == id) || k.key == key) return HotKeyResult::Taken;
        keys_.push_back(PortalKey{window, id, key, ShortcutFor(id, key, description)});
        BindSoon();
        return HotKeyResult::Registered;
    }

    bool HotKeyExists(QKeyCombination) override { return true; }

    bool UnregisterHotKey(HWND window, int id) override {
        auto it = std::find_if(keys_.begin(), keys_.end(), [&](const PortalKey& k) {
            return k.window == window && k.id == id;
        });
        if (it == keys_.end()) return false;
        keys_.erase(it);
        BindSoon();
        return true;
    }

  private:
    // The portal binds a session's shortcuts together and each session once: the keys registered
    // and released in one pass of the program (all six at start, all released and registered
    // again when the user changes them) go to the desktop as one new set when the pass is over.
    void BindSoon() {
        if (bindQueued_) return;
        bindQueued_ = true;
        QTimer::singleShot(0, &context_, [this] {
            bindQueued_ = false;
            std::vector<PortalShortcut> wanted;
            for (const PortalKey& k : keys_) wanted.push_back(k.shortcut);
            if (shortcuts_ && shortcuts_->Shortcuts() == wanted) return;
            if (!shortcuts_)
                shortcuts_ = std::make_unique<GlobalShortcuts>(
                    [this](const QString& name) { Activated(name); },
                    [](const QString& text) { ReportHotKeys(text); }, kKeysTimeoutMs);
            shortcuts_->Bind(std::move(wanted));
        });
    }

    void Activated(const QString& name) {
        for (const PortalKey& k : keys_) {
            if (k.shortcut.id != name) continue;
            PostMessageA(k.window, WM_HOTKEY, static_cast<uintptr_t>(k.id),
                         HotKeyMessageParam(k.key));
            return;
        }
    }

    static TRect DesktopRect() {
        QRect all;
        for (QScreen* screen : QGuiApplication::screens()) all |= screen->geometry();
        return TRect{all.left(), all.top(), all.left() + all.width(), all.top() + all.height()};
    }

    Hook* Find(HHOOK hook) {
        for (const auto& h : hooks_)
            if (reinterpret_cast<HHOOK>(h.get()) == hook) return h.get();
        return nullptr;
    }

    void Deliver(uintptr_t message, const MouseEvent& event) {
        // A hook may remove itself or another from inside its call.
        std::vector<Hook*> now;
        for (const auto& h : hooks_) now.push_back(h.get());
        for (Hook* h : now) {
            if (!Find(reinterpret_cast<HHOOK>(h))) continue;
            if (message == WM_MOUSEMOVE && !h->wantsMoves) continue;
            h->proc(message, event);
        }
    }

    // A picture is kept for the rest of the command that took it (the shot a mode ends with, the
    // several parts of one shot) and forgotten when the event loop next runs, so the next command
    // sees the screen as it is then.
    void ForgetPictureSoon() {
        if (forgetQueued_) return;
        forgetQueued_ = true;
        QTimer::singleShot(0, [this] {
            forgetQueued_ = false;
            if (!frozen_.Shown()) picture_ = QImage();
        });
    }

    void CopyPicture(QImage& dest, int destX, int destY, int x, int y, int width, int height) {
        const TRect desktop = DesktopRect();
        for (int row = 0; row < height; ++row) {
            const int dy = destY + row;
            if (dy < 0 || dy >= dest.height()) continue;
            auto* out = reinterpret_cast<uint32_t*>(dest.scanLine(dy));
            const int sy = y + row - desktop.Top;
            for (int col = 0; col < width; ++col) {
                const int dx = destX + col;
                if (dx < 0 || dx >= dest.width()) continue;
                const int sx = x + col - desktop.Left;
                out[dx] = sx >= 0 && sy >= 0 && sx < picture_.width() && sy < picture_.height()
                              ? reinterpret_cast<const uint32_t*>(picture_.constScanLine(sy))[sx]
                              : 0xFF000000u;
            }
        }
    }

    FrozenScreen frozen_;
    ScreenCast cast_;
    bool streamOpen_ = false;
    QImage picture_;
    bool forgetQueued_ = false;
    bool shotPending_ = false;
    std::vector<SwayWindow> frozenWindows_;
    std::vector<std::unique_ptr<Hook>> hooks_;
    mutable int hasGlobalKeys_ = -1;
    std::vector<PortalKey> keys_;
    bool bindQueued_ = false;
    QObject context_;
    std::unique_ptr<GlobalShortcuts> shortcuts_;
};

}  // namespace

std::unique_ptr<DisplaySystem> MakeWaylandDisplay() {
    return std::make_unique<WaylandDisplay>();
}
