// What the program's dialogs share: the form's font, a fixed client size, a dialog border.
#pragma once

class QDialog;

// 宋体 at a character height of 12 pixels, which every control takes over; the client area fixed
// at width × height; modal for the whole program; a title and a close box, no minimise or maximise.
void SetUpDialogForm(QDialog* dialog, int width, int height);
