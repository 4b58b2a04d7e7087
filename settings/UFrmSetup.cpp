#include "settings/UFrmSetup.h"

#include <QFontDialog>
#include <QRadioButton>
#include <QStyle>

#include "platform/application.h"
#include "platform/font_dialog.h"
#include "platform/forms.h"
#include "platform/sysutils.h"
#include "settings/UFrmBrowse.h"
#include "settings/int_conv.h"

TFrmSetup* FrmSetup = nullptr;

namespace {

// The entry is quoted as the user typed it, so that they see which one to correct.
EConvertError NotAnInteger(const QString& text) {
    return EConvertError(QStringLiteral("“%1”不是有效的整数").arg(text));
}

}  // namespace

int32_t StrToInt(const QString& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, &value)) throw NotAnInteger(text);
    return value;
}

TFrmSetup::TFrmSetup(QWidget* parent)
    : QDialog(parent),
      RGHGroup(nullptr, nullptr, nullptr),
      RGVGroup(nullptr, nullptr, nullptr),
      FontDlg(nullptr) {
    setupUi(this);
    RGHGroup = TRadioGroup(RGHItem0, RGHItem1, RGHItem2);
    RGVGroup = TRadioGroup(RGVItem0, RGVItem1, RGVItem2);
    SetUpDialogForm(this, 564, 303);
    BitBtnBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BitBtnFont->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogNoButton));

    // The watermark font's height is a cell height, as the main window's own.
    SetupFont = std::make_unique<TFont>();
    SetupFont->SetName(QStringLiteral("宋体"));
    SetupFont->SetHeight(12);
    FontDlg = new QFontDialog(this);
    FontDlg->setObjectName(QStringLiteral("FontDlg"));

    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(mrNo); });
    connect(BitBtnBrowse, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { BitBtnBrowseClick(BitBtnBrowse); }); });
    connect(BitBtnFont, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { BitBtnFontClick(BitBtnFont); }); });
}

TFrmSetup::~TFrmSetup() {
    FormDestroy(this);
}

void TFrmSetup::FormDestroy(QObject* /*Sender*/) {
    SetupFont.reset();
}

int TFrmSetup::ShowModal() {
    return ShowModalDialog(this);
}

void TFrmSetup::done(int result) {
    // Every number is checked before the dialog may close with yes, so that nothing is applied
    // unless everything can be: a bad one is reported, and the user corrects it where it is.
    if (result == mrYes) {
        for (QLineEdit* edit : {EditDelay, EditMul, EditAutoMul, EditBit, EditRecStep}) {
            int32_t value = 0;
            if (TryStrToInt(edit->text(), &value)) continue;
            if (Application) Application->ShowException(NotAnInteger(edit->text()));
            edit->setFocus();
            edit->selectAll();
            return;
        }
    }
    QDialog::done(result);
}

void TFrmSetup::BitBtnBrowseClick(QObject* /*Sender*/) {
    if (!FrmBrowse) return;
    FrmBrowse->SetDirectory(EditFileName->text());
    if (FrmBrowse->ShowModal() == mrYes) EditFileName->setText(FrmBrowse->Directory());
}

void TFrmSetup::BitBtnFontClick(QObject* /*Sender*/) {
    ExecuteFontDialog(FontDlg, *SetupFont);
}
