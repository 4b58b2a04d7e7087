// Checks shared by the AVI writer tests: what ffmpeg decodes, and the structure of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/recording/avi_test_support.h"

// Frames first .. first + count - 1 of `format` as ffmpeg should decode them, back to back;
// `paletteSeeds`, when given, holds each frame's colour table seed.
std::vector<uint8_t> ExpectedFrames(const TestFormat& format, int first, int count,
                                    const std::vector<int>& paletteSeeds = {});

// ffmpeg decodes the file (from `inputOptions` on, such as a seek) to exactly `expected`.
void ExpectDecodesTo(const std::string& path, const TestFormat& format,
                     const std::vector<uint8_t>& expected, const std::string& inputOptions = "");

// The frame and palette-change chunks of a movi list, in order.
std::vector<const Chunk*> MediaChunks(const Chunk& movi);
// The frame chunks of a movi list, uncompressed (00db) or compressed (00dc), in order.
std::vector<const Chunk*> FrameChunks(const Chunk& movi);

// A file within one segment is a plain AVI: headers with the final counts, the format as given,
// the OpenDML parts left as JUNK, and idx1 listing every chunk of movi.
void CheckPlainAvi(const std::vector<uint8_t>& file, const std::vector<uint8_t>& format,
                   uint32_t frames);

// A file past one segment is OpenDML: RIFF AVI then RIFF AVIX segments, each no larger than
// `segmentLimit`, each movi ending in a standard index of its frames, the super index pointing at
// those, and every count final. Returns the number of segments.
size_t CheckOpenDml(const std::vector<uint8_t>& file, uint32_t frames, uint64_t segmentLimit);

// The RIFF segments of a file cut off while recording, as far as their sizes go: what lies past
// them is unfinished. A size that runs past the file is a test failure.
std::vector<Chunk> SegmentsAsSized(const std::vector<uint8_t>& file);

// The super index of a file cut off while recording (`top` being its segments as far as their
// sizes go) lists standard indexes that lie inside those sizes and cover the frame chunks in
// order from the first, empty ones with their no-key-frame bit. Returns the positions covered.
uint32_t CheckIndexSoFar(const std::vector<uint8_t>& file, const std::vector<Chunk>& top);
