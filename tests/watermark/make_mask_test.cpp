// The watermark tool as a user works it: the real dialog opened by its command, driven by clicks
// and key presses through XTest, the files it writes read back by Qt's own BMP reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QApplication>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>
#include <QRadioButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/application.h"
#include "platform/sysutils.h"
#include "platform/x11/xcb.h"
#include "shell/UFrmMain.h"
#include "tests/support/dialog_input.h"
#include "tests/support/file_bytes.h"
#include "tests/support/xtest_helpers.h"
#include "tests/support/xtest_input.h"
#include "tests/watermark/drawn_box.h"
#include "watermark/UFrmMakeMask.h"

namespace {

constexpr uint32_t kXkReturn = 0xFF0D, kXkEscape = 0xFF1B, kXkC = 0x63, kXkF4 = 0xFFC1;

// Whether some pixel is close to the colour: glyph edges are smoothed, so a stroke of a thin
// face may hold no pixel of exactly the text's colour.
bool HasPixel(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) < 80 &&
                std::abs(qGreen(p) - qGreen(colour)) < 80 &&
                std::abs(qBlue(p) - qBlue(colour)) < 80)
                return true;
        }
    return false;
}

class MakeMaskTest : public testing::Test {
  protected:
    void SetUp() override {
        SetProgramFileForTesting(dir.Path() + "/tovrix");
        form = std::make_unique<TFrmMain>();
        FrmMain = form.get();
        tool = std::make_unique<TFrmMakeMask>();
        FrmMakeMask = tool.get();
    }
    void TearDown() override {
        FrmMakeMask = nullptr;
        tool.reset();
        form.reset();
        SetProgramFileForTesting("");
    }
    std::string PathOf(const std::string& name) const { return dir.Path() + "/" + name; }

    // A white picture written by ImageMagick, so the tool reads a file nobody here wrote.
    std::string WhiteBmp(const std::string& name, int width, int height) {
        const std::string path = PathOf(name);
        EXPECT_EQ(RunProgram("convert",
                             {"-size", QStringLiteral("%1x%2").arg(width).arg(height), "xc:white",
                              "-type", "TrueColor", "BMP3:" + QString::fromStdString(path)})
                      .code,
                  0);
        return path;
    }

    // Opens the tool by its command; `drive` works it once it shows and should close it.
    void RunTool(const std::function<void(TFrmMakeMask&)>& drive) {
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(WaitUntil([&] { return tool->isVisible() && tool->isActiveWindow(); }))
                << "the watermark tool never became active";
            drive(*tool);
        });
        RunGuarded([&] { form->MnuMakeMaskClick(nullptr); });
        if (tool->isVisible()) tool->reject();
    }

    // Clicks 产生水印 and returns the message box it ends with.
    static SeenDialog Transform(TFrmMakeMask& f) {
        BoxWatch watch;
        // The click returns once its handling, the box it ends with included, is over.
        Click(f.BitBtnTrans);
        WaitUntil([&] { return watch.seen.shown; }, 10000);
        return watch.seen;
    }

    TempDir dir;
    std::unique_ptr<TFrmMain> form;
    std::unique_ptr<TFrmMakeMask> tool;
};

}  // namespace

TEST_F(MakeMaskTest, PlacesTheTextCountingEachChineseCharacterOnce) {
    const std::string source = WhiteBmp("a.bmp", 1024, 768);
    const std::string original = FileText(source);
    const std::string output = source + ".mask.bmp";
    struct Case {
        QRadioButton* (*h)(TFrmMakeMask&);
        QRadioButton* (*v)(TFrmMakeMask&);
        int x, y;
    };
    // Default text "示例文字" counts 4, the font's height is 12: centred 512 − 24, far edges
    // 1024 − 48 − 5 and 768 − 17.
    const Case cases[] = {
        {[](TFrmMakeMask& f) { return f.RdGrpHItem1; },
         [](TFrmMakeMask& f) { return f.RdGrpVItem1; }, 488, 384},
        {[](TFrmMakeMask& f) { return f.RdGrpHItem2; },
         [](TFrmMakeMask& f) { return f.RdGrpVItem2; }, 971, 751},
        {[](TFrmMakeMask& f) { return f.RdGrpHItem0; },
         [](TFrmMakeMask& f) { return f.RdGrpVItem0; }, 10, 10},
    };
    const int cell = tool->ToolFont->CellHeight();
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("at %1,%2").arg(c.x).arg(c.y).toStdString());
        SeenDialog seen;
        RunTool([&](TFrmMakeMask& f) {
            EXPECT_EQ(f.EditMask->text(), QStringLiteral("示例文字"));
            TypeInto(f.EditFileName, QString::fromStdString(source));
            ClickMark(c.h(f));
            ClickMark(c.v(f));
            seen = Transform(f);
            Click(f.BitBtn1);
        });
        EXPECT_EQ(seen.text, QStringLiteral("位图文件产生完毕！"));
        EXPECT_EQ(seen.title, QStringLiteral("系统提示"));
        const QImage image(QString::fromStdString(output), "BMP");
        ASSERT_EQ(image.size(), QSize(1024, 768));
        // A 24-bit source stays 24 bits.
        EXPECT_EQ(FileText(output).substr(28, 2), std::string("\x18\x00", 2));
        const QRect box = DrawnBox(image, qRgb(255, 255, 255));
        ASSERT_FALSE(box.isEmpty());
        EXPECT_GE(box.left(), c.x);
        EXPECT_LE(box.left(), c.x + 3);
        EXPECT_GE(box.top(), c.y);
        EXPECT_LE(box.bottom(), c.y + cell);
        // Four characters of about 12 pixels each, drawn in the window text's colour (black).
        EXPECT_LE(box.width(), 4 * 13);
        EXPECT_GE(box.width(), 4 * 9);
        EXPECT_TRUE(HasPixel(image, qRgb(0, 0, 0)));
    }
    // The source is only read.
    EXPECT_EQ(FileText(source), original);
    const std::vector<std::string> files{"a.bmp", "a.bmp.mask.bmp"};
    EXPECT_EQ(dir.Files(), files);
}

