#include "settings/dialog_form.h"

#include <QDialog>
#include <QFont>

void SetUpDialogForm(QDialog* dialog, int width, int height) {
    QFont formFont(QStringLiteral("宋体"));
    formFont.setPixelSize(12);
    dialog->setFont(formFont);
    dialog->setFixedSize(width, height);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}
