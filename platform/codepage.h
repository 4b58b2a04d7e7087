// The narrow ("ANSI") code page of the program: GB18030.
//
// Narrow strings hold text the way the program stores it in memory, in its settings file and in
// paths; a Chinese character takes two bytes, which the watermark's placement counts on when it
// reckons a text's width from its length. File names on disk are UTF-8, so a narrow path is
// converted where a file is opened.
//
// A file name on disk is only bytes, and not every name is UTF-8: folders unpacked from archives
// made on Chinese Windows carry GBK bytes. So that such a path still names its file, a path read
// from the disk or the environment keeps each byte that is not part of valid UTF-8 as a code point
// of its own, U+10FE00 + the byte (U+10FE80 … U+10FEFF, in a private-use plane no text of ours
// uses), and the conversion back to the disk's bytes gives the byte again. The escapes are
// ordinary characters to GB18030 and to QString, so an escaped path survives every narrow and
// QString round trip, an edit field included. A file name that holds one of those code points
// itself is read with its UTF-8 bytes escaped one by one, so it, too, comes back as it was.
//
// A message names a file by the bytes AnsiToUtf8 gives, read as UTF-8: each byte that is not
// shows as U+FFFD, the mark file managers show for a name they cannot read.
#pragma once

#include <QString>
#include <string>
#include <string_view>

using AnsiString = std::string;

// UTF-16 to the narrow code page. GB18030 holds every Unicode character, so nothing is lost;
// an unpaired surrogate becomes "?".
AnsiString ToAnsi(const QString& text);

// The narrow code page to UTF-16. A byte sequence that is not valid GB18030 becomes U+FFFD.
QString FromAnsi(const AnsiString& text);

// A narrow path as the bytes that name the file on disk: UTF-8, with every escaped byte given
// back as itself.
std::string AnsiToUtf8(const AnsiString& path);

// Bytes that name a file (from the disk, the environment or a helper) as a narrow path, every
// byte that is not UTF-8 escaped, so that AnsiToUtf8 gives exactly these bytes again.
AnsiString PathFromDisk(std::string_view bytes);

// The same two conversions for a path held as QString.
QString PathTextFromDisk(std::string_view bytes);
std::string PathTextToDisk(const QString& path);
