// The settings as the main window loads and saves them, through real files.
#include <gtest/gtest.h>

#include <QFile>
#include <fstream>
#include <sstream>

#include "platform/sysutils.h"
#include "shell/UFrmMain.h"
#include "tests/support/file_bytes.h"
#include "tests/support/xtest_helpers.h"

namespace {

// Binary mode keeps CR LF and LF as given. The stream is a temporary that closes at the end of the
// statement, so the file is complete before a form reads it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test its own folder and places the program file there, so that the form finds its
// settings in tovrix.ini beside it. The form reads them in its constructor, so the file has to be
// in place before one is made; SaveSettings writes to the same file.
class SettingsTest : public testing::Test {
  protected:
    void SetUp() override { SetProgramFileForTesting(dir.Path() + "/tovrix"); }
    void TearDown() override { SetProgramFileForTesting(""); }
    std::string Ini() const { return dir.Path() + "/tovrix.ini"; }
    // Replaces the file of an earlier call, so a test can go through many contents in one folder.
    std::unique_ptr<TFrmMain> Load(const std::string& content) {
        WriteText(Ini(), content);
        return std::make_unique<TFrmMain>();
    }
    // Exists before SetUp uses its path, and is destroyed only after TearDown has moved the
    // program file away from it.
    TempDir dir;
};

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

TEST_F(SettingsTest, FirstStartWithoutAFileGivesTheDefaultsAndWritesNothing) {
    auto form = std::make_unique<TFrmMain>();
    EXPECT_FALSE(form->AutoMask);
    // The form holds its texts as ANSI strings, so they are converted before they are compared
    // with Unicode ones.
    EXPECT_EQ(FromAnsi(form->MaskStr), U("示例文字"));
    EXPECT_EQ(form->MaskFont->Name(), U("宋体"));
    EXPECT_EQ(form->MaskFont->Height(), 12);
    EXPECT_EQ(form->MaskFont->Style(), fsBold);
    EXPECT_EQ(form->MaskFont->Color(), 0);
    EXPECT_EQ(form->AutoPathName, "");
    EXPECT_EQ(form->v_pos, 0);
    EXPECT_EQ(form->h_pos, 0);
    EXPECT_FALSE(form->bDelay);
    EXPECT_FALSE(form->bMul);
    EXPECT_EQ(form->DelaySec, 0);
    EXPECT_EQ(form->MulMilSec, 0);
    EXPECT_EQ(form->MulNum, 0);
    EXPECT_EQ(form->BitCount, 24);
    EXPECT_EQ(form->RecStep, 100);
    EXPECT_EQ(form->RecFormat, 0);
    EXPECT_EQ(form->RecQuality, 23);
    EXPECT_FALSE(form->RecCursor);
    EXPECT_FALSE(form->ShotToClipboard);
    // Checked while the form is still alive: loading the defaults must not create the file, only a
    // save may.
    EXPECT_TRUE(dir.Files().empty());
}

// Each case loads a complete file and checks only the fields it is about. A number that cannot be
// read gives the default, while an empty text is a value of its own: "BitCount=" gives 24, but
// "MaskStr=" gives "". Flags are read as integers, so 2 is true and the word "true" falls back to
// false.
TEST_F(SettingsTest, ValuesAreReadByTheirForms) {
    struct Case {
        const char* file;
        std::function<void(const TFrmMain&)> check;
    };
    // The names in FontStyle are looked for anywhere in the text, which is why "fsItalicfsBold"
    // sets both without a blank, and they are case-sensitive, so "fsbold" sets none. All four
    // together give 15, one bit each.
    const Case cases[] = {
        {"[Other]\nAutoMask=1\n", [](const TFrmMain& f) { EXPECT_FALSE(f.AutoMask); }},
        {"[TOV]\nAutoMask=2\n", [](const TFrmMain& f) { EXPECT_TRUE(f.AutoMask); }},
        {"[TOV]\nAutoMask=true\n", [](const TFrmMain& f) { EXPECT_FALSE(f.AutoMask); }},
        {"[TOV]\nbDelay=\nBitCount=\n",
         [](const TFrmMain& f) {
             EXPECT_FALSE(f.bDelay);
             EXPECT_EQ(f.BitCount, 24);
         }},
        {"[TOV]\nMaskStr=\nAutoPathName=\n",
         [](const TFrmMain& f) {
             // Empty replaces the default text here, unlike the empty numbers of the case before.
             EXPECT_EQ(f.MaskStr, "");
             EXPECT_EQ(f.AutoPathName, "");
         }},
        {"[TOV]\nFontStyle=\n", [](const TFrmMain& f) { EXPECT_EQ(f.MaskFont->Style(), 0); }},
        {"[TOV]\nFontStyle=fsItalicfsBold\n",
         [](const TFrmMain& f) { EXPECT_EQ(f.MaskFont->Style(), fsBold | fsItalic); }},
        {"[TOV]\nFontStyle=fsbold\n", [](const TFrmMain& f) { EXPECT_EQ(f.MaskFont->Style(), 0); }},
        {"[TOV]\nFontStyle=fsBold fsItalic fsUnderline fsStrikeOut \n",
         [](const TFrmMain& f) { EXPECT_EQ(f.MaskFont->Style(), 15); }},
        {"[TOV]\nBitCount=0x10\nRecStep=fast\n",
         [](const TFrmMain& f) {
             EXPECT_EQ(f.BitCount, 16);
             // "fast" is not a number, so the default of 100 stands, and the bad line does not
             // disturb BitCount next to it.
             EXPECT_EQ(f.RecStep, 100);
         }},
        {"[TOV]\nBitCount=$10\nv_pos=7\nDelaySec=-3\nRecStep=0\n",
         [](const TFrmMain& f) {
             EXPECT_EQ(f.BitCount, 16);
             EXPECT_EQ(f.v_pos, 7);  // nothing is clamped on loading
             EXPECT_EQ(f.DelaySec, -3);
             EXPECT_EQ(f.RecStep, 0);
         }},
        {"[TOV]\nFontName=\nFontHeight=-16\nFontColor=-16777208\n",
         [](const TFrmMain& f) {
             EXPECT_EQ(f.MaskFont->Name(), U("宋体"));  // an empty name changes nothing
             EXPECT_EQ(f.MaskFont->Height(), -16);
             // -16777208 is 0xFF000008 as a signed 32-bit number, so a system colour has to
             // survive as a negative value and must not be masked to its low 24 bits.
             EXPECT_EQ(f.MaskFont->Color(), clWindowText);
         }},
        // A format this program does not know records as it always has; a quality beyond x264's
        // range takes the nearest end of it.
        {"[TOV]\nRecFormat=2\nRecQuality=0\nRecCursor=1\nShotToClipboard=1\n",
         [](const TFrmMain& f) {
             // 2 is the highest format tested as accepted; 3 and -1 below both become 0 instead of
             // the nearest valid one.
             EXPECT_EQ(f.RecFormat, 2);
             EXPECT_EQ(f.RecQuality, 0);
             EXPECT_TRUE(f.RecCursor);
             EXPECT_TRUE(f.ShotToClipboard);
         }},
        {"[TOV]\nRecFormat=3\nRecQuality=99\n",
         [](const TFrmMain& f) {
             EXPECT_EQ(f.RecFormat, 0);
             // Unlike the format, the quality is clamped: 99 becomes 51, and -5 in the next case
             // becomes 0.
             EXPECT_EQ(f.RecQuality, 51);
         }},
        {"[TOV]\nRecFormat=-1\nRecQuality=-5\n",
         [](const TFrmMain& f) {
             EXPECT_EQ(f.RecFormat, 0);
             EXPECT_EQ(f.RecQuality, 0);
         }},
        {"\xEF\xBB\xBF; made by hand\r\n[tov]\r\nMaskStr=\xE6\xB0\xB4\xE5\x8D\xB0\r\nMulNum=5\r\n",
         [](const TFrmMain& f) {
             // The byte order mark, the comment, the lower-case section name and the CR LF line
             // ends must all be passed over without touching the values.
             EXPECT_EQ(FromAnsi(f.MaskStr), U("水印"));
             EXPECT_EQ(f.MulNum, 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The form that Load returns is a temporary; it lives until the end of this statement, so
        // the check works on a live object.
        c.check(*Load(c.file));
    }
}

TEST_F(SettingsTest, SavedValuesComeBackAndTheRestOfTheFileStaysAsItWas) {
    // The first 44 bytes, compared after the save, are the comment, the whole [Window] section,
    // the blank line, the [TOV] header and the first two letters of "Unknown". FontHeight and
    // RecStep are the only known keys already present, so the others have to be added.
    const std::string before =
        "; Tovrix settings\n[Window]\nLeft=10\n\n[TOV]\nUnknown=keep me\nFontHeight=-16\n"
        "RecStep=40\n\n[After]\nx=1\n";
    auto form = Load(before);
    // Not changed below, so the save writes back the value it loaded and the line must come out
    // the same.
    EXPECT_EQ(form->MaskFont->Height(), -16);
    form->AutoMask = true;
    form->MaskStr = ToAnsi(U("版权所有 © Tovrix"));
    form->MaskFont->SetName(U("黑体"));
    form->MaskFont->SetStyle(fsItalic | fsStrikeOut);
    form->MaskFont->SetColor(0x00336699);
    form->AutoPathName = ToAnsi(QString::fromStdString(dir.Path()) + U("/截图"));
    form->v_pos = 2;
    form->h_pos = 1;
    form->bDelay = true;
    form->bMul = true;
    form->DelaySec = 3;
    form->MulMilSec = 500;
    form->MulNum = 4;
    form->BitCount = 8;
    form->RecStep = 33;
    form->SaveSettings();

    std::string after = FileText(Ini());
    // Other sections, comments, unknown keys and blank lines are untouched; known keys are
    // replaced where they stand, new ones follow the section's last key.
    EXPECT_EQ(after.substr(0, 44), before.substr(0, 44));
    // RecStep changes from 40 to 33 where it stands, though it is not first in the order of
    // saving. AutoMask is the first key the file lacked, so it comes right after RecStep, the
    // section's last key.
    EXPECT_NE(after.find("Unknown=keep me\nFontHeight=-16\nRecStep=33\nAutoMask=1\n"),
              std::string::npos)
        << after;
    // A value with a blank at its end is quoted, so that it reads back as written.
    EXPECT_NE(after.find("FontStyle=\"fsItalic fsStrikeOut \"\n"), std::string::npos) << after;
    // The blank line before [After] shows that the new keys went in above it and not at the end of
    // the file.
    EXPECT_NE(after.find("\n\n[After]\nx=1\n"), std::string::npos) << after;

    // A second form reads the file from scratch, so these values come from the disk and not from
    // the first form's memory.
    auto again = std::make_unique<TFrmMain>();
    EXPECT_TRUE(again->AutoMask);
    EXPECT_EQ(FromAnsi(again->MaskStr), U("版权所有 © Tovrix"));
    EXPECT_EQ(again->MaskFont->Name(), U("黑体"));
    EXPECT_EQ(again->MaskFont->Height(), -16);
    EXPECT_EQ(again->MaskFont->Style(), fsItalic | fsStrikeOut);
    EXPECT_EQ(again->MaskFont->Color(), 0x00336699);
    EXPECT_EQ(FromAnsi(again->AutoPathName), QString::fromStdString(dir.Path()) + U("/截图"));
    EXPECT_EQ(again->v_pos, 2);
    EXPECT_EQ(again->h_pos, 1);
    EXPECT_TRUE(again->bDelay);
    EXPECT_TRUE(again->bMul);
    EXPECT_EQ(again->DelaySec, 3);
    EXPECT_EQ(again->MulMilSec, 500);
    EXPECT_EQ(again->MulNum, 4);
    EXPECT_EQ(again->BitCount, 8);
    EXPECT_EQ(again->RecStep, 33);
}

// A save writes every key, also those still at their defaults, and a new file shows the order in
// which they are written. Any new setting or change of order alters this text. The style list has
// a blank after each name, so even "fsBold " needs its quotes.
TEST_F(SettingsTest, ANewFileHoldsTheSectionAndEveryKeyInOrder) {
    auto form = std::make_unique<TFrmMain>();
    form->SaveSettings();
    EXPECT_EQ(
        FileText(Ini()),
        "[TOV]\nAutoMask=0\nMaskStr=示例文字\nFontName=宋体\nFontHeight=12\nFontStyle=\"fsBold \"\n"
        "FontColor=0\nAutoPathName=\nv_pos=0\nh_pos=0\nbDelay=0\nbMul=0\nDelaySec=0\n"
        "MulMilSec=0\nMulNum=0\nBitCount=24\nRecStep=100\nRecFormat=0\nRecQuality=23\n"
        "RecCursor=0\nShotToClipboard=0\nHotKeyDesktop=Ctrl+F11\n"
        "HotKeyWindow=Ctrl+F12\nHotKeyArea=Ctrl+F10\nHotKeyHot=Ctrl+F9\nHotKeyRecord=Ctrl+F8\n"
        "HotKeyStop=Ctrl+F7\n");
}

// An absent entry and an empty one differ: the first gives the default key, the second gives no
// key at all, and neither is an error. Accepted texts are brought to one spelling, so "ctrl+alt+s"
// becomes "Ctrl+Alt+S". A text that is not exactly one complete key keeps the default and is
// reported as its whole entry, "HotKeyDesktop=Shift" for example.
TEST_F(SettingsTest, HotKeysAreReadAsKeyTextsAndWhatIsNoKeyKeepsItsDefault) {
    struct Case {
        const char* line;
        const char* key;    // what the command then has
        const char* error;  // the entry reported as not understood, or ""
    };
    const Case cases[] = {
        {"", "Ctrl+F11", ""},
        {"HotKeyDesktop=", "", ""},
        {"HotKeyDesktop=ctrl+alt+s", "Ctrl+Alt+S", ""},
        {"HotKeyDesktop= Meta+Shift+Print ", "Meta+Shift+Print", ""},
        {"HotKeyDesktop=F5", "F5", ""},
        {"HotKeyDesktop=garbage", "Ctrl+F11", "HotKeyDesktop=garbage"},
        {"HotKeyDesktop=Ctrl+F11, Ctrl+F12", "Ctrl+F11", "HotKeyDesktop=Ctrl+F11, Ctrl+F12"},
        {"HotKeyDesktop=Ctrl+", "Ctrl+F11", "HotKeyDesktop=Ctrl+"},
        {"HotKeyDesktop=Shift", "Ctrl+F11", "HotKeyDesktop=Shift"},
        {"HotKeyDesktop=Strg+F11", "Ctrl+F11", "HotKeyDesktop=Strg+F11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The RecStep line stands before the entry under test and differs from its default of 100,
        // so the check below shows that the rest of the section was still read.
        auto form = Load(std::string("[TOV]\nRecStep=40\n") + c.line + "\n");
        EXPECT_EQ(form->HotKeys[0], QString::fromUtf8(c.key));
        // Joining the list compares all errors at once: an empty list gives "", and an unexpected
        // second error would make the text longer.
        EXPECT_EQ(form->HotKeySettingErrors.join(","), QString::fromUtf8(c.error));
        // The others keep their defaults, and nothing else is disturbed.
        EXPECT_EQ(form->HotKeys[5], QStringLiteral("Ctrl+F7"));
        EXPECT_EQ(form->RecStep, 40);
    }
    // What was read is what is written back: the default in place of what was not understood.
    auto form = Load("[TOV]\nHotKeyArea=nonsense\nHotKeyHot=\nHotKeyStop=alt+shift+x\n");
    // Three entries, three outcomes: "nonsense" is replaced by the default Ctrl+F10, the empty
    // entry stays empty so that a key switched off does not return, and "alt+shift+x" is saved in
    // its normal spelling.
    form->SaveSettings();
    const std::string text = FileText(Ini());
    EXPECT_NE(text.find("HotKeyArea=Ctrl+F10\n"), std::string::npos) << text;
    EXPECT_NE(text.find("HotKeyHot=\n"), std::string::npos) << text;
    EXPECT_NE(text.find("HotKeyStop=Alt+Shift+X\n"), std::string::npos) << text;
}

// Runs the same save against two obstacles, a file without write permission and a folder on a
// read-only mount. In both, SaveSettings must throw an error naming the full path, leave the
// file's text alone and keep the changed value in the form.
TEST_F(SettingsTest, AFailedSaveNamesTheFileAndLeavesItAsItWas) {
    const std::string content = "[TOV]\nRecStep=40\n";
    // Declared before the cases, which take its path, and kept mounted until the test ends. Its
    // path is empty when the mount failed.
    TmpfsMount readOnly("ro,size=1m");
    struct Case {
        const char* what;
        std::string folder;
        std::function<void(const std::string&)> prepare;
    };
    // Only the first case has something to prepare; nothing can be created on the read-only mount,
    // so there the form starts with its defaults.
    std::vector<Case> cases = {
        {"read-only file", dir.Path(),
         [&](const std::string& ini) {
             WriteText(ini, content);
             QFile::setPermissions(QString::fromStdString(ini),
                                   QFile::ReadOwner | QFile::ReadGroup);
         }},
        {"read-only folder", readOnly.Path(), [](const std::string&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder.empty()) {
            ADD_FAILURE() << "could not mount a read-only tmpfs here (needs root)";
            // Records the failure but goes on, so one case that cannot run does not hide the
            // results of the others.
            continue;
        }
        // Points the program at this case's folder in place of the one from SetUp; it has to
        // happen before the form is made.
        SetProgramFileForTesting(c.folder + "/tovrix");
        std::string ini = c.folder + "/tovrix.ini";
        c.prepare(ini);
        // Taken after the preparation and before the form exists, so the comparison at the end
        // covers both loading and the failed save.
        std::string old = FileText(ini);
        auto form = std::make_unique<TFrmMain>();
        form->RecStep = 77;
        try {
            form->SaveSettings();
            ADD_FAILURE() << "the save reported success";
        } catch (const Exception& error) {
            // The user needs the full path to find the file, so the name alone would not be
            // enough.
            EXPECT_TRUE(error.Message().contains(QString::fromStdString(ini))) << error.what();
        }
        EXPECT_EQ(FileText(ini), old);
        EXPECT_EQ(form->RecStep, 77);  // the settings in memory keep their new values
    }
}
