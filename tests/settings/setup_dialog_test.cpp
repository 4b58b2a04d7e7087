// The settings dialog and the folder browser as a user works them: clicks and key presses through
// XTest on the real dialogs, the settings file read back afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QStorageInfo>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/application.h"
#include "platform/sysutils.h"
#include "settings/UFrmBrowse.h"
#include "settings/UFrmSetup.h"
#include "shell/UFrmMain.h"
#include "tests/support/dialog_input.h"
#include "tests/support/file_bytes.h"
#include "tests/support/other_client.h"
#include "tests/support/xtest_helpers.h"
#include "tests/support/xtest_input.h"

namespace {

constexpr uint32_t kXkReturn = 0xFF0D, kXkEscape = 0xFF1B, kXkA = 0x61, kXkB = 0x62, kXkC = 0x63,
                   kXkN = 0x6E, kXkV = 0x76, kXkDown = 0xFF54, kXkTab = 0xFF09, kXkEnd = 0xFF57,
                   kXkY = 0x79, kXkF4 = 0xFFC1;

// The value of a key in the file as it stands, or "(none)".
std::string IniValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "(none)";
}

class SetupDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        SetProgramFileForTesting(dir.Path() + "/tovrix");
        std::ofstream(Ini(), std::ios::binary) << "[TOV]\nMaskStr=old\nDelaySec=1\nMulNum=2\n"
                                                  "MulMilSec=300\nBitCount=24\nRecStep=100\n"
                                                  "h_pos=0\nv_pos=0\n";
        form = std::make_unique<TFrmMain>();
        FrmMain = form.get();
        setup = std::make_unique<TFrmSetup>();
        FrmSetup = setup.get();
        browse = std::make_unique<TFrmBrowse>();
        FrmBrowse = browse.get();
    }
    void TearDown() override {
        FrmBrowse = nullptr;
        FrmSetup = nullptr;
        browse.reset();
        setup.reset();
        form.reset();
        SetProgramFileForTesting("");
    }
    std::string Ini() const { return dir.Path() + "/tovrix.ini"; }

    // Runs the settings command; `drive` works the dialog once it shows and should close it.
    void RunSetup(const std::function<void(TFrmSetup&)>& drive) {
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(WaitUntil([&] { return setup->isVisible() && setup->isActiveWindow(); }))
                << "the settings dialog never became active";
            drive(*setup);
        });
        RunGuarded([&] { form->MnuSoftwareSetupClick(nullptr); });
        // A failed step must not leave the test waiting on an open dialog.
        if (setup->isVisible()) setup->reject();
    }

    TempDir dir;
    std::unique_ptr<TFrmMain> form;
    std::unique_ptr<TFrmSetup> setup;
    std::unique_ptr<TFrmBrowse> browse;
};

}  // namespace

TEST_F(SetupDialogTest, EveryControlChangedAndConfirmedReachesTheProgramAndTheFile) {
    const std::string folder = dir.Path() + "/存图";
    std::filesystem::create_directory(folder);
    RunSetup([&](TFrmSetup& f) {
        // Filled from the file.
        EXPECT_EQ(f.EditStr->text(), QStringLiteral("old"));
        EXPECT_EQ(f.EditAutoMul->text(), QStringLiteral("300"));
        EXPECT_EQ(f.RGHGroup.ItemIndex(), 0);
        TypeInto(f.EditStr, QString::fromUtf8("Mark水印"));
        TypeInto(f.EditFileName, QString::fromStdString(folder));
        ClickMark(f.RGHItem2);
        ClickMark(f.RGVItem1);
        ClickMark(f.ChkUseMask);
        ClickMark(f.ChkDelay);
        ClickMark(f.ChkMulAction);
        TypeInto(f.EditDelay, "3");
        TypeInto(f.EditMul, "4");
        TypeInto(f.EditAutoMul, "$FA");
        TypeInto(f.EditBit, "16");
        TypeInto(f.EditRecStep, " -40");
        ClickMark(f.ChkRecCursor);
        ClickMark(f.ChkShotToClipboard);
        // The quality means something to H.264 only: it is open once MP4 is chosen.
        EXPECT_FALSE(f.SpinRecQuality->isEnabled());
        // Alt+V, the label's key, takes the user to the format list; the arrow keys step down it.
        PressKeys({kXkAltL, kXkV});
        EXPECT_TRUE(WaitUntil([&] { return f.ComboRecFormat->hasFocus(); }));
        PressKeys({kXkDown});
        PressKeys({kXkDown});
        EXPECT_TRUE(WaitUntil([&] { return f.ComboRecFormat->currentIndex() == 2; }));
        EXPECT_TRUE(f.SpinRecQuality->isEnabled());
        f.SpinRecQuality->setFocus();
        f.SpinRecQuality->selectAll();
        PressKeys({kXkDown});  // one step sharper than the default
        f.EditRecStep->setFocus();
        PressKeys({kXkReturn});  // 确认 is the default button
        EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); }))
            << "the settings dialog never closed";
    });
    EXPECT_FALSE(setup->isVisible());
    EXPECT_EQ(FromAnsi(form->MaskStr), QString::fromUtf8("Mark水印"));
    EXPECT_EQ(form->DelaySec, 3);
    EXPECT_EQ(form->MulMilSec, 250);
    EXPECT_EQ(form->RecStep, -40);
    const std::string ini = FileText(Ini());
    const std::pair<const char*, std::string> expected[] = {
        {"MaskStr", "Mark水印"}, {"AutoPathName", folder}, {"h_pos", "2"},     {"v_pos", "1"},
        {"AutoMask", "1"},       {"bDelay", "1"},          {"bMul", "1"},      {"DelaySec", "3"},
        {"MulNum", "4"},         {"MulMilSec", "250"},     {"BitCount", "16"}, {"RecStep", "-40"},
        {"FontName", "宋体"},    {"FontHeight", "12"},     {"RecFormat", "2"}, {"RecQuality", "22"},
        {"RecCursor", "1"},      {"ShotToClipboard", "1"}};
    for (const auto& [key, value] : expected) EXPECT_EQ(IniValue(ini, key), value) << key;
}

