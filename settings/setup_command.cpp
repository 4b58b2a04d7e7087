// The settings command: the stored settings in the dialog, and back into the program and the
// file when the dialog is confirmed.
#include "platform/application.h"
#include "settings/UFrmSetup.h"
#include "shell/UFrmMain.h"

void TFrmMain::MnuSoftwareSetupClick(QObject* /*Sender*/) {
    if (!FrmSetup) return;
    TFrmSetup& form = *FrmSetup;
    // The dialog always starts from what is stored, not from values changed only in memory.
    LoadSettings();
    form.SetupFont->Assign(*MaskFont);
    form.ChkUseMask->setChecked(AutoMask);
    form.EditStr->setText(FromAnsi(MaskStr));
    form.EditFileName->setText(FromAnsi(AutoPathName));
    form.RGHGroup.SetItemIndex(h_pos);
    form.RGVGroup.SetItemIndex(v_pos);
    form.ChkDelay->setChecked(bDelay);
    form.ChkMulAction->setChecked(bMul);
    form.EditDelay->setText(QString::number(DelaySec));
    form.EditMul->setText(QString::number(MulNum));
    form.EditAutoMul->setText(QString::number(MulMilSec));
    form.EditBit->setText(QString::number(BitCount));
    form.EditRecStep->setText(QString::number(RecStep));
    form.ComboRecFormat->setCurrentIndex(RecFormat);
    form.SpinRecQuality->setValue(RecQuality);
    form.ChkRecCursor->setChecked(RecCursor);
    form.ChkShotToClipboard->setChecked(ShotToClipboard);
    for (int i = 0; i < kHotKeyCount; ++i) form.SetHotKeyText(i, HotKeys[i]);
    // The keys stay live while the dialog is open, except while the user types one.
    form.OnHotKeyFieldFocus = [this](bool typing) { SuspendHotKeys(typing); };
    const int result = form.ShowModal();
    form.OnHotKeyFieldFocus = nullptr;
    if (result != mrYes) {
        // The keys just reloaded from the file are the ones that hold from now on.
        RestoreHotKeys();
        return;
    }

    // The dialog closes with yes only when every number converts, so all of it is applied.
    MaskFont->Assign(*form.SetupFont);
    AutoMask = form.ChkUseMask->isChecked();
    MaskStr = ToAnsi(form.EditStr->text());
    AutoPathName = ToAnsi(form.EditFileName->text());
    h_pos = form.RGHGroup.ItemIndex();
    v_pos = form.RGVGroup.ItemIndex();
    bDelay = form.ChkDelay->isChecked();
    bMul = form.ChkMulAction->isChecked();
    DelaySec = StrToInt(form.EditDelay->text());
    MulNum = StrToInt(form.EditMul->text());
    MulMilSec = StrToInt(form.EditAutoMul->text());
    BitCount = StrToInt(form.EditBit->text());
    RecStep = StrToInt(form.EditRecStep->text());
    RecFormat = form.ComboRecFormat->currentIndex();
    RecQuality = form.SpinRecQuality->value();
    RecCursor = form.ChkRecCursor->isChecked();
    ShotToClipboard = form.ChkShotToClipboard->isChecked();
    for (int i = 0; i < kHotKeyCount; ++i) ParseHotKey(form.HotKeyText(i), &HotKeys[i]);
    HotKeySettingErrors.clear();  // what the file spelled wrongly is replaced now
    // Taken now, before the file is written: a save that fails leaves the keys in use as they
    // are shown, as the other settings stay in memory. All are taken afresh, so that a key
    // another program has let go of since is taken too.
    ApplyHotKeys();
    SaveSettings();
}