TEST_F(MakeMaskTest, NamesAsTypedAndFailuresThatWriteNothing) {
    const std::string source = WhiteBmp("pic.bmp", 60, 40);
    std::filesystem::copy_file(source, PathOf("pic"));  // the same picture without an extension
    struct Case {
        const char* name;
        QString typed, text;
        QString message;  // how the box starts
        std::vector<std::string> added;
        QString reason = {};  // what the error box must also say
    };
    const Case cases[] = {
        {"an empty name", "", "示例文字", "没有指定需要转换的位图文件名称！", {}},
        {"a name without extension",
         QString::fromStdString(PathOf("pic")),
         "示例文字",
         "位图文件产生完毕！",
         {"pic.mask.bmp"}},
        {"an earlier result",
         QString::fromStdString(source),
         "x",
         "位图文件产生完毕！",
         {"pic.bmp.mask.bmp"}},
        {"the result of that",
         QString::fromStdString(source + ".mask.bmp"),
         "x",
         "位图文件产生完毕！",
         {"pic.bmp.mask.bmp.mask.bmp"}},
        {"an empty text", QString::fromStdString(PathOf("pic")), "", "位图文件产生完毕！", {}},
        {"a missing file",
         QString::fromStdString(PathOf("gone.bmp")),
         "x",
         QString::fromStdString(PathOf("gone.bmp")),
         {}},
        {"a file that is no picture",
         QString::fromStdString(PathOf("notes.bmp")),
         "x",
         QString::fromStdString(PathOf("notes.bmp")),
         {}},
        // Refused before a byte is read: the FIFO would hang the whole program in open() until a
        // writer came, and /dev/zero would fill the memory.
        {"a FIFO",
         QString::fromStdString(PathOf("pipe.bmp")),
         "x",
         QString::fromStdString(PathOf("pipe.bmp")),
         {},
         "不是普通文件"},
        {"an endless device", "/dev/zero", "x", "/dev/zero", {}, "不是普通文件"},
        {"a folder",
         QString::fromStdString(PathOf("folder.bmp")),
         "x",
         QString::fromStdString(PathOf("folder.bmp")),
         {},
         "是文件夹"},
    };
    std::ofstream(PathOf("notes.bmp")) << "not a picture\n";
    ASSERT_EQ(mkfifo(PathOf("pipe.bmp").c_str(), 0600), 0);
    std::filesystem::create_directory(PathOf("folder.bmp"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = dir.Files();
        SeenDialog seen;
        RunTool([&](TFrmMakeMask& f) {
            TypeInto(f.EditMask, c.text);
            TypeInto(f.EditFileName, c.typed);
            seen = Transform(f);
            PressKeys({kXkAltL, kXkC});  // 关闭(&C)
            EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); })) << "the tool never closed";
        });
        ASSERT_TRUE(seen.shown);
        if (c.message.startsWith('/')) {
            // The standard error box names the file.
            EXPECT_TRUE(seen.text.contains(c.message)) << seen.text.toStdString();
            EXPECT_TRUE(seen.text.contains(c.reason)) << seen.text.toStdString();
            EXPECT_EQ(seen.icon, QMessageBox::Critical);
        } else {
            EXPECT_EQ(seen.text, c.message);
            if (c.typed.isEmpty()) {
                EXPECT_EQ(seen.title, QStringLiteral("错误提示"));
                EXPECT_EQ(seen.icon, QMessageBox::Critical);
            }
        }
        std::vector<std::string> added;
        for (const std::string& name : dir.Files())
            if (std::find(before.begin(), before.end(), name) == before.end())
                added.push_back(name);
        EXPECT_EQ(added, c.added);
    }
    // No text: the copy is the picture unchanged, written again.
    const QImage copy(QString::fromStdString(PathOf("pic.mask.bmp")), "BMP");
    ASSERT_FALSE(copy.isNull());
    EXPECT_TRUE(DrawnBox(copy, qRgb(255, 255, 255)).isEmpty());
}

