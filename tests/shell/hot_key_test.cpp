// The main window's hot keys in process: registration and release with the window, keys pressed
// through XTest inside a modal dialog, messages that are not the window's keys, keys another
// client holds, and the exit command in the same pass as a timer tick or a hook call.
#include <QMessageBox>
#include <QTimer>
#include <fstream>

#include "platform/application.h"
#include "platform/hotkey.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/other_client.h"
#include "tests/support/xtest_input.h"

namespace {

constexpr uint32_t kKeys[] = {kXkF11, kXkF12, kXkF10, kXkF9, kXkF8, kXkF7};
constexpr uint32_t kXkA = 0x61;

class HotKeyWindowTest : public CaptureTest {
  protected:
    // Replaces the fixture's window with a new one, as a program started now would make it.
    void Restart() {
        form.reset();
        form = std::make_unique<TFrmMain>();
        FrmMain = form.get();
    }
    void Post(uint32_t msg, uintptr_t id) {
        QCoreApplication::postEvent(form.get(), new TMessageEvent(TMessage{msg, id, 0, 0}));
        SyncX();  // delivers it, and runs whatever it starts
    }
};

}  // namespace

TEST_F(HotKeyWindowTest, TheWindowHoldsItsSixKeysAndAtomsUntilItIsDestroyed) {
    const ATOM atoms[] = {form->SrcAtom, form->FrmAtom, form->AreaAtom,
                          form->HotAtom, form->RecAtom, form->StopAtom};
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(atoms[i], 0xC000);
        for (int j = 0; j < i; ++j) EXPECT_NE(atoms[i], atoms[j]);
        EXPECT_FALSE(OtherClient().GrabKey(kKeys[i], XCB_MOD_MASK_CONTROL)) << i;
    }
    form.reset();
    for (uint32_t key : kKeys) EXPECT_TRUE(OtherClient().GrabKey(key, XCB_MOD_MASK_CONTROL));
    // Every atom was deleted: the lowest of their numbers is free again.
    ATOM probe = GlobalAddAtomA("Probe");
    EXPECT_EQ(probe, *std::min_element(std::begin(atoms), std::end(atoms)));
    GlobalDeleteAtom(probe);
}

TEST_F(HotKeyWindowTest, AKeyWorksInsideAModalDialogOfOurs) {
    KnownScreen known;
    bool pressed = false;
    // Inside the box's modal loop, once it is up and has the focus.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isActiveWindow()) return;
        poll.stop();
        PressKeys({kXkControlL, kXkF11});
        pressed = WaitUntil([&] { return Bmps().size() == 1; });
        box->close();
    });
    poll.start();
    Application->MessageBox(QStringLiteral("模态对话框"), QStringLiteral("系统提示"), MB_OK);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(form->CaptureMode, 0);
}

TEST_F(HotKeyWindowTest, MessagesThatAreNotOneOfItsKeysDoNothing) {
    form->CaptureMode = 2;
    Post(WM_HOTKEY, 0xBEEF);
    Post(WM_HOTKEY, 0);
    Post(WM_HOTKEY + 1, form->SrcAtom);  // the right id in another message
    EXPECT_TRUE(dir.Files().empty());
    EXPECT_EQ(form->CaptureMode, 2);
    // The same path with the right id does start the command.
    Post(WM_HOTKEY, form->HotAtom);
    EXPECT_EQ(form->CaptureMode, 4);
}

