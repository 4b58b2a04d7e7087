#include "platform/x11/x11_api.h"

#include "platform/hotkey.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <vector>

#include "platform/messages.h"
#include "platform/x11/keyboard.h"
#include "platform/x11/xcb.h"
#include "platform/x11/xkb_repeat.h"

namespace {

constexpr xcb_keysym_t kKeysymF1 = 0xFFBE;
constexpr xcb_keysym_t kKeysymNumLock = 0xFF7F;
constexpr xcb_keysym_t kKeysymAltL = 0xFFE9;
constexpr xcb_keysym_t kKeysymSuperL = 0xFFEB;
// The modifier bits of a key event's state; the rest are pointer buttons.
constexpr uint16_t kModifierBits = 0xFF;

struct HotKey {
    HWND window;
    int id;
    QKeyCombination combination;
    uint16_t mask;  // the X modifiers, without the lock ones
    std::vector<xcb_keycode_t> keycodes;
};

std::vector<HotKey>& Registered() {
    static std::vector<HotKey> keys;
    return keys;
}

// The modifier that a modifier key sets; it varies with the keyboard map (Num Lock is usually
// Mod2, Alt Mod1, the logo key Mod4). 0 when the map has no such key.
uint16_t ModifierMaskOf(xcb_keysym_t keysym) {
    std::vector<xcb_keycode_t> keys = KeycodesOf(keysym);
    auto map = XcbGet(xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(XConnection()));
    if (!map || keys.empty()) return 0;
    const int perModifier = map->keycodes_per_modifier;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            if (std::count(keys.begin(), keys.end(), codes[modifier * perModifier + i]))
                return static_cast<uint16_t>(1u << modifier);
    return 0;
}

uint16_t LockMasks() {
    static const uint16_t masks = XCB_MOD_MASK_LOCK | ModifierMaskOf(kKeysymNumLock);
    return masks;
}

std::vector<uint16_t> LockVariants() {
    const uint16_t numLock = LockMasks() & ~XCB_MOD_MASK_LOCK;
    std::vector<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock) variants.insert(variants.end(), {numLock, uint16_t(numLock | XCB_MOD_MASK_LOCK)});
    return variants;
}

// Qt's keys that are not characters, with their keysyms.
struct NamedKey {
    Qt::Key key;
    xcb_keysym_t keysym;
};
constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Escape, 0xFF1B},
    {Qt::Key_Tab, 0xFF09},
    {Qt::Key_Backspace, 0xFF08},
    {Qt::Key_Return, 0xFF0D},
    {Qt::Key_Enter, 0xFF8D},
    {Qt::Key_Insert, 0xFF63},
    {Qt::Key_Delete, 0xFFFF},
    {Qt::Key_Pause, 0xFF13},
    {Qt::Key_Print, 0xFF61},
    {Qt::Key_SysReq, 0xFF15},
    {Qt::Key_Home, 0xFF50},
    {Qt::Key_End, 0xFF57},
    {Qt::Key_Left, 0xFF51},
    {Qt::Key_Up, 0xFF52},
    {Qt::Key_Right, 0xFF53},
    {Qt::Key_Down, 0xFF54},
    {Qt::Key_PageUp, 0xFF55},
    {Qt::Key_PageDown, 0xFF56},
    {Qt::Key_Menu, 0xFF67},
    {Qt::Key_Help, 0xFF6A},
    {Qt::Key_Space, 0x20},
    {Qt::Key_VolumeDown, 0x1008FF11},
    {Qt::Key_VolumeMute, 0x1008FF12},
    {Qt::Key_VolumeUp, 0x1008FF13},
    {Qt::Key_MediaPlay, 0x1008FF14},
    {Qt::Key_MediaStop, 0x1008FF15},
    {Qt::Key_MediaPrevious, 0x1008FF16},
    {Qt::Key_MediaNext, 0x1008FF17},
    {Qt::Key_MediaPause, 0x1008FF31},
};

// The keysym a key gives, or 0 for a key that is none (a modifier alone, Qt's unknown key).
xcb_keysym_t KeysymOf(Qt::Key key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return kKeysymF1 + (key - Qt::Key_F1);
    for (const NamedKey& named : kNamedKeys)
        if (named.key == key) return named.keysym;
    // Qt names a letter by its capital; the keyboard map's first column holds the small one.
    if (key > 0x20 && key <= 0xFF) return QChar(static_cast<char16_t>(key)).toLower().unicode();
    return 0;
}