TEST_F(MakeMaskTest, KeepsTrueColourDepthsAndLeavesAResultItMayNotReplaceWhole) {
    // A picture with a colour table comes out as 24 bits, a true-colour one at its own depth.
    struct Case {
        const char* name;
        QStringList convert;  // ImageMagick's options for the source
        const char* format;   // its BMP flavour: BMP3 has an info header, BMP a V5 one
        int bits;
    };
    const Case cases[] = {
        {"palette.bmp", {"-type", "Palette", "-colors", "16"}, "BMP3:", 24},
        {"rgb565.bmp", {"-define", "bmp:subtype=RGB565"}, "BMP:", 16},
        {"rgb24.bmp", {"-type", "TrueColor"}, "BMP3:", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = PathOf(c.name);
        ASSERT_EQ(
            RunProgram("convert", QStringList{"-size", "40x30", "gradient:red-blue"} + c.convert +
                                      QStringList{c.format + QString::fromStdString(source)})
                .code,
            0);
        SeenDialog seen;
        RunTool([&](TFrmMakeMask& f) {
            TypeInto(f.EditFileName, QString::fromStdString(source));
            seen = Transform(f);
            Click(f.BitBtn1);
        });
        EXPECT_EQ(seen.text, QStringLiteral("位图文件产生完毕！"));
        const std::string out = FileText(source + ".mask.bmp");
        ASSERT_GT(out.size(), 30u);
        EXPECT_EQ(static_cast<unsigned char>(out[28]), c.bits);
        EXPECT_EQ(QImage(QString::fromStdString(source + ".mask.bmp"), "BMP").size(),
                  QSize(40, 30));
    }

    // A result the user made read-only stays as it was; the error names it.
    const std::string result = PathOf("rgb24.bmp.mask.bmp");
    const std::string before = FileText(result);
    std::filesystem::permissions(result, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    SeenDialog seen;
    RunTool([&](TFrmMakeMask& f) {
        TypeInto(f.EditFileName, QString::fromStdString(PathOf("rgb24.bmp")));
        TypeInto(f.EditMask, "changed");
        seen = Transform(f);
        Click(f.BitBtn1);
    });
    EXPECT_TRUE(seen.text.contains(QString::fromStdString(result))) << seen.text.toStdString();
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(FileText(result), before);
    const std::vector<std::string> files{"palette.bmp", "palette.bmp.mask.bmp",
                                         "rgb24.bmp",   "rgb24.bmp.mask.bmp",
                                         "rgb565.bmp",  "rgb565.bmp.mask.bmp"};
    EXPECT_EQ(dir.Files(), files);  // and no temporary file left behind
}

TEST_F(MakeMaskTest, PickedColourCountsOnlyWhileTicked) {
    const std::string source = WhiteBmp("c.bmp", 200, 60);
    const QString output = QString::fromStdString(source + ".mask.bmp");
    const TColor shotsColour = form->MaskFont->Color();
    RunTool([&](TFrmMakeMask& f) {
        // A red picked in the colour dialog, through its HTML field.
        WhenShown(f.ColorDlg, [&] {
            const CloseOnExit guard(f.ColorDlg);
            QLineEdit* html = nullptr;
            for (QLineEdit* edit : f.ColorDlg->findChildren<QLineEdit*>())
                if (edit->text().startsWith('#')) html = edit;
            ASSERT_NE(html, nullptr);
            TypeInto(html, "#ff0000");
            PressKeys({kXkReturn});
            EXPECT_TRUE(WaitUntil([&] { return !f.ColorDlg->isVisible(); }))
                << "the colour dialog never closed";
        });
        // The click returns once the colour dialog it opened has closed.
        Click(f.BitBtnColor);
        EXPECT_EQ(f.PickedColor, 0x0000FF);
        TypeInto(f.EditFileName, QString::fromStdString(source));

        Transform(f);
        const QImage plain(output, "BMP");
        EXPECT_FALSE(HasPixel(plain, qRgb(255, 0, 0)));
        EXPECT_TRUE(HasPixel(plain, qRgb(0, 0, 0)));

        ClickMark(f.ChkColor);
        Transform(f);
        const QImage red(output, "BMP");
        EXPECT_TRUE(HasPixel(red, qRgb(255, 0, 0)));
        EXPECT_FALSE(HasPixel(red, qRgb(0, 0, 0)));
        Click(f.BitBtn1);
    });
    // The tool's colour is its own: the shots' watermark font is untouched.
    EXPECT_EQ(form->MaskFont->Color(), shotsColour);
}

TEST_F(MakeMaskTest, EverythingIsAsLeftWhenOpenedAgain) {
    RunTool([&](TFrmMakeMask& f) {
        TypeInto(f.EditMask, "Tovrix");
        TypeInto(f.EditFileName, "/tmp/somewhere.bmp");
        ClickMark(f.RdGrpHItem2);
        ClickMark(f.RdGrpVItem1);
        ClickMark(f.ChkColor);
        // A larger size in the font dialog, confirmed.
        WhenShown(f.FontDlg, [&] {
            const CloseOnExit guard(f.FontDlg);
            f.FontDlg->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 18));
            PressKeys({kXkReturn});
            EXPECT_TRUE(WaitUntil([&] { return !f.FontDlg->isVisible(); }))
                << "the font dialog never closed";
        });
        // The click returns once the font dialog it opened has closed.
        Click(f.BitBtnFont);
        f.PickedColor = 0x00FF00;
        PressKeys({kXkAltL, kXkF4});  // the close box
        EXPECT_TRUE(WaitUntil([&] { return !f.isVisible(); })) << "the tool never closed";
    });
    EXPECT_FALSE(tool->isVisible());
    RunTool([&](TFrmMakeMask& f) {
        EXPECT_EQ(f.EditMask->text(), QStringLiteral("Tovrix"));
        EXPECT_EQ(f.EditFileName->text(), QStringLiteral("/tmp/somewhere.bmp"));
        EXPECT_EQ(f.RdGrpH.ItemIndex(), 2);
        EXPECT_EQ(f.RdGrpV.ItemIndex(), 1);
        EXPECT_TRUE(f.ChkColor->isChecked());
        EXPECT_EQ(f.ToolFont->Name(), QStringLiteral("DejaVu Sans"));
        EXPECT_LT(f.ToolFont->Height(), -12);
        EXPECT_EQ(f.PickedColor, 0x00FF00);
        Click(f.BitBtn1);
    });
    EXPECT_FALSE(tool->isVisible());
    // The main window's watermark font is not the tool's.
    EXPECT_EQ(form->MaskFont->Name(), QStringLiteral("宋体"));
}

