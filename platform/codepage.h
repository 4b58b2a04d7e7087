// The narrow ("ANSI") code page of the program: GB18030.
//
// Narrow strings hold text the way the program stores it in memory, in its settings file and in
// paths; a Chinese character takes two bytes, which the watermark's placement counts on when it
// reckons a text's width from its length. File names on disk are UTF-8, so a narrow path is
// converted where a file is opened.
#pragma once

#include <QString>
#include <string>

using AnsiString = std::string;

// UTF-16 to the narrow code page. GB18030 holds every Unicode character, so nothing is lost;
// an unpaired surrogate becomes "?".
AnsiString ToAnsi(const QString& text);

// The narrow code page to UTF-16. A byte sequence that is not valid GB18030 becomes U+FFFD.
QString FromAnsi(const AnsiString& text);

// A narrow path as the UTF-8 bytes that name the file on disk.
std::string AnsiToUtf8(const AnsiString& path);