// The X modifiers of a combination; false when one has no key on this keyboard.
bool MaskOf(Qt::KeyboardModifiers modifiers, uint16_t* mask) {
    *mask = 0;
    if (modifiers & Qt::ShiftModifier) *mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier) *mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier) {
        const uint16_t alt = ModifierMaskOf(kKeysymAltL);
        if (!alt) return false;
        *mask |= alt;
    }
    if (modifiers & Qt::MetaModifier) {
        const uint16_t super = ModifierMaskOf(kKeysymSuperL);
        if (!super) return false;
        *mask |= super;
    }
    return true;
}

// The keys and modifiers that give the combination; false when the keyboard cannot.
bool Resolve(QKeyCombination combination, uint16_t* mask, std::vector<xcb_keycode_t>* keycodes) {
    const xcb_keysym_t keysym = KeysymOf(combination.key());
    if (!keysym || !MaskOf(combination.keyboardModifiers(), mask)) return false;
    *keycodes = KeycodesOf(keysym);
    return !keycodes->empty();
}

void Ungrab(const HotKey& key) {
    xcb_connection_t* c = XConnection();
    for (xcb_keycode_t keycode : key.keycodes)
        for (uint16_t variant : LockVariants())
            xcb_ungrab_key(c, keycode, XRoot(), key.mask | variant);
    xcb_flush(c);
}

// Held keys repeat as presses alone: without this, each repeat is a release and a press, and the
// release would end the grab between repeats.
void UseDetectableAutoRepeat() {
    static bool done = false;
    if (done) return;
    done = true;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return;
    SetDetectableAutoRepeat(x11->display());
}

// Turns the grabbed presses into messages; the presses and their releases are the program's
// alone, so they go no further.
struct HotKeyFilter : QAbstractNativeEventFilter {
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7F;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (press->event != XRoot()) return false;
        const uint16_t mask = press->state & kModifierBits & ~LockMasks();
        for (const HotKey& key : Registered()) {
            if (key.mask != mask || std::find(key.keycodes.begin(), key.keycodes.end(),
                                              press->detail) == key.keycodes.end())
                continue;
            if (type == XCB_KEY_PRESS)
                PostMessageA(key.window, WM_HOTKEY, static_cast<uintptr_t>(key.id),
                             HotKeyMessageParam(key.combination));
            return true;
        }
        return false;
    }
};

HotKeyFilter& Filter() {
    static HotKeyFilter filter;
    return filter;
}

}  // namespace

namespace x11 {

bool HotKeyExists(QKeyCombination combination) {
    uint16_t mask = 0;
    std::vector<xcb_keycode_t> keycodes;
    return Resolve(combination, &mask, &keycodes);
}

HotKeyResult RegisterHotKey(HWND window, int id, QKeyCombination combination) {
    HotKey hotKey{window, id, combination, 0, {}};
    if (!Resolve(combination, &hotKey.mask, &hotKey.keycodes)) return HotKeyResult::NoSuchKey;
    for (const HotKey& other : Registered())
        if (other.mask == hotKey.mask &&
            std::find_first_of(other.keycodes.begin(), other.keycodes.end(),
                               hotKey.keycodes.begin(),
                               hotKey.keycodes.end()) != other.keycodes.end())
            return HotKeyResult::Taken;
    UseDetectableAutoRepeat();

    xcb_connection_t* c = XConnection();
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t keycode : hotKey.keycodes)
        for (uint16_t variant : LockVariants())
            cookies.push_back(xcb_grab_key_checked(c, 0, XRoot(), hotKey.mask | variant, keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool granted = true;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            granted = false;
            std::free(error);
        }
    }
    if (!granted) {
        // Partly granted is not granted: give back what we got, which leaves the other client's
        // grabs as they are.
        Ungrab(hotKey);
        return HotKeyResult::Taken;
    }
    if (Registered().empty() && QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(&Filter());
    Registered().push_back(std::move(hotKey));
    return HotKeyResult::Registered;
}

bool UnregisterHotKey(HWND window, int id) {
    auto& keys = Registered();
    auto found = std::find_if(keys.begin(), keys.end(),
                              [&](const HotKey& k) { return k.window == window && k.id == id; });
    if (found == keys.end()) return false;
    if (HasXConnection()) Ungrab(*found);
    keys.erase(found);
    if (keys.empty() && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(&Filter());
    return true;
}

}  // namespace x11