// 浏览 fills in the file chosen in the open dialog; a cancelled dialog leaves the name alone.
TEST_F(MakeMaskTest, BrowseTakesTheChosenFileAndCancelKeepsTheName) {
    const std::string source = WhiteBmp("chosen.bmp", 120, 40);
    RunTool([&](TFrmMakeMask& f) {
        TypeInto(f.EditFileName, "/tmp/before.bmp");
        const auto choose = [&](bool accept) {
            WhenShown(f.OpenDlg, [&f, &source, accept] {
                const CloseOnExit guard(f.OpenDlg);
                if (!accept) {
                    PressKeys({kXkEscape});
                    return;
                }
                auto* name = f.OpenDlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                TypeInto(name, QString::fromStdString(source));
                PressKeys({kXkReturn});
                EXPECT_TRUE(WaitUntil([&] { return !f.OpenDlg->isVisible(); }))
                    << "the open dialog never closed";
            });
            Click(f.BitBtnBrowse);
            // Back in the tool once the dialog has gone.
            EXPECT_TRUE(WaitUntil([&] { return !f.OpenDlg->isVisible(); }));
            // Nothing of the dialog is left to take the next click, its name completion included.
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            EXPECT_TRUE(WaitUntil([&] {
                const xcb_window_t dialog = f.OpenDlg->internalWinId();
                auto state = XcbGet(xcb_get_window_attributes_reply,
                                    xcb_get_window_attributes(XConnection(), dialog));
                return !dialog || !state || state->map_state != XCB_MAP_STATE_VIEWABLE;
            })) << "the open dialog's window stayed on the screen";
        };
        choose(false);
        EXPECT_EQ(f.EditFileName->text(), QStringLiteral("/tmp/before.bmp"));
        choose(true);
        EXPECT_EQ(f.EditFileName->text(), QString::fromStdString(source));
        // And the chosen file is the one transformed.
        EXPECT_EQ(Transform(f).text, QString::fromUtf8("位图文件产生完毕！"));
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(source + ".mask.bmp")));
        Click(f.BitBtn1);
    });
}
