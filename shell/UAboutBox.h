// The about box: what the program is, its version and its licence.
#pragma once

#include <QDialog>

#include "ui_UAboutBox.h"

class TAboutBox : public QDialog, public Ui::AboutBox {
    Q_OBJECT
  public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Shows the box modally: mrOk from 关闭 or Enter, mrCancel from Esc or the close box.
    int ShowModal();
};

// The one about box, created at start-up and reused.
extern TAboutBox* AboutBox;
