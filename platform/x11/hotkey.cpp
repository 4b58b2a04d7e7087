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

constexpr uint32_t kVkF1 = 0x70;
constexpr uint32_t kVkF24 = 0x87;
constexpr xcb_keysym_t kKeysymF1 = 0xFFBE;
constexpr xcb_keysym_t kKeysymNumLock = 0xFF7F;
// The modifier bits of a key event's state; the rest are pointer buttons.
constexpr uint16_t kModifierBits = 0xFF;

struct HotKey {
    HWND window;
    int id;
    uint32_t modifiers, key;
    uint16_t mask;  // the X modifiers, without the lock ones
    std::vector<xcb_keycode_t> keycodes;
};

std::vector<HotKey>& Registered() {
    static std::vector<HotKey> keys;
    return keys;
}

// The modifier that Num Lock sets; it varies with the keyboard map (usually Mod2).
uint16_t NumLockMask() {
    std::vector<xcb_keycode_t> numLock = KeycodesOf(kKeysymNumLock);
    auto map = XcbGet(xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(XConnection()));
    if (!map || numLock.empty()) return 0;
    const int perModifier = map->keycodes_per_modifier;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            if (std::count(numLock.begin(), numLock.end(), codes[modifier * perModifier + i]))
                return static_cast<uint16_t>(1u << modifier);
    return 0;
}

uint16_t LockMasks() {
    static const uint16_t masks = XCB_MOD_MASK_LOCK | NumLockMask();
    return masks;
}

std::vector<uint16_t> LockVariants() {
    const uint16_t numLock = LockMasks() & ~XCB_MOD_MASK_LOCK;
    std::vector<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock) variants.insert(variants.end(), {numLock, uint16_t(numLock | XCB_MOD_MASK_LOCK)});
    return variants;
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
                             static_cast<intptr_t>(key.modifiers | key.key << 16));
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

bool RegisterHotKey(HWND window, int id, uint32_t modifiers, uint32_t key) {
    if (modifiers != MOD_CONTROL || key < kVkF1 || key > kVkF24) return false;
    for (const HotKey& other : Registered())
        if (other.modifiers == modifiers && other.key == key) return false;

    HotKey hotKey{
        window, id, modifiers, key, XCB_MOD_MASK_CONTROL, KeycodesOf(kKeysymF1 + (key - kVkF1))};
    if (hotKey.keycodes.empty()) return false;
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
        return false;
    }
    if (Registered().empty() && QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(&Filter());
    Registered().push_back(std::move(hotKey));
    return true;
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
