// Errors, clock and path helpers that the program's operations rely on.
#pragma once

#include <QString>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

#include "platform/codepage.h"

// The one kind of error that reaches the user: the application's message loop shows its
// message in the standard error box and goes on. The message is kept as UTF-8 in what().
class Exception : public std::runtime_error {
  public:
    explicit Exception(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// A text that is not the number it should be.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// A file could not be created or opened for writing.
class EFCreateError : public Exception {
  public:
    using Exception::Exception;
};

// A new file could not be made because something already has its name: a file, a folder, or a
// symbolic link, which is never followed when a new file is made.
class EFileExists : public EFCreateError {
  public:
    using EFCreateError::EFCreateError;
};

// A file could not be opened or read.
class EFOpenError : public Exception {
  public:
    using Exception::Exception;
};

// Writing to an open file failed part way (a full disk, an I/O error).
class EWriteError : public Exception {
  public:
    using Exception::Exception;
};

// A file's contents are not an image that the loader understands.
class EInvalidGraphic : public Exception {
  public:
    using Exception::Exception;
};

// Milliseconds since an arbitrary fixed point, wrapping at 2^32 like the system tick counter.
uint32_t GetTickCount();

// Formats a local time with the tokens yyyy, mm, dd, hh, nn and ss; other characters are copied.
std::string FormatDateTime(const std::string& format, std::time_t when);

// The folder part of a path: without a trailing "/", except for a file in the root folder.
AnsiString ExtractFileDir(const AnsiString& path);

// True when something exists at the (narrow) path.
bool FileExists(const AnsiString& path);
// True when the folder has an entry of that name, a symbolic link that leads nowhere included.
bool NameTaken(const AnsiString& path);

// True when the (narrow) path names a folder, or a link to one.
bool DirectoryExists(const AnsiString& path);

// Qt's file classes (QFileInfo, QFileSystemModel, the file dialogs) know file names as UTF-8
// only: Qt 6 leaves a name that is not UTF-8 out of its folder listings, and gives a path to one
// with U+FFFD, which names no file. These two carry a path across that boundary.
//
// A path that Qt gave, in the path text form of the code page (PathTextFromDisk), so that a name
// holding the code page's escape characters itself keeps its bytes.
QString PathTextFromQt(const QString& qtPath);
// The narrow path as Qt names it, or an empty string when Qt cannot name it (its bytes are not
// all UTF-8).
QString QtPathOf(const AnsiString& path);

// Creates the folder and every missing folder above it, each with `mode` (less the umask); true
// when the folder exists afterwards.
bool ForceDirectories(const AnsiString& folder, unsigned mode = 0777);

// The running program file, as a narrow path. Tests may point it elsewhere, so that the program's
// settings and captures land in a folder of their own.
AnsiString ParamStr0();
void SetProgramFileForTesting(const AnsiString& path);
