// What the benchmarks that run the program share: a scratch folder for the files they make, and
// the process's resident memory.
#pragma once

#include <string>

// A fresh folder under /tmp, made at the first call; the same one for the whole run.
const std::string& ScratchFolder();
// Removes what the folder holds, keeping the folder.
void EmptyScratchFolder();
// Removes the folder and everything in it; for the end of main.
void RemoveScratchFolder();

// The process's resident memory now (VmRSS).
double RssMiB();