TEST_F(SetupDialogTest, HotKeysTypedIntoTheDialogAreTakenAtOnce) {
    RunSetup([&](TFrmSetup& f) {
        EXPECT_EQ(f.HotKeyText(2), QStringLiteral("Ctrl+F10"));
        // Keys the program holds reach the field while the user types one: swap two of them.
        Click(f.EditHotKeyArea);
        PressKeys({kXkControlL, kXkF9});
        EXPECT_TRUE(WaitUntil([&] { return f.HotKeyText(2) == QStringLiteral("Ctrl+F9"); }))
            << f.HotKeyText(2).toStdString();
        Click(f.EditHotKeyHot);
        PressKeys({kXkControlL, kXkF10});
        EXPECT_TRUE(WaitUntil([&] { return f.HotKeyText(3) == QStringLiteral("Ctrl+F10"); }))
            << f.HotKeyText(3).toStdString();
        Click(f.BtnClearHotKeyRecord);
        EXPECT_TRUE(f.HotKeyText(4).isEmpty());
        Click(f.BitBtn1);
        EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); }))
            << "the settings dialog never closed";
    });
    const std::string ini = FileText(Ini());
    EXPECT_EQ(IniValue(ini, "HotKeyArea"), "Ctrl+F9");
    EXPECT_EQ(IniValue(ini, "HotKeyHot"), "Ctrl+F10");
    EXPECT_EQ(IniValue(ini, "HotKeyRecord"), "");
    // No restart: the swapped keys start the swapped commands, the cleared one is free.
    PressKeys({kXkControlL, kXkF9});
    EXPECT_TRUE(WaitUntil([&] { return form->CaptureMode == 2; }))
        << "Ctrl+F9 did not start the area";
    PressKeys({kXkControlL, kXkF10});
    EXPECT_TRUE(WaitUntil([&] { return form->CaptureMode == 4; }))
        << "Ctrl+F10 did not start the window under the pointer";
    EXPECT_TRUE(OtherClient().GrabKey(kXkF8, XCB_MOD_MASK_CONTROL));
}

