#include "settings/UFrmSetup.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFontDialog>
#include <QKeySequenceEdit>
#include <QRadioButton>
#include <QStyle>

#include "platform/application.h"
#include "platform/font_dialog.h"
#include "platform/forms.h"
#include "platform/hotkey.h"
#include "platform/sysutils.h"
#include "settings/UFrmBrowse.h"
#include "settings/hot_key_settings.h"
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
    SetUpDialogForm(this, 828, 353);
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

    QKeySequenceEdit* edits[] = {EditHotKeyDesktop, EditHotKeyWindow, EditHotKeyArea,
                                 EditHotKeyHot,     EditHotKeyRecord, EditHotKeyStop};
    QPushButton* clears[] = {BtnClearHotKeyDesktop, BtnClearHotKeyWindow, BtnClearHotKeyArea,
                             BtnClearHotKeyHot,     BtnClearHotKeyRecord, BtnClearHotKeyStop};
    for (int i = 0; i < kHotKeyCount; ++i) {
        QKeySequenceEdit* edit = HotKeyEdits[i] = edits[i];
        HotKeyClearButtons[i] = clears[i];
        edit->installEventFilter(this);
        // A hot key is one combination: the field ends its recording at the first one, where it
        // would otherwise wait for up to four, taking later presses for more of the same key.
        connect(edit, &QKeySequenceEdit::keySequenceChanged, this,
                [edit](const QKeySequence& sequence) {
                    // Set again even when it is one key: that ends the recording at once.
                    if (sequence.count() >= 1) edit->setKeySequence(QKeySequence(sequence[0]));
                });
        connect(clears[i], &QPushButton::clicked, edit, &QKeySequenceEdit::clear);
    }
    // The quality is H.264's: it means nothing to the other formats.
    connect(ComboRecFormat, &QComboBox::currentIndexChanged, this,
            [this](int format) { SpinRecQuality->setEnabled(format == 2); });
    SpinRecQuality->setEnabled(false);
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

QString TFrmSetup::HotKeyText(int index) const {
    return HotKeyEdits[index]->keySequence().toString(QKeySequence::PortableText);
}

void TFrmSetup::SetHotKeyText(int index, const QString& portable) {
    HotKeyEdits[index]->setKeySequence(
        QKeySequence::fromString(portable, QKeySequence::PortableText));
}

bool TFrmSetup::eventFilter(QObject* watched, QEvent* event) {
    const bool in = event->type() == QEvent::FocusIn, out = event->type() == QEvent::FocusOut;
    if ((in || out) && OnHotKeyFieldFocus &&
        std::find(std::begin(HotKeyEdits), std::end(HotKeyEdits), watched) != std::end(HotKeyEdits))
        OnHotKeyFieldFocus(in);
    return QDialog::eventFilter(watched, event);
}

bool TFrmSetup::HotKeysValid() {
    auto reject = [this](int index, const QString& text) {
        if (Application) Application->ShowException(Exception(text));
        HotKeyEdits[index]->setFocus();
        return false;
    };
    for (int i = 0; i < kHotKeyCount; ++i) {
        const QString key = HotKeyText(i);
        if (key.isEmpty()) continue;
        const QString command = QString::fromUtf8(kHotKeySettings[i].command);
        const QString shown = HotKeyEdits[i]->keySequence().toString(QKeySequence::NativeText);
        QString normalized;
        if (!ParseHotKey(key, &normalized) || !HotKeyExists(HotKeyCombination(normalized)))
            return reject(i, QStringLiteral("键盘上没有热键%1（%2）的按键，请换用其他热键。")
                                 .arg(shown, command));
        for (int j = 0; j < i; ++j)
            if (HotKeyText(j) == key)
                return reject(
                    i, QStringLiteral("“%1”和“%2”的热键都是%3，每个命令须用不同的热键。")
                           .arg(QString::fromUtf8(kHotKeySettings[j].command), command, shown));
    }
    return true;
}

void TFrmSetup::done(int result) {
    // Every number and key is checked before the dialog may close with yes, so that nothing is
    // applied unless everything can be: a bad one is reported, and the user corrects it where it
    // is.
    if (result == mrYes) {
        for (QLineEdit* edit : {EditDelay, EditMul, EditAutoMul, EditBit, EditRecStep}) {
            int32_t value = 0;
            if (TryStrToInt(edit->text(), &value)) continue;
            if (Application) Application->ShowException(NotAnInteger(edit->text()));
            edit->setFocus();
            edit->selectAll();
            return;
        }
        if (!HotKeysValid()) return;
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
