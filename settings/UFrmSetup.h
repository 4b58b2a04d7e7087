// The settings dialog: every setting of the main window, edited in one modal dialog.
#pragma once

#include <QDialog>
#include <memory>

#include "platform/font.h"
#include "platform/forms.h"
#include "ui_UFrmSetup.h"

class QFontDialog;
class QLineEdit;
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

    void BitBtnBrowseClick(QObject* Sender);
    void BitBtnFontClick(QObject* Sender);
    void FormDestroy(QObject* Sender);

  protected:
    void done(int result) override;
};

// The number in an edit, or an error that quotes the text for anything that is not a 32-bit
// integer, so the user sees which field holds what.
int32_t StrToInt(const QString& text);

// The one settings dialog, created at start-up and reused.
extern TFrmSetup* FrmSetup;