TEST_F(SetupDialogTest, KeysThatCannotAllBeTakenKeepTheDialogOpenWithNothingApplied) {
    // F20 has no keycode on this keyboard; the file can name it, the dialog cannot take it.
    std::ofstream(Ini(), std::ios::app) << "HotKeyWindow=Ctrl+F20\n";
    const std::string before = FileText(Ini());
    struct Case {
        const char* what;
        std::function<void(TFrmSetup&)> change;
        const char* message;
        int field;
    };
    const Case cases[] = {
        {"no such key", [](TFrmSetup&) {},
         "键盘上没有热键Ctrl+F20（当前活动窗口抓屏）的按键，请换用其他热键。", 1},
        {"two alike",
         [](TFrmSetup& f) {
             Click(f.BtnClearHotKeyWindow);
             Click(f.EditHotKeyStop);
             PressKeys({kXkControlL, kXkF11});
             WaitUntil([&] { return f.HotKeyText(5) == QStringLiteral("Ctrl+F11"); });
         },
         "“桌面抓屏”和“停止录像”的热键都是Ctrl+F11，每个命令须用不同的热键。", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxWatch watch;
        RunSetup([&](TFrmSetup& f) {
            c.change(f);
            TypeInto(f.EditDelay, "7");
            Click(f.BitBtn1);
            ASSERT_TRUE(WaitUntil([&] { return watch.seen.shown; })) << "no message box showed";
            EXPECT_EQ(watch.seen.text, QString::fromUtf8(c.message));
            EXPECT_TRUE(
                WaitUntil([&] { return QApplication::focusWidget() == f.HotKeyEdits[c.field]; }));
            EXPECT_TRUE(f.isVisible());
            f.reject();
        });
        EXPECT_EQ(form->DelaySec, 1);
        EXPECT_EQ(FileText(Ini()), before);
    }
    // Ctrl+F11 stayed the desktop's key through all of it.
    EXPECT_FALSE(OtherClient().GrabKey(kXkF11, XCB_MOD_MASK_CONTROL));
}

TEST_F(SetupDialogTest, CancelledByTheNoButtonOrTheCloseBoxChangesNothingButReloads) {
    const std::string before = FileText(Ini());
    struct Way {
        const char* name;
        std::initializer_list<uint32_t> keys;
    };
    const Way ways[] = {
        {"放弃(&N)", {kXkAltL, kXkN}}, {"the close box", {kXkAltL, kXkF4}}, {"Esc", {kXkEscape}}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        form->DelaySec = 99;  // changed in memory only
        RunSetup([&](TFrmSetup& f) {
            TypeInto(f.EditDelay, "5");
            ClickMark(f.RGHItem1);
            PressKeys(way.keys);
            EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); }))
                << "the settings dialog never closed";
        });
        EXPECT_EQ(form->DelaySec, 1);  // what the file holds
        EXPECT_EQ(form->h_pos, 0);
        EXPECT_EQ(FileText(Ini()), before);
    }
}

TEST_F(SetupDialogTest, ANumberThatIsNotOneIsReportedAndNothingIsApplied) {
    const std::string before = FileText(Ini());
    BoxWatch watch;
    RunSetup([&](TFrmSetup& f) {
        TypeInto(f.EditDelay, "7");
        TypeInto(f.EditMul, "abc");
        PressKeys({kXkReturn});
        ASSERT_TRUE(WaitUntil([&] { return watch.seen.shown; })) << "no message box showed";
        // The focus goes to the edit to correct once the box has closed.
        WaitUntil([&] { return QApplication::focusWidget() == f.EditMul; });
        EXPECT_EQ(watch.seen.text, QStringLiteral("“abc”不是有效的整数"));
        EXPECT_EQ(watch.seen.title, QString::fromUtf8("Tovrix屏幕捕捉软件"));
        EXPECT_EQ(watch.seen.icon, QMessageBox::Critical);
        EXPECT_EQ(watch.seen.buttons, QStringList{QStringLiteral("确定")});
        // Still open with the user's entries, at the edit to correct.
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.EditMul->text(), QStringLiteral("abc"));
        EXPECT_EQ(QApplication::focusWidget(), f.EditMul);
        EXPECT_EQ(form->DelaySec, 1);
        PressKeys({kXkEscape});
        EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); }))
            << "the settings dialog never closed";
    });
    EXPECT_EQ(form->DelaySec, 1);
    EXPECT_EQ(form->MulNum, 2);
    EXPECT_EQ(FileText(Ini()), before);
}

TEST_F(SetupDialogTest, StoredPositionsOutsideTheItemsAreClampedAndSavedSo) {
    std::ofstream(Ini(), std::ios::binary) << "[TOV]\nh_pos=5\nv_pos=-7\n";
    RunSetup([&](TFrmSetup& f) {
        EXPECT_TRUE(f.RGHItem2->isChecked());
        EXPECT_EQ(f.RGHGroup.ItemIndex(), 2);
        EXPECT_EQ(f.RGVGroup.ItemIndex(), -1);
        PressKeys({kXkReturn});
        EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); }))
            << "the settings dialog never closed";
    });
    const std::string ini = FileText(Ini());
    EXPECT_EQ(IniValue(ini, "h_pos"), "2");
    EXPECT_EQ(IniValue(ini, "v_pos"), "-1");
}

