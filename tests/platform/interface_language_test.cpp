// The widgets that Qt draws itself speak the program's language: the application object loads
// Qt's Chinese translation whatever the machine's locale is. The same tests run again under a
// German locale, whose own translation of Qt is installed beside the Chinese one.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#include "platform/application.h"
#include "platform/sysutils.h"
#include "tests/support/xtest_helpers.h"

namespace {

TEST(QtTexts, QtsOwnButtonsDialogsAndMenusAreChinese) {
    QMessageBox box(QMessageBox::Critical, QString(), QString(), QMessageBox::Ok);
    QFontDialog font;
    QColorDialog colour;
    QFileDialog file;
    file.setFileMode(QFileDialog::ExistingFile);
    QLineEdit edit;
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    ASSERT_FALSE(menu->actions().isEmpty());

    struct Case {
        const char* what;
        QString shown;
        const char* expected;
    };
    const Case cases[] = {
        {"the message box's button", box.button(QMessageBox::Ok)->text(), "确定"},
        {"the font dialog's title", font.windowTitle(), "选择字体"},
        {"the colour dialog's title", colour.windowTitle(), "选择颜色"},
        {"the file dialog's title", file.windowTitle(), "打开"},
        // The command's key follows a tab.
        {"an edit's first menu command", menu->actions().first()->text().section(u'\t', 0, 0),
         "撤消(&U)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, QString::fromUtf8(c.expected)) << c.what;
    // Dates and sizes in Qt's dialogs are written as in China too.
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
}

TEST(ErrorBox, WordsThatAreNotTheProgramsOwnFollowChineseOnesInBrackets) {
    // A fault or a lack of memory comes with English words from the library that raised it.
    struct Case {
        const char* what;
        std::function<void()> raise;
        const char* expected;
    };
    const Case cases[] = {
        {"the program's own", [] { throw Exception(QStringLiteral("找不到需要拍照的窗口！")); },
         "找不到需要拍照的窗口！"},
        {"no memory", [] { throw std::bad_alloc(); }, "内存不足（std::bad_alloc）"},
        {"a fault", [] { throw std::logic_error("BitBlt only copies"); },
         "程序内部出错（BitBlt only copies）"},
    };
    for (const Case& c : cases) {
        const SeenDialog seen = RunAndDismissDialog([&] { RunGuarded(c.raise); });
        ASSERT_TRUE(seen.shown) << c.what;
        EXPECT_EQ(seen.text, QString::fromUtf8(c.expected)) << c.what;
        EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("确定")}) << c.what;
    }
}

}  // namespace
