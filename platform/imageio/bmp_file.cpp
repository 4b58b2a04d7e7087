// Loading BMP files, with a short way in for the plain 32-bit files that shots are saved as.
#include "platform/imageio/bmp_file.h"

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

}  // namespace

QImage LoadBmpFile(const AnsiString& path, BmpDepth* depthToKeep) {
    try {
        QImage image;
        if (ReadPlain32(path, &image)) {
            if (depthToKeep != nullptr) *depthToKeep = BmpDepth::Bgrx32;
            return image;
        }
        const FileBytes data = ReadWholeFile(path);
        return DecodeBmp(data.data(), data.size, depthToKeep);
    } catch (const EInvalidGraphic& error) {
        // The decoder's own words are a technical detail for whoever looks into the file; the
        // user is told in Chinese which file it is and what is wrong with it.
        throw EInvalidGraphic(QString::fromStdString(
            FileErrorText(FileStep::Read, AnsiToUtf8(path),
                          "不是有效的BMP图像（" + std::string(error.what()) + "）")));
    }
}
