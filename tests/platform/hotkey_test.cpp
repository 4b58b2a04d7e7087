// The atom table, and hot keys as key grabs on the root: pressed through XTest while another
// client has the focus, with lock keys, wrong modifiers, held keys and keys another client holds.
#include "platform/hotkey.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <string>
#include <vector>

#include "platform/atoms.h"
#include "platform/messages.h"
#include "tests/support/other_client.h"
#include "tests/support/xtest_helpers.h"
#include "tests/support/xtest_input.h"

namespace {

// A window of ours that keeps every message posted to it.
class Receiver : public QWidget {
  public:
    HWND Handle() { return static_cast<HWND>(winId()); }
    std::vector<TMessage> messages;

  protected:
    bool event(QEvent* event) override {
        if (event->type() != TMessageEvent::EventType()) return QWidget::event(event);
        messages.push_back(static_cast<TMessageEvent*>(event)->Message);
        return true;
    }
};

constexpr int kId = 0xC123;

class HotKeyTest : public testing::Test {
  protected:
    void TearDown() override {
        for (int id : {kId, kId + 1}) UnregisterHotKey(receiver.Handle(), id);
    }
    // The messages the keys pressed so far have given: the hot keys' filter posts them as it
    // takes the presses, which have all been through Qt once their events have.
    size_t Messages() {
        AwaitEventsSoFar();
        return receiver.messages.size();
    }
    Receiver receiver;
    OtherClient other;
};

}  // namespace

TEST(GlobalAtoms, OneNumberPerNameCountedByReference) {
    ATOM src = GlobalAddAtomA("SrcAtom");
    EXPECT_GE(src, 0xC000);
    EXPECT_EQ(GlobalAddAtomA("srcATOM"), src);  // names compare without case
    ATOM frm = GlobalAddAtomA("FrmAtom");
    EXPECT_NE(frm, src);
    EXPECT_GE(frm, 0xC000);
    // The name reads back as first added, cut to the buffer; an unused number has none.
    char name[8] = "x";
    EXPECT_EQ(GlobalGetAtomNameA(src, name, sizeof name), 7u);
    EXPECT_STREQ(name, "SrcAtom");
    EXPECT_EQ(GlobalGetAtomNameA(frm, name, 4), 3u);
    EXPECT_STREQ(name, "Frm");
    EXPECT_EQ(GlobalGetAtomNameA(0xBFFF, name, sizeof name), 0u);

    // Still referenced once: its number is not given to another name.
    GlobalDeleteAtom(src);
    ATOM other = GlobalAddAtomA("Other");
    EXPECT_NE(other, src);
    // The last reference frees the number for the next name.
    GlobalDeleteAtom(src);
    ATOM fresh = GlobalAddAtomA("Fresh");
    EXPECT_EQ(fresh, src);

    EXPECT_EQ(GlobalAddAtomA(""), 0);
    EXPECT_EQ(GlobalAddAtomA(nullptr), 0);
    EXPECT_EQ(GlobalAddAtomA(std::string(256, 'a').c_str()), 0);
    ATOM longest = GlobalAddAtomA(std::string(255, 'a').c_str());
    EXPECT_NE(longest, 0);
    for (ATOM atom : {frm, other, fresh, longest}) GlobalDeleteAtom(atom);
}

TEST_F(HotKeyTest, APressWhileAnotherClientHasTheFocusPostsOneMessageToUsAlone) {
    other.FocusedWindow();
    ASSERT_TRUE(RegisterHotKey(receiver.Handle(), kId, MOD_CONTROL, VK_F11));
    PressKeys({kXkControlL, kXkF11});
    ASSERT_TRUE(WaitUntil([&] { return !receiver.messages.empty(); }));
    EXPECT_EQ(Messages(), 1u);
    EXPECT_EQ(receiver.messages[0].Msg, WM_HOTKEY);
    EXPECT_EQ(receiver.messages[0].WParam, uintptr_t(kId));
    EXPECT_EQ(receiver.messages[0].LParam, intptr_t(MOD_CONTROL | VK_F11 << 16));
    // The focused program never sees the key.
    EXPECT_EQ(other.KeyPresses(kXkF11), 0);
}

