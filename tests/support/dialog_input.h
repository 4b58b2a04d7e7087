// Working the program's dialogs as a user does: clicks and typing through XTest, message boxes
// read and dismissed.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "tests/support/xtest_helpers.h"

void ClickAt(QWidget* widget, QPoint at);
void Click(QWidget* widget);
// Check boxes and radio buttons take clicks on their mark and caption only, at the left.
void ClickMark(QWidget* widget);

// Replaces the edit's text as a user does: typed where the keyboard has the characters, pasted
// from the clipboard where it does not (Chinese).
void TypeInto(QLineEdit* edit, const QString& text);

// Runs drive from the event loop once widget is shown and active, as inside the modal loop of a
// dialog that a later step opens: the step that opens it does not return until it is closed.
void WhenShown(QWidget* widget, std::function<void()> drive);

// Closes a nested dialog that a failed step left open, so the test ends instead of waiting.
struct CloseOnExit {
    explicit CloseOnExit(QDialog* dialog) : dialog(dialog) {}
    ~CloseOnExit() {
        if (dialog->isVisible()) dialog->reject();
    }
    QDialog* dialog;
};

// Dismisses the first message box that opens and remembers what it said.
class BoxWatch {
  public:
    BoxWatch();
    SeenDialog seen;

  private:
    QTimer poll_;
};
