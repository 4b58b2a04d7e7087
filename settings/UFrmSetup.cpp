#include "settings/UFrmSetup.h"

#include <QFontDialog>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "platform/application.h"
#include "platform/sysutils.h"
#include "settings/UFrmBrowse.h"
#include "settings/dialog_form.h"
#include "settings/int_conv.h"

TFrmSetup* FrmSetup = nullptr;

int32_t StrToInt(const QString& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, &value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

TRadioGroup::TRadioGroup(QRadioButton* first, QRadioButton* second, QRadioButton* third)
    : items_{first, second, third} {}

int TRadioGroup::ItemIndex() const {
    for (int i = 0; i < 3; ++i)
        if (items_[i]->isChecked()) return i;
    return -1;
}

void TRadioGroup::SetItemIndex(int index) {
    index = std::clamp(index, -1, 2);
    for (int i = 0; i < 3; ++i) {
        // Radio buttons keep one of them checked unless told otherwise for the moment.
        items_[i]->setAutoExclusive(false);
        items_[i]->setChecked(i == index);
        items_[i]->setAutoExclusive(true);
    }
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
    const int result = exec();
    return result == QDialog::Rejected ? mrCancel : result;
}

void TFrmSetup::done(int result) {
    // Every number is checked before the dialog may close with yes, so that nothing is applied
    // unless everything can be: a bad one is reported, and the user corrects it where it is.
    if (result == mrYes) {
        for (QLineEdit* edit : {EditDelay, EditMul, EditAutoMul, EditBit, EditRecStep}) {
            int32_t value = 0;
            if (TryStrToInt(edit->text(), &value)) continue;
            if (Application)
                Application->ShowException(EConvertError(
                    QStringLiteral("'%1' is not a valid integer value").arg(edit->text())));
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
    // The dialog measures in points and offers only the styles a face has; what the user leaves
    // as the dialog showed it stays as the font had it, so an unchanged font comes back exactly
    // (a positive height, or a bold face the dialog cannot show, included). A new size in points
    // gives a character height, as sizes in points do.
    const double dpi = std::max(1, logicalDpiY());
    const QFont start = SetupFont->ToQFont();
    QFont offered = start;
    offered.setPointSizeF(start.pixelSize() * 72.0 / dpi);
    FontDlg->setCurrentFont(offered);
    const QFont shown = FontDlg->currentFont();
    if (FontDlg->exec() != QDialog::Accepted) return;
    const QFont chosen = FontDlg->selectedFont();

    if (chosen.family() != shown.family()) SetupFont->SetName(chosen.family());
    const int pixels = static_cast<int>(std::lround(chosen.pointSizeF() * dpi / 72.0));
    if (std::lround(chosen.pointSizeF() * 10) != std::lround(shown.pointSizeF() * 10))
        SetupFont->SetHeight(-std::max(1, pixels));
    TFontStyles style = SetupFont->Style();
    auto follow = [&](bool was, bool now, TFontStyle flag) {
        if (was != now) style = now ? style | flag : style & ~flag;
    };
    follow(shown.bold(), chosen.bold(), fsBold);
    follow(shown.italic(), chosen.italic(), fsItalic);
    follow(shown.underline(), chosen.underline(), fsUnderline);
    follow(shown.strikeOut(), chosen.strikeOut(), fsStrikeOut);
    SetupFont->SetStyle(style);
}
