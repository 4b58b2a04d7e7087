#include "platform/x11/x11_api.h"

#include <xcb/xinput.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/x11/xcb.h"

namespace {

constexpr uint32_t RawEventMask = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION |
                                  XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                                  XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;

// The major opcode of XInput when the server speaks 2.2 or later, 0 otherwise.
uint8_t XInputOpcode() {
    xcb_connection_t* c = XConnection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present) return 0;
    // Qt has negotiated a version for this connection already; asking again for 2.2 reports what
    // the server speaks, and raw events to all clients regardless of grabs need 2.2's rules.
    auto version = XcbGet(xcb_input_xi_query_version_reply, xcb_input_xi_query_version(c, 2, 2));
    if (!version) return 0;
    if (version->major_version < 2 || (version->major_version == 2 && version->minor_version < 2))
        return 0;
    return extension->major_opcode;
}

// One selection for every hook: the server keeps a single mask per client, window and device,
// so the mask is set when the first hook comes and cleared when the last one goes.
void SelectRawEvents(uint32_t mask) {
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    xcb_connection_t* c = XConnection();
    xcb_input_xi_select_events(c, XRoot(), 1, &selection.head);
    xcb_flush(c);
}

uintptr_t ButtonMessage(uint32_t button, bool press) {
    switch (button) {
        case 1:
            return press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        case 2:
            return press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        case 3:
            return press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        default:
            return 0;
    }
}

std::vector<MouseHook*>& Hooks() {
    static std::vector<MouseHook*> hooks;
    return hooks;
}

bool Installed(MouseHook* hook) {
    return std::find(Hooks().begin(), Hooks().end(), hook) != Hooks().end();
}

// Moves are selected only while some hook wants them, so an idle program hears nothing of them.
void SelectForHooks();

}  // namespace

struct MouseHook : QAbstractNativeEventFilter {
    // Never consumes the event: Qt and the program's windows must still see it.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_GE_GENERIC) return false;
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (generic->extension != opcode) return false;
        auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
        switch (generic->event_type) {
            case XCB_INPUT_RAW_MOTION:
                if (wantsMoves) QueueMove(raw->time);
                break;
            case XCB_INPUT_RAW_BUTTON_PRESS:
            case XCB_INPUT_RAW_BUTTON_RELEASE:
                if (uintptr_t messageId = ButtonMessage(
                        raw->detail, generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS)) {
                    // The moves that came before a press are the program's before the press is.
                    if (movePending) {
                        DeliverMove();
                        if (!Installed(this)) break;  // unhooked by the move's handler
                    }
                    Call(messageId, raw->time);
                }
                break;
            default:
                break;
        }
        return false;
    }

    // A mouse reports up to a thousand moves a second, and placing each one costs a round trip
    // and whatever the program does with it; only the latest position matters. So the moves that
    // arrive meanwhile are handed on once, after the current pass of the event loop and no sooner
    // than kMoveSpacing after the last one handed on: faster than any screen shows them, and the
    // work no longer grows with the mouse's report rate.
    static constexpr std::chrono::milliseconds kMoveSpacing{4};

    MouseHook(HOOKPROC proc, uint8_t opcode) : proc(proc), opcode(opcode) {
        moveTimer.setSingleShot(true);
        moveTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&moveTimer, &QTimer::timeout, [this] { DeliverMove(); });
    }

    void QueueMove(uint32_t time) {
        moveTime = time;
        if (movePending) return;
        movePending = true;
        const auto due = lastMove + kMoveSpacing;
        const auto now = std::chrono::steady_clock::now();
        moveTimer.start(due > now ? std::chrono::ceil<std::chrono::milliseconds>(due - now)
                                  : std::chrono::milliseconds(0));
    }

    void DeliverMove() {
        moveTimer.stop();
        if (!movePending) return;
        movePending = false;
        lastMove = std::chrono::steady_clock::now();
        Call(WM_MOUSEMOVE, moveTime);
    }

    void Call(uintptr_t messageId, uint32_t time) {
        MouseEvent info{};
        auto pointer = XcbGet(xcb_query_pointer_reply, xcb_query_pointer(XConnection(), XRoot()));
        if (!pointer) return;
        info.x = pointer->root_x;
        info.y = pointer->root_y;
        info.time = time;
        proc(messageId, info);
    }

    HOOKPROC proc;
    uint8_t opcode;
    bool wantsMoves = true;
    bool movePending = false;
    uint32_t moveTime = 0;
    std::chrono::steady_clock::time_point lastMove;
    // Goes with the hook, and a move still waiting with it.
    QTimer moveTimer;
};

namespace x11 {

HHOOK InstallMouseHook(HOOKPROC proc) {
    if (!proc || !QCoreApplication::instance()) return nullptr;
    uint8_t opcode = XInputOpcode();
    if (!opcode) return nullptr;
    auto* hook = new MouseHook(proc, opcode);
    Hooks().push_back(hook);
    SelectForHooks();
    QCoreApplication::instance()->installNativeEventFilter(hook);
    return hook;
}

bool RemoveMouseHook(HHOOK hook) {
    auto& hooks = Hooks();
    auto found = std::find(hooks.begin(), hooks.end(), hook);
    if (found == hooks.end()) return false;
    hooks.erase(found);
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(hook);
    SelectForHooks();
    delete hook;
    return true;
}

void SetMouseHookWantsMoves(HHOOK hook, bool wanted) {
    if (!Installed(hook) || hook->wantsMoves == wanted) return;
    hook->wantsMoves = wanted;
    if (!wanted) {
        hook->movePending = false;
        hook->moveTimer.stop();
    }
    SelectForHooks();
}

}  // namespace x11

namespace {

void SelectForHooks() {
    const auto& hooks = Hooks();
    if (hooks.empty()) {
        SelectRawEvents(0);
        return;
    }
    bool moves =
        std::any_of(hooks.begin(), hooks.end(), [](MouseHook* h) { return h->wantsMoves; });
    SelectRawEvents(moves ? RawEventMask : RawEventMask & ~XCB_INPUT_XI_EVENT_MASK_RAW_MOTION);
}

}  // namespace