TEST_F(HotKeyTest, LockKeysDoNotMatterOtherModifiersDo) {
    other.FocusedWindow();
    ASSERT_TRUE(RegisterHotKey(receiver.Handle(), kId, MOD_CONTROL, VK_F11));
    struct Case {
        const char* name;
        std::initializer_list<uint32_t> toggles;  // lock keys pressed before and again after
        std::initializer_list<uint32_t> keys;
        bool ours;
        // What is not ours goes to the focused program as if we were not there; but the server
        // keeps Ctrl+Alt+F11 for itself (a switch of virtual terminals).
        bool reachesFocus;
    };
    const Case cases[] = {
        {"Caps Lock on", {kXkCapsLock}, {kXkControlL, kXkF11}, true, false},
        {"Num Lock on", {kXkNumLock}, {kXkControlL, kXkF11}, true, false},
        {"both locks on", {kXkCapsLock, kXkNumLock}, {kXkControlL, kXkF11}, true, false},
        {"Ctrl+Shift", {}, {kXkControlL, kXkShiftL, kXkF11}, false, true},
        {"Ctrl+Alt", {}, {kXkControlL, kXkAltL, kXkF11}, false, false},
        {"the key alone", {}, {kXkF11}, false, true},
        {"Ctrl with another key", {}, {kXkControlL, kXkF10}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver.messages.clear();
        other.FocusedWindow();
        other.KeyPresses(kXkF11);
        for (uint32_t lock : c.toggles) PressKeys({lock});
        PressKeys(c.keys);
        for (uint32_t lock : c.toggles) PressKeys({lock});
        EXPECT_EQ(Messages(), c.ours ? 1u : 0u);
        if (c.reachesFocus) {
            EXPECT_EQ(other.KeyPresses(kXkF11), 1);
        }
    }
}

TEST_F(HotKeyTest, AHeldKeyGivesAMessageForEachRepeat) {
    ASSERT_TRUE(RegisterHotKey(receiver.Handle(), kId, MOD_CONTROL, VK_F9));
    // The server's default repeat: a delay of 660 ms, then 25 a second.
    HoldKeys({kXkControlL, kXkF9}, 1500);
    size_t messages = Messages();
    EXPECT_GE(messages, 5u);
    for (const TMessage& m : receiver.messages) EXPECT_EQ(m.WParam, uintptr_t(kId));
    // Nothing more once it is let go. No event can show that the server's repeat has stopped, so
    // the test gives it the time of several repeats (25 a second) to come if it has not.
    SyncX(300);
    EXPECT_EQ(receiver.messages.size(), messages);
}

TEST_F(HotKeyTest, AKeyAnotherClientHoldsIsNotTakenFromIt) {
    other.FocusedWindow();
    ASSERT_TRUE(other.GrabKey(kXkF10, XCB_MOD_MASK_CONTROL));
    EXPECT_FALSE(RegisterHotKey(receiver.Handle(), kId, MOD_CONTROL, VK_F10));
    PressKeys({kXkControlL, kXkF10});
    EXPECT_EQ(Messages(), 0u);
    EXPECT_EQ(other.KeyPresses(kXkF10), 1);

    // Held only with Caps Lock on is held all the same: no half registration is left behind, and
    // the other client keeps its variant.
    OtherClient lockOnly;
    ASSERT_TRUE(lockOnly.GrabKey(kXkF8, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_LOCK));
    EXPECT_FALSE(RegisterHotKey(receiver.Handle(), kId, MOD_CONTROL, VK_F8));
    PressKeys({kXkControlL, kXkF8});
    EXPECT_EQ(Messages(), 0u);
    PressKeys({kXkCapsLock});
    PressKeys({kXkControlL, kXkF8});
    PressKeys({kXkCapsLock});
    EXPECT_EQ(Messages(), 0u);
    EXPECT_EQ(lockOnly.KeyPresses(kXkF8), 1);
}

TEST_F(HotKeyTest, RegistrationRulesAndRelease) {
    ASSERT_TRUE(RegisterHotKey(receiver.Handle(), kId, MOD_CONTROL, VK_F12));
    // One combination, one hot key, even within the program.
    EXPECT_FALSE(RegisterHotKey(receiver.Handle(), kId + 1, MOD_CONTROL, VK_F12));
    // The virtual-key form takes function keys and the four modifiers only.
    EXPECT_FALSE(RegisterHotKey(receiver.Handle(), kId + 1, 0x10, VK_F7));
    EXPECT_FALSE(RegisterHotKey(receiver.Handle(), kId + 1, MOD_CONTROL, 'A'));
    EXPECT_FALSE(OtherClient().GrabKey(kXkF12, XCB_MOD_MASK_CONTROL));

    EXPECT_TRUE(UnregisterHotKey(receiver.Handle(), kId));
    EXPECT_FALSE(UnregisterHotKey(receiver.Handle(), kId));
    // Released: the key reaches the focused program again and others may take it.
    other.FocusedWindow();
    PressKeys({kXkControlL, kXkF12});
    EXPECT_EQ(Messages(), 0u);
    EXPECT_EQ(other.KeyPresses(kXkF12), 1);
    EXPECT_TRUE(OtherClient().GrabKey(kXkF12, XCB_MOD_MASK_CONTROL));
}
