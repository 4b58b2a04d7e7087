/*
 * Gives dialogs a common look before they are shown, runs them with Qt's rejection turned into the
 * program's cancel code, and treats three radio buttons as one index.
 */
#include "platform/forms.h"

#include <QDialog>
#include <QFont>
#include <QRadioButton>
#include <algorithm>

#include "platform/application.h"

void SetUpDialogForm(QDialog* dialog, int width, int height) {
    QFont formFont(QStringLiteral("宋体"));
    formFont.setPixelSize(12);
    dialog->setFont(formFont);
    dialog->setFixedSize(width, height);
    dialog->setWindowModality(Qt::ApplicationModal);
    // This replaces the whole flag set, and Qt hides a visible window when its flags change, so it
    // belongs before the dialog is shown.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

int ShowModalDialog(QDialog* dialog) {
    const int result = dialog->exec();
    // Results other than Rejected pass through unchanged.
    return result == QDialog::Rejected ? mrCancel : result;
}

TRadioGroup::TRadioGroup(QRadioButton* first, QRadioButton* second, QRadioButton* third)
    : items_{first, second, third} {}

int TRadioGroup::ItemIndex() const {
    for (int i = 0; i < 3; ++i)
        if (items_[i]->isChecked()) return i;
    return -1;
}

void TRadioGroup::SetItemIndex(int index) {
    // An index of 7 becomes 2 and -5 becomes -1, which matches no button below and so clears all
    // three.
    index = std::clamp(index, -1, 2);
    for (int i = 0; i < 3; ++i) {
        // Radio buttons keep one of them checked unless told otherwise for the moment.
        items_[i]->setAutoExclusive(false);
        items_[i]->setChecked(i == index);
        items_[i]->setAutoExclusive(true);
    }
}
