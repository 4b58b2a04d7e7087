#include "tests/support/xtest_input.h"

#include <xcb/xtest.h>

#include <vector>

#include "platform/xcb.h"
#include "tests/support/xtest_helpers.h"

namespace {

void Fake(uint8_t type, uint32_t keysym) {
    xcb_test_fake_input(XConnection(), type, KeycodeOf(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_flush(XConnection());
}

void Down(std::initializer_list<uint32_t> keysyms) {
    for (uint32_t keysym : keysyms) Fake(XCB_KEY_PRESS, keysym);
}

void Up(std::initializer_list<uint32_t> keysyms) {
    std::vector<uint32_t> reversed(keysyms);
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) Fake(XCB_KEY_RELEASE, *it);
}

}  // namespace

void PressKeys(std::initializer_list<uint32_t> keysyms) {
    Down(keysyms);
    Up(keysyms);
    SyncX(50);
}

void HoldKeys(std::initializer_list<uint32_t> keysyms, int holdMs) {
    Down(keysyms);
    SyncX(holdMs);
    Up(keysyms);
    SyncX(50);
}

void FakeMove(int x, int y) {
    xcb_test_fake_input(XConnection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XRoot(), x, y, 0);
    xcb_flush(XConnection());
    SyncX(60);
}

void FakeButton(bool press) {
    xcb_test_fake_input(XConnection(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(XConnection());
    SyncX(60);
}

void FakeClick() {
    FakeButton(true);
    FakeButton(false);
}

QString Xdo(const QStringList& args) {
    return RunProgram("xdotool", args).output.trimmed();
}