TEST_F(SetupDialogTest, TheFontDialogChangesOnlyTheDialogsCopyUntilConfirmed) {
    // DejaVu Sans (fonts-dejavu-core) has the italic style the file asks for.
    std::ofstream(Ini(), std::ios::binary) << "[TOV]\nFontName=DejaVu Sans\nFontHeight=-20\n"
                                              "FontStyle=fsItalic \nFontColor=255\n";
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "settings confirmed" : "settings cancelled");
        RunSetup([&](TFrmSetup& f) {
            WhenShown(f.FontDlg, [&] {
                const CloseOnExit guard(f.FontDlg);
                // The user ticks Underline (下划线 in Qt's Chinese), then confirms with Enter.
                QCheckBox* underline = nullptr;
                for (QCheckBox* box : f.FontDlg->findChildren<QCheckBox*>())
                    if (box->text() == QStringLiteral("下划线(&U)")) underline = box;
                if (!underline)
                    for (QCheckBox* box : f.FontDlg->findChildren<QCheckBox*>())
                        ADD_FAILURE() << box->text().toStdString();
                ASSERT_NE(underline, nullptr);
                ClickMark(underline);
                PressKeys({kXkReturn});
                EXPECT_TRUE(WaitUntil([&] { return !f.FontDlg->isVisible(); }))
                    << "the font dialog never closed";
            });
            // The click returns once the font dialog it opened has closed.
            Click(f.BitBtnFont);
            EXPECT_EQ(f.SetupFont->Style(), fsItalic | fsUnderline);
            // Unchanged in face and size: the height keeps its sign and value, the colour stays.
            EXPECT_EQ(f.SetupFont->Name(), QStringLiteral("DejaVu Sans"));
            EXPECT_EQ(f.SetupFont->Height(), -20);
            EXPECT_EQ(f.SetupFont->Color(), 255);
            // By its mnemonic: Enter would press the font button, which has the focus now.
            PressKeys(confirm ? std::initializer_list<uint32_t>{kXkAltL, kXkY}
                              : std::initializer_list<uint32_t>{kXkEscape});
            EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); }))
                << "the settings dialog never closed";
        });
        EXPECT_EQ(form->MaskFont->Style(), confirm ? fsItalic | fsUnderline : fsItalic);
        EXPECT_EQ(form->MaskFont->Name(), QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(form->MaskFont->Height(), -20);
        EXPECT_EQ(form->MaskFont->Color(), 255);
    }
    const std::string ini = FileText(Ini());
    EXPECT_EQ(IniValue(ini, "FontStyle"), "\"fsItalic fsUnderline \"");
    EXPECT_EQ(IniValue(ini, "FontHeight"), "-20");
    EXPECT_EQ(IniValue(ini, "FontColor"), "255");
    EXPECT_EQ(IniValue(ini, "FontName"), "DejaVu Sans");
}

TEST_F(SetupDialogTest, TheFolderBrowserPicksAFolderOrLeavesTheEditAlone) {
    const std::string sub = dir.Path() + "/sub";
    std::filesystem::create_directory(sub);
    struct Case {
        const char* name;
        std::string edit;   // the folder typed in the settings dialog
        std::string shown;  // where the browser opens
        bool confirm;
        std::string result;  // the edit afterwards
    };
    const Case cases[] = {
        {"confirmed on a sub-folder", dir.Path(), dir.Path(), true, sub},
        {"cancelled", dir.Path(), dir.Path(), false, dir.Path()},
        {"a folder that does not exist", dir.Path() + "/gone/deeper", dir.Path(), false,
         dir.Path() + "/gone/deeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSetup([&](TFrmSetup& f) {
            bool browsed = false;
            TypeInto(f.EditFileName, QString::fromStdString(c.edit));
            WhenShown(browse.get(), [&] {
                const CloseOnExit guard(browse.get());
                EXPECT_EQ(browse->Directory(), QString::fromStdString(c.shown));
                if (c.confirm) {
                    // The folder list has the focus: Down moves to the first folder inside.
                    auto* model = static_cast<QFileSystemModel*>(browse->DirBox->model());
                    const QModelIndex shown = model->index(QString::fromStdString(c.shown));
                    ASSERT_TRUE(WaitUntil([&] { return model->rowCount(shown) == 1; }))
                        << "the folder list never showed the sub-folder";
                    PressKeys({kXkDown});
                    WaitUntil([&] { return browse->Directory() == QString::fromStdString(sub); });
                    EXPECT_EQ(browse->Directory(), QString::fromStdString(sub));
                    PressKeys({kXkAltL, kXkY});  // 确认(&Y)
                } else {
                    PressKeys({kXkAltL, kXkC});  // 放弃(&C)
                }
                EXPECT_TRUE(WaitUntil([&] { return !browse->isVisible(); }))
                    << "the folder browser never closed";
                browsed = true;
            });
            PressKeys({kXkAltL, kXkB});  // 浏览(&Browse)
            // The browser's modal loop runs inside the key's handling, whenever the key arrives.
            EXPECT_TRUE(WaitUntil([&] { return browsed; }, 10000))
                << "the folder browser never opened and closed";
            EXPECT_EQ(f.EditFileName->text(), QString::fromStdString(c.result));
            PressKeys({kXkEscape});
            EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); }))
                << "the settings dialog never closed";
        });
    }
}

