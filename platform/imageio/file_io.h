// Whole-file reads and writes for the image savers and loaders.
#pragma once

#include <span>
#include <vector>

#include "platform/codepage.h"

// Writes the pieces one after another as the whole content of the file at the narrow `path`,
// creating it or truncating an existing one. Throws EFCreateError when the file cannot be opened
// and EWriteError when writing or closing fails; in the second case the partial file is removed,
// so a failed save never leaves a truncated image behind.
void WriteNewFile(const AnsiString& path, const std::vector<std::span<const unsigned char>>& pieces);

// The whole content of the file at the narrow `path`. Throws EFOpenError when it cannot be
// opened or read.
std::vector<unsigned char> ReadWholeFile(const AnsiString& path);
