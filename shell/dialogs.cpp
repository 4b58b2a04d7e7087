// Commands that open the program's other windows: the watermark tool, the help, the web site and
// the about box. Each is reachable from its menu item already; the windows they open are not part
// of the program yet, so for now they do nothing.
#include "shell/UFrmMain.h"

void TFrmMain::MnuMakeMaskClick(QObject* /*Sender*/) {}

void TFrmMain::MnuContentClick(QObject* /*Sender*/) {}

void TFrmMain::MnuWebClick(QObject* /*Sender*/) {}

void TFrmMain::MnuAboutClick(QObject* /*Sender*/) {}
