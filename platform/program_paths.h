// Where the program keeps its settings, its captures and its help.
//
// A portable copy (the build folder, or a folder the user unpacked it into) keeps all of them
// beside the program file. An installed copy finds a marker in its data folder, which the install
// step puts at a fixed place relative to the program (<prefix>/share/tovrix/ for
// <prefix>/bin/tovrix); its program folder belongs to the system, so its settings go to the
// user's configuration folder and its captures to the user's pictures folder. The marker is
// looked for next to the program rather than at a path compiled in, so that a tree staged with
// DESTDIR or moved elsewhere behaves as the installation it is.
//
// Every path is narrow, in the program's code page. A folder whose name is not UTF-8 (the
// program's own, or one the environment names) is kept byte for byte through the code page's
// escapes (codepage.h), so it works as any other.
#pragma once

#include "platform/sysutils.h"

// The folder of the program file, with a trailing "/".
AnsiString ProgramFolder();

// The data folder of an installed copy, with a trailing "/"; empty for a portable copy.
AnsiString InstalledDataFolder();

// The settings file: tovrix.ini beside the program, or $XDG_CONFIG_HOME/tovrix/tovrix.ini
// (~/.config/tovrix/) for an installed copy. The folder may not exist yet: see
// ForceSettingsFolder.
AnsiString SettingsFilePath();

// Creates the installed copy's settings folder (mode 0700, as the user's configuration folders
// are) if it is missing; a portable copy's is the program's own folder. A folder that cannot be
// created is left to the save that follows, whose error names the file.
void ForceSettingsFolder();

// Where captures go when no folder is set, without a trailing "/": the program's folder, or for
// an installed copy Tovrix/ in the user's pictures folder (`xdg-user-dir PICTURES`, else
// ~/Pictures), which this does not create.
AnsiString DefaultCaptureFolder();

// The folder that holds Tovrix.chm and help/, with a trailing "/".
AnsiString HelpFolder();
