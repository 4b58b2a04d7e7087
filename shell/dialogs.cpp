// The Help menu: the help file, the web site and the about box.
#include <QString>

#include "platform/program_paths.h"
#include "platform/shell_execute.h"
#include "platform/sysutils.h"
#include "shell/UAboutBox.h"
#include "shell/UFrmMain.h"

namespace {

// The same help as plain pages, for desktops that have nothing that opens compiled help.
AnsiString HtmlHelpHome() {
    return HelpFolder() + "help/index.html";
}

}  // namespace

void TFrmMain::MnuContentClick(QObject* /*Sender*/) {
    const AnsiString chm = HelpFolder() + "Tovrix.chm";
    QueryDesktopOpens(QStringLiteral("application/vnd.ms-htmlhelp"), [chm](bool opensChm) {
        // Where nothing on the desktop opens compiled help, or the compiled help is gone, the
        // user gets the same pages as plain HTML rather than nothing at all.
        const AnsiString html = HtmlHelpHome();
        const bool useChm = (opensChm && FileExists(chm)) || !FileExists(html);
        ShellExecuteA(0, "open", (useChm ? chm : html).c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
    });
}

void TFrmMain::MnuWebClick(QObject* /*Sender*/) {
    // The address is chosen when the program is built; a build without one points at the
    // program's own pages.
    const AnsiString site = TOVRIX_WEB_SITE;
    ShellExecuteA(0, "open", site.empty() ? HtmlHelpHome().c_str() : site.c_str(), nullptr, nullptr,
                  SW_SHOWNORMAL);
}

void TFrmMain::MnuAboutClick(QObject* /*Sender*/) {
    if (AboutBox) AboutBox->ShowModal();
}
