// The main window's command that opens the watermark tool.
#include "shell/UFrmMain.h"
#include "watermark/UFrmMakeMask.h"

void TFrmMain::MnuMakeMaskClick(QObject* /*Sender*/) {
    if (FrmMakeMask) FrmMakeMask->ShowModal();
}
