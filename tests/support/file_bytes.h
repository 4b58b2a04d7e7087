// Whole files read or written at once, for tests that compare what a writer left on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A whole file; empty when it cannot be read.
std::vector<uint8_t> FileBytes(const std::string& path);
// A whole file as text; throws when it cannot be read.
std::string ReadBytes(const std::string& path);
// A whole file as text; empty when it cannot be read.
std::string FileText(const std::string& path);
// Replaces a file's content; throws when it cannot be written.
void WriteBytes(const std::string& path, const std::string& bytes);
