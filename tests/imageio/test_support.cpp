/*
 * Image tests compare pixels through one form, 32-bit values in row order, got either from a
 * QImage in memory or from the listing of an external converter. A synthetic gradient supplies
 * input whose channels differ.
 */
#include "tests/imageio/test_support.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

bool ImageMagickPresent() {
    return ::access("/usr/bin/convert", X_OK) == 0;
}

std::vector<uint32_t> ImageMagickPixels(const std::string& path, bool despiteComplaints) {
    std::vector<uint32_t> pixels;
    if (!ImageMagickPresent()) return pixels;
    // -depth 8 keeps the listing in 8-bit values whatever the quantum depth of the build.
    auto text = RunShellPipeline("/usr/bin/convert " + ShellQuote(path) + " -depth 8 txt:-" +
                                 (despiteComplaints ? " 2>/dev/null || true" : ""));
    if (!text) return pixels;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;  // the "# ImageMagick pixel enumeration" line
        const size_t hash = line.find('#');
        if (hash == std::string::npos || hash + 7 > line.size()) continue;
        // Six digits are read and alpha is forced opaque: both "#FF0000" and "#FF000080" give
        // 0xFFFF0000.
        pixels.push_back(0xFF000000u | std::stoul(line.substr(hash + 1, 6), nullptr, 16));
    }
    return pixels;
}

Rows PixelsOf(const QImage& image) {
    Rows rows(image.height());
    for (int y = 0; y < image.height(); ++y) {
        // The cast needs a 32-bit image format; other depths would be misread.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        rows[y].assign(line, line + image.width());
    }
    return rows;
}

QImage GradientImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The max avoids dividing by zero in one-pixel images; at width 5, x = 2 gives red 510
            // / 4 = 127.
            line[x] = qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1),
                           (x * 7 + y * 13) & 0xFF);
        }
    }
    return image;
}
