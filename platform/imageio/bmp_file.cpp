// Loading BMP files, with a short way in for the plain 32-bit files that shots are saved as.
#include "platform/imageio/bmp_file.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "platform/imageio/bmp_format.h"
#include "platform/imageio/file_io.h"
#include "platform/posix_file.h"
#include "platform/sysutils.h"

using namespace bmp;

namespace {

// A plain 32-bit BMP, the kind every shot is saved as, is read straight into the image's rows:
// one pass over the pixels where reading and decoding would take two. The unused fourth byte
// stays as the file holds it; RGB32 images ignore it. Anything else, and anything malformed, is
// left to the full decoder, which says what is wrong.
bool ReadPlain32(const AnsiString& path, QImage* out) {
    unsigned char head[kFileHeaderSize + kInfoHeaderSize];
    if (!ReadFileAt(path, 0, {std::span<unsigned char>(head)})) return false;
    const unsigned char* info = head + kFileHeaderSize;
    const int32_t width = ReadI32(info + 4), height = ReadI32(info + 8);
    const uint32_t pixelOffset = ReadU32(head + 10);
    if (head[0] != 'B' || head[1] != 'M' || ReadU32(info) != kInfoHeaderSize ||
        ReadU16(info + 14) != 32 || ReadU32(info + 16) != kBiRgb || width <= 0 || height == 0 ||
        height == std::numeric_limits<int32_t>::min() || pixelOffset < sizeof head)
        return false;
    const int rows = height < 0 ? -height : height;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(rows) > kMaxPixels) return false;
    QImage image(width, rows, QImage::Format_RGB32);
    if (image.isNull()) return false;
    std::vector<std::span<unsigned char>> pieces;
    pieces.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const int y = height < 0 ? row : rows - 1 - row;
        pieces.emplace_back(image.scanLine(y), static_cast<size_t>(width) * 4);
    }
    if (!ReadFileAt(path, pixelOffset, pieces)) return false;
    *out = std::move(image);
    return true;
}

// The most bytes a BMP with this header can use: its headers, colour table and gap before the
// pixels, and four bytes a pixel (no format, run-length coding included, takes more) plus each
// row's padding. Bytes past that are never looked at, so they are never read: a header is all a
// huge file that is no picture gets to make the program read.
uint64_t MostBytesOf(const AnsiString& path) {
    unsigned char head[kFileHeaderSize + kInfoHeaderSize];
    if (!ReadFileAt(path, 0, {std::span<unsigned char>(head)}) || head[0] != 'B' || head[1] != 'M')
        return sizeof head;  // the decoder says what is wrong with it
    const unsigned char* info = head + kFileHeaderSize;
    const uint64_t width = std::abs(static_cast<int64_t>(ReadI32(info + 4)));
    const uint64_t rows = std::abs(static_cast<int64_t>(ReadI32(info + 8)));
    const uint64_t pixels = std::min(width * rows, kMaxPixels + 1);
    const uint64_t tables = kFileHeaderSize + uint64_t{ReadU32(info)} + (uint64_t{1} << 20);
    return std::max<uint64_t>(ReadU32(head + 10), tables) + 4 * pixels +
           4 * std::min(rows, kMaxPixels);
}

}  // namespace

QImage LoadBmpFile(const AnsiString& path, BmpDepth* depthToKeep) {
    try {
        QImage image;
        if (ReadPlain32(path, &image)) {
            if (depthToKeep != nullptr) *depthToKeep = BmpDepth::Bgrx32;
            return image;
        }
        const FileBytes data = ReadWholeFile(path, MostBytesOf(path));
        return DecodeBmp(data.data(), data.size, depthToKeep);
    } catch (const EInvalidGraphic& error) {
        // The decoder's own words are a technical detail for whoever looks into the file; the
        // user is told in Chinese which file it is and what is wrong with it.
        throw EInvalidGraphic(QString::fromStdString(
            FileErrorText(FileStep::Read, AnsiToUtf8(path),
                          "不是有效的BMP图像（" + std::string(error.what()) + "）")));
    }
}
