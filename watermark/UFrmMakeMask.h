// The watermark tool: stamps a text of its own onto a BMP file and saves the result beside it.
#pragma once

#include <QDialog>
#include <memory>

#include "platform/font.h"
#include "platform/forms.h"
#include "ui_UFrmMakeMask.h"

class QColorDialog;
class QFileDialog;
class QFontDialog;

class TFrmMakeMask : public QDialog, public Ui::FrmMakeMask {
    Q_OBJECT
  public:
    explicit TFrmMakeMask(QWidget* parent = nullptr);
    ~TFrmMakeMask() override;

    // The tool's own font and colour, kept from one opening to the next; the main window's
    // watermark settings are neither used nor changed.
    std::unique_ptr<TFont> ToolFont;
    TColor PickedColor = clBlack;
    TRadioGroup RdGrpH, RdGrpV;
    QFontDialog* FontDlg;
    QColorDialog* ColorDlg;
    QFileDialog* OpenDlg;

    // Shows the tool modally until 关闭 or the close box; the controls keep what the user left.
    int ShowModal();

    void BitBtnFontClick(QObject* Sender);
    void BitBtnColorClick(QObject* Sender);
    void BitBtnBrowseClick(QObject* Sender);
    void BitBtnTransClick(QObject* Sender);
    void FormDestroy(QObject* Sender);
};

// The one watermark tool, created at start-up and reused.
extern TFrmMakeMask* FrmMakeMask;
