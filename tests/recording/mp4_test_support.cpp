/*
 * Makes the pictures that the MP4 tests feed to the writer and reads back what they compare.
 * ScreenFrame draws a picture from its index alone, Lay puts it in memory the way a caller would,
 * and Padded gives the even-sized picture to hold the decoded frame against. The rest works on the
 * file by its path: its size while it is being written, then its frame times turned back into
 * positions.
 */
#include "tests/recording/mp4_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "tests/support/media_probe.h"

using namespace std::chrono_literals;

Picture ScreenFrame(int width, int height, int index) {
    Picture picture{width, height, std::vector<uint8_t>(size_t{4} * width * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = picture.At(x, y);
            uint8_t b = 0xF0, g = 0xEE, r = 0xEC;
            if (y < 20) {
                b = 0xB0, g = 0x60, r = 0x30;
            } else {
                // 7 × 12 cells, each a pseudo-glyph of 5 × 8 dots.
                const int cellX = x / 7, cellY = (y - 20) / 12, dotX = x % 7, dotY = (y - 20) % 12;
                // Unsigned arithmetic lets the products wrap, so a cell has the same pattern in
                // every frame.
                const uint32_t glyph = (static_cast<uint32_t>(cellX) * 2654435761u) ^
                                       (static_cast<uint32_t>(cellY) * 40503u);
                // Cells on every ninth diagonal stay blank. The bit number runs from 0 to 28,
                // inside the 32-bit word: x = 37, y = 50 is dot (2, 6) of cell (5, 2) and tests
                // bit 22.
                const bool ink = dotX < 5 && dotY < 8 && (cellX + cellY) % 9 != 0 &&
                                 ((glyph >> ((dotX * 8 + dotY) % 29)) & 1) != 0;
                if (ink) b = 0x20, g = 0x22, r = 0x24;
            }
            // At width 320 the block wraps after 296 pixels, so index 43 puts it at 301 % 296 = 5.
            // The max keeps the divisor positive for pictures of 24 columns or fewer.
            const int blockX = (index * 7) % std::max(1, width - 24);
            if (x >= blockX && x < blockX + 24 && y >= height / 3 && y < height / 3 + 24)
                b = 0x30, g = 0x30, r = 0xE0;
            pixel[0] = b, pixel[1] = g, pixel[2] = r, pixel[3] = 0;
        }
    }
    return picture;
}

Picture Padded(const Picture& in) {
    // 161 × 97 becomes 162 × 98; even sizes stay as they are.
    Picture out{in.width + (in.width & 1), in.height + (in.height & 1), {}};
    out.pixels.resize(size_t{4} * out.width * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            std::memcpy(out.At(x, y),
                        &in.pixels[(size_t{4} * in.width * std::min(y, in.height - 1)) +
                                   4 * std::min(x, in.width - 1)],
                        4);
    return out;
}

Laid Lay(const Picture& picture, Rows rows) {
    const size_t rowBytes = size_t{4} * picture.width;
    const size_t pitch = rows == Rows::kPadded ? rowBytes + 12 : rowBytes;
    // Padding bytes that are not the picture's, so that a writer that reads them shows it.
    Laid laid{std::vector<uint8_t>(pitch * picture.height, 0x5A), nullptr, 0};
    for (int y = 0; y < picture.height; ++y) {
        const int stored = rows == Rows::kBottomUp ? picture.height - 1 - y : y;
        std::memcpy(&laid.bytes[pitch * stored], &picture.pixels[rowBytes * y], rowBytes);
    }
    const auto stride = static_cast<ptrdiff_t>(pitch);
    // Points into laid.bytes, so it holds only while that buffer lives. Bottom-up, the top row is
    // stored last and the negative stride steps back towards the start.
    laid.topRow =
        rows == Rows::kBottomUp ? &laid.bytes[pitch * (picture.height - 1)] : laid.bytes.data();
    laid.stride = rows == Rows::kBottomUp ? -stride : stride;
    return laid;
}

std::unique_ptr<mp4::Mp4Writer> OpenOrFail(const std::string& path, int width, int height,
                                           uint32_t periodMs, int crf) {
    std::string error;
    auto writer = mp4::Mp4Writer::Open(path, width, height, periodMs, crf, &error);
    // A failed expectation does not stop the test, so callers must still check for null.
    EXPECT_TRUE(writer) << error;
    return writer;
}

uint64_t FileSize(const std::string& path) {
    struct stat info {};
    // A missing file counts as empty.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool WaitForGrowth(const std::string& path, uint64_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (FileSize(path) <= bytes) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::vector<int64_t> KeptPositions(const std::string& path, uint32_t periodMs) {
    std::vector<int64_t> positions;
    // Unreadable times give an empty list, which callers must check for.
    for (int64_t time : PacketTimes(path).value_or(std::vector<int64_t>{})) {
        EXPECT_EQ(time % periodMs, 0) << "a frame at " << time << " ms";
        // With a period of 40, 3200 ms is position 80.
        positions.push_back(time / periodMs);
    }
    return positions;
}

double Seconds(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto found = fields.find(key);
    return found == fields.end() ? -1 : std::stod(found->second);
}
