// What the program's dialogs share: the form's font and border, and groups of radio buttons.
#pragma once

class QDialog;
class QRadioButton;

// 宋体 at a character height of 12 pixels, which every control takes over; the client area fixed
// at width × height; modal for the whole program; a title and a close box, no minimise or maximise.
void SetUpDialogForm(QDialog* dialog, int width, int height);

// Runs the dialog modally and gives its modal result; Esc and the close box reject it, which the
// program knows as cancel (mrCancel).
int ShowModalDialog(QDialog* dialog);

// Three choices in a group box, of which one or none is selected.
class TRadioGroup {
  public:
    TRadioGroup(QRadioButton* first, QRadioButton* second, QRadioButton* third);
    // -1 when no item is selected.
    int ItemIndex() const;
    // Kept within -1 (no item) and the last item.
    void SetItemIndex(int index);

  private:
    QRadioButton* items_[3];
};
