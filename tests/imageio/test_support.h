// Helpers shared by the image file tests: scratch folders, tiny file systems and the command-line
// image tools that serve as independent decoders.
#pragma once

#include "tests/support/command.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch.h"

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

bool ImageMagickPresent();

// The pixels of an image as ImageMagick's `convert file txt:-` lists them, as 0xffRRGGBB, row by
// row; empty when convert is absent or fails. With `despiteComplaints`, what it lists even when it
// reports the file as damaged (as it does for an RLE stream that ends early).
std::vector<uint32_t> ImageMagickPixels(const std::string& path, bool despiteComplaints = false);

using Rows = std::vector<std::vector<QRgb>>;  // top row first

// The image's pixels, row by row.
Rows PixelsOf(const QImage& image);

// An RGB32 image whose three channels vary differently along both axes, so that a swapped
// channel, a flipped row order or a shifted column all show.
QImage GradientImage(int width, int height);
