// What the MP4 writer's tests share: screen-like pictures in the layouts callers give them, the
// quality measure, and what the tests read of the files. Needs no display.
#pragma once

#include "tests/support/media_probe.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recording/mp4_writer.h"

// A picture of width × height BGRX pixels, top row first, rows packed.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t* At(int x, int y) { return &pixels[(size_t{4} * width * y) + 4 * x]; }
};

// What a desktop looks like to the encoder: dark glyph-like strokes in lines on a light page, a
// blue title bar, and a red block that moves with the frame number.
Picture ScreenFrame(int width, int height, int index);

// The picture the encoder sees: an odd width or height padded by repeating the last column or row.
Picture Padded(const Picture& in);

// How the caller lays its rows out in memory.
enum class Rows { kTopDown, kBottomUp, kPadded };

// A picture in the given layout, with the pointer to its top row and the stride to pass.
struct Laid {
    std::vector<uint8_t> bytes;
    const uint8_t* topRow = nullptr;
    ptrdiff_t stride = 0;
};
Laid Lay(const Picture& picture, Rows rows);

// Opens a writer, failing the test (with the reason) when it cannot.
std::unique_ptr<mp4::Mp4Writer> OpenOrFail(const std::string& path, int width, int height,
                                           uint32_t periodMs, int crf = 23);

uint64_t FileSize(const std::string& path);

// Waits for the file to pass `bytes`, as a fragment reaches it; false after 10 s.
bool WaitForGrowth(const std::string& path, uint64_t bytes);

// The positions of the frames in the file, from their presentation times in milliseconds.
std::vector<int64_t> KeptPositions(const std::string& path, uint32_t periodMs);

// A field of ProbeFields in seconds; -1 when it is missing.
double Seconds(const std::map<std::string, std::string>& fields, const std::string& key);
