// The settings dialog: every setting of the main window, edited in one modal dialog.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "platform/font.h"
#include "platform/forms.h"
#include "ui_UFrmSetup.h"

class QFontDialog;
class QKeySequenceEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFrmSetup : public QDialog, public Ui::FrmSetup {
    Q_OBJECT
  public:
    explicit TFrmSetup(QWidget* parent = nullptr);
    ~TFrmSetup() override;

    // The watermark font while the dialog is open; the main window's font changes only when the
    // dialog is confirmed.
    std::unique_ptr<TFont> SetupFont;
    TRadioGroup RGHGroup, RGVGroup;
    QFontDialog* FontDlg;

    // Shows the dialog modally: mrYes from 确认 (only once every number holds an integer), mrNo
    // from 放弃, mrCancel from Esc or the close box.
    int ShowModal();

    // The hot-key fields and their clear buttons, in the order of kHotKeySettings.
    QKeySequenceEdit* HotKeyEdits[6];
    QPushButton* HotKeyClearButtons[6];
    // The key a field holds, in Qt's portable text; empty for none.
    QString HotKeyText(int index) const;
    void SetHotKeyText(int index, const QString& portable);
    // Called with true when a hot-key field takes the keyboard focus and false when it leaves
    // it, so that the program can let go of its keys while the user types one.
    std::function<void(bool)> OnHotKeyFieldFocus;

    void BitBtnBrowseClick(QObject* Sender);
    void BitBtnFontClick(QObject* Sender);
    void FormDestroy(QObject* Sender);

  protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Whether the hot-key fields can all be taken: each a key the keyboard has, no two alike.
    // Otherwise the first wrong field is reported and focused.
    bool HotKeysValid();
};

// The number in an edit, or an error that quotes the text for anything that is not a 32-bit
// integer, so the user sees which field holds what.
int32_t StrToInt(const QString& text);

// The one settings dialog, created at start-up and reused.
extern TFrmSetup* FrmSetup;