// A capture folder whose name is not UTF-8 ("截图" in GBK): the folder browser, which can show
// only names Qt can give, opens at its parent and leaves it alone when cancelled, and the folder
// is saved by its bytes.
TEST_F(SetupDialogTest, AFolderNamedInBytesThatAreNotUtf8SurvivesTheDialogAndTheBrowser) {
    const std::string gbk = dir.Path() + "/\xBD\xD8\xCD\xBC";
    std::filesystem::create_directory(gbk);
    WriteBytes(Ini(), "[TOV]\nAutoPathName=" + gbk + "\nDelaySec=1\n");
    RunSetup([&](TFrmSetup& f) {
        const QString edit = f.EditFileName->text();
        EXPECT_EQ(PathTextToDisk(edit), gbk);
        bool browsed = false;
        WhenShown(browse.get(), [&] {
            const CloseOnExit guard(browse.get());
            EXPECT_EQ(browse->Directory(), QString::fromStdString(dir.Path()));
            PressKeys({kXkAltL, kXkC});  // 放弃(&C)
            EXPECT_TRUE(WaitUntil([&] { return !browse->isVisible(); }))
                << "the folder browser never closed";
            browsed = true;
        });
        PressKeys({kXkAltL, kXkB});  // 浏览(&Browse)
        EXPECT_TRUE(WaitUntil([&] { return browsed; }, 10000))
            << "the folder browser never opened and closed";
        EXPECT_EQ(f.EditFileName->text(), edit);
        // A change elsewhere, so that the file is written.
        TypeInto(f.EditDelay, "2");
        PressKeys({kXkReturn});
        EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); }))
            << "the settings dialog never closed";
    });
    EXPECT_EQ(AnsiToUtf8(form->AutoPathName), gbk);
    EXPECT_EQ(IniValue(ReadBytes(Ini()), "DelaySec"), "2");
    EXPECT_EQ(IniValue(ReadBytes(Ini()), "AutoPathName"), gbk);
    // And a shot goes there.
    EXPECT_EQ(AnsiToUtf8(ExtractFileDir(form->MakeShotName())), gbk);
}

TEST_F(SetupDialogTest, ASettingsFileThatCannotBeWrittenIsNamedAndKeptWhole) {
    const std::string before = FileText(Ini());
    ASSERT_EQ(::chmod(Ini().c_str(), 0444), 0);
    BoxWatch watch;
    RunSetup([&](TFrmSetup& f) {
        TypeInto(f.EditDelay, "8");
        PressKeys({kXkReturn});
        // Confirmed: the dialog closes, and the file is written after it.
        EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); }))
            << "the settings dialog never closed";
    });
    ASSERT_TRUE(WaitUntil([&] { return watch.seen.shown; }));
    EXPECT_TRUE(watch.seen.text.contains(QString::fromStdString(Ini())))
        << watch.seen.text.toStdString();
    EXPECT_EQ(FileText(Ini()), before);
    ::chmod(Ini().c_str(), 0644);
}

TEST_F(SetupDialogTest, TheDriveBoxListsTheMountedFileSystemsAndMovesTheFolderList) {
    browse->SetDirectory(QString::fromStdString(dir.Path()));
    QStringList drives;
    for (int i = 0; i < browse->DriverBox->count(); ++i) drives << browse->DriverBox->itemText(i);
    EXPECT_TRUE(drives.contains(QStringLiteral("/"))) << drives.join(' ').toStdString();
    EXPECT_EQ(browse->DriverBox->currentText(),
              QStorageInfo(QString::fromStdString(dir.Path())).rootPath());
    WhenShown(browse.get(), [&] {
        const CloseOnExit guard(browse.get());
        // The drive box by the keyboard: Tab from the folder list, then the last drive.
        PressKeys({kXkTab});
        PressKeys({kXkEnd});
        WaitUntil([&] { return browse->DriverBox->currentText() == drives.last(); });
        const QString chosen = browse->DriverBox->currentText();
        EXPECT_EQ(chosen, drives.last());
        EXPECT_EQ(browse->Directory(), chosen);
        PressKeys({kXkAltL, kXkC});
    });
    EXPECT_EQ(browse->ShowModal(), mrCancel);
}