TEST_F(HotKeyWindowTest, KeysHeldByAnotherProgramAreNamedInOneNoticeAndStayItsOwn) {
    {
        form.reset();
        OtherClient other;
        ASSERT_TRUE(other.GrabKey(kXkF10, XCB_MOD_MASK_CONTROL));
        ASSERT_TRUE(other.GrabKey(kXkF7, XCB_MOD_MASK_CONTROL));
        Restart();
        ASSERT_TRUE(WaitUntil([&] { return !form->TrayIcon->BalloonHint().isEmpty(); }, 3000));
        // Each key with its command; the stop key taken while the record key works needs its
        // own word, or a recording started by key could not be stopped the same way.
        EXPECT_EQ(
            form->TrayIcon->BalloonHint(),
            QString::fromUtf8("热键Ctrl+F10（区域抓屏）、Ctrl+F7（停止录像）已被其他程序占用。"
                              "请在“软件设置”中换用其他热键，或在占用它的程序中释放。"
                              "录像可以用热键开始，但在更换停止录像的热键之前，只能从菜单、"
                              "托盘图标或工具按钮停止录像。"));
        PressKeys({kXkControlL, kXkF10});
        int presses = 0;
        EXPECT_TRUE(WaitUntil([&] { return (presses += other.KeyPresses(kXkF10)) > 0; }))
            << "the other program never got Ctrl+F10";
        EXPECT_EQ(presses, 1);
        EXPECT_NE(form->CaptureMode, 2);
        // The keys that were free are ours.
        PressKeys({kXkControlL, kXkF9});
        EXPECT_TRUE(WaitUntil([&] { return form->CaptureMode == 4; }));
    }
    // All six held by a program that is not Tovrix (no other Tovrix has the bus name): no guess
    // that Tovrix runs twice.
    OtherClient first;
    form.reset();
    for (uint32_t key : kKeys) ASSERT_TRUE(first.GrabKey(key, XCB_MOD_MASK_CONTROL));
    Restart();
    ASSERT_TRUE(WaitUntil([&] { return !form->TrayIcon->BalloonHint().isEmpty(); }, 3000));
    const QString notice = form->TrayIcon->BalloonHint();
    EXPECT_TRUE(notice.startsWith(QString::fromUtf8(
        "热键Ctrl+F11（桌面抓屏）、Ctrl+F12（当前活动窗口抓屏）、Ctrl+F10（区域抓屏）、"
        "Ctrl+F9（热点窗口抓屏）、Ctrl+F8（当前区域录像）、Ctrl+F7（停止录像）已被")))
        << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("Tovrix"))) << notice.toStdString();
    EXPECT_TRUE(notice.endsWith(QString::fromUtf8("这些命令仍可从菜单、工具按钮或托盘图标使用。")));
}

TEST_F(HotKeyWindowTest, KeysFromTheFileAreTakenAndWhatCannotBeIsSaid) {
    form.reset();
    // One key the keyboard lacks (no keycode gives F20 here), one command without a key, one
    // entry that is no key at all, one chosen key with other modifiers.
    std::ofstream(PathOf("tovrix.ini"))
        << "[TOV]\nHotKeyDesktop=Ctrl+F20\nHotKeyWindow=\nHotKeyArea=Ctrl+Alt+A\n"
           "HotKeyHot=Ctrl+Banana\n";
    Restart();
    ASSERT_TRUE(WaitUntil([&] { return !form->TrayIcon->BalloonHint().isEmpty(); }, 3000));
    EXPECT_EQ(form->TrayIcon->BalloonHint(),
              QString::fromUtf8("设置文件中的HotKeyHot=Ctrl+Banana不是有效的热键，已改用默认热键。"
                                "键盘上没有热键Ctrl+F20（桌面抓屏）的按键，请在“软件设置”中换用"
                                "其他热键。这些命令仍可从菜单、工具按钮或托盘图标使用。"));
    EXPECT_EQ(form->HotKeys[3], QStringLiteral("Ctrl+F9"));
    // Ctrl+F12 is nobody's now; Ctrl+Alt+A and the default Ctrl+F9 are ours.
    EXPECT_TRUE(OtherClient().GrabKey(kXkF12, XCB_MOD_MASK_CONTROL));
    PressKeys({kXkControlL, kXkAltL, kXkA});
    EXPECT_TRUE(WaitUntil([&] { return form->CaptureMode == 2; })) << "Ctrl+Alt+A did nothing";
    PressKeys({kXkControlL, kXkF9});
    EXPECT_TRUE(WaitUntil([&] { return form->CaptureMode == 4; })) << "Ctrl+F9 did nothing";
    // The pop-up menu shows each key beside its command, and none where there is none.
    EXPECT_TRUE(form->MnuArea->text().endsWith(QStringLiteral("\tCtrl+Alt+A")));
    EXPECT_FALSE(form->MnuWinSnap->text().contains(QLatin1Char('\t')));
}

TEST_F(HotKeyWindowTest, ExitInTheSamePassAsATimerTickOrAHookCall) {
    KnownScreen known;
    form->bDelay = true;
    form->bMul = true;
    form->MulNum = 2;
    form->DelaySec = 0;
    form->MulMilSec = 100;
    form->MnuStartClick(nullptr);
    // The delay of 0 s never fires; a series step does.
    form->TimerCap->SetInterval(50);
    form->MnuExitClick(nullptr);
    ASSERT_EQ(form->TrayIcon, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return Bmps().size() >= 3; })) << "the series was not taken";
    // A shot beyond the series is an absence, which no event marks: it is given more than a step
    // of the series in which it would have come.
    SyncX(300);
    EXPECT_EQ(Bmps().size(), 3u);  // the shot and the two timed ones, with nowhere to say so

    form->MNuHotSnapClick(nullptr);
    form->SnapHotWindow(150, 150);
    EXPECT_EQ(Bmps().size(), 4u);
}
