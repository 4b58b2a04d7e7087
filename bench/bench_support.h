// What the benchmarks that run the program share: their main, a scratch folder for the files they
// make, the process's resident memory and a busy screen to capture.
#pragma once

#include <string>

// A fresh folder (tests/support's TempDir), made at the first call; the same one for the whole
// run.
const std::string& ScratchFolder();
// Removes what the folder holds, keeping the folder.
void EmptyScratchFolder();
// Removes the folder and everything in it; for the end of main.
void RemoveScratchFolder();

// The process's resident memory now (VmRSS).
double RssMiB();

// Puts a screen with the detail of a real desktop (gradients, edges and noise) over everything
// else, so that JPEG has real work to do. The first call makes it; later calls raise it again over
// windows mapped since. It stays until the X connection closes.
void PaintBusyScreen();
// As PaintBusyScreen, with a picture like a photograph: a plasma fractal of smooth, natural
// colours with fine grain, the same in every run. Each of the two has a window of its own, and
// the last one called is on top.
void PaintPhotoScreen();

// The whole main of a benchmark that runs the program: an application object on the X display as
// the program has, its settings file in the scratch folder so a run never touches a real one, and
// the folder removed at the end. `prepare` runs once the display is open, before any benchmark.
int RunProgramBenchmarks(int argc, char** argv, void (*prepare)() = nullptr);
