// RLE4 and RLE8 pixel data: pairs of a count and a value, where a count of 0 introduces an
// escape (end of line, end of bitmap, a move, or a run of literal pixels).
#include <algorithm>
#include <utility>

#include "platform/imageio/bmp_format.h"

namespace bmp {

namespace {

enum Escape : unsigned char { kEndOfLine = 0, kEndOfBitmap = 1, kDelta = 2 };

// The decoder's place in the image: rows count from the bottom, as the stream goes.
class RleCursor {
  public:
    RleCursor(const Layout& layout, const unsigned char* data, size_t size, uint64_t fileOffset,
              QImage* image)
        : m_layout(layout),
          m_data(data),
          m_size(size),
          m_fileOffset(fileOffset),
          m_image(image),
          m_width(static_cast<unsigned>(layout.width)),
          m_height(static_cast<unsigned>(layout.height)),
          m_rowPixels(static_cast<unsigned>(layout.stride * 8 / layout.bitCount)) {}

    void Run() {
        for (;;) {
            m_commandStart = m_pos;
            if (m_size - m_pos < 2) {
                // Some writers end the last row without an end-of-bitmap marker; the picture is
                // whole all the same. Anywhere else the stream was cut short.
                if (m_pos == m_size && m_y == m_height) return;
                Fail("ends before its end-of-bitmap marker");
            }
            const unsigned count = m_data[m_pos], value = m_data[m_pos + 1];
            m_pos += 2;
            if (count > 0) {
                Repeat(count, value);
                continue;
            }
            switch (value) {
                case kEndOfLine:
                    if (m_y == m_height) Fail("has an end of line past the last row");
                    m_x = 0;
                    ++m_y;
                    break;
                case kEndOfBitmap:
                    return;
                case kDelta:
                    Move();
                    break;
                default:
                    Literal(value);
                    break;
            }
        }
    }

  private:
    [[noreturn]] void Fail(const char* what) const {
        Invalid(QString("BMP RLE data %1 (command at byte %2)")
                    .arg(what)
                    .arg(m_fileOffset + m_commandStart));
    }

    // Where `count` pixels go from the cursor on, once they are known to fit in the row, and
    // how many of them are inside the image. A row ends at its padding to four bytes rather than
    // at its last pixel: ImageMagick, for one, encodes the padding with the pixels, and the
    // system's own decoder writes into a bitmap whose rows are that wide.
    std::pair<QRgb*, unsigned> Place(unsigned count) {
        if (m_y == m_height) Fail("has pixels past the last row");
        if (count > m_rowPixels - m_x) Fail("has a run past the right edge of the image");
        auto* row =
            reinterpret_cast<QRgb*>(m_image->scanLine(static_cast<int>(m_height - 1 - m_y)));
        const unsigned visible = std::min(count, m_width - std::min(m_x, m_width));
        QRgb* out = row + std::min(m_x, m_width);  // nothing is written there past the width
        m_x += count;
        return {out, visible};
    }

    void Repeat(unsigned count, unsigned value) {
        const auto [out, visible] = Place(count);
        if (m_layout.compression == kBiRle8) {
            std::fill_n(out, visible, m_layout.palette[value]);
            return;
        }
        // RLE4 repeats the pair of pixels the byte holds, high nibble first.
        const QRgb pair[2] = {m_layout.palette[value >> 4], m_layout.palette[value & 0x0F]};
        for (unsigned i = 0; i < visible; ++i) out[i] = pair[i & 1];
    }

    void Move() {
        if (m_size - m_pos < 2) Fail("ends inside a move");
        const unsigned dx = m_data[m_pos], dy = m_data[m_pos + 1];
        m_pos += 2;
        // A move may end just past a row's last pixel, where only an end of line can follow, but
        // not past the image.
        if (dx > m_rowPixels - m_x || dy >= m_height - m_y) {
            Fail("moves past the edge of the image");
        }
        m_x += dx;
        m_y += dy;
    }

    void Literal(unsigned count) {
        const size_t bytes = m_layout.compression == kBiRle8 ? count : (count + 1) / 2;
        const size_t padded = bytes + (bytes & 1);  // each run keeps the stream in 16-bit words
        if (m_size - m_pos < padded) Fail("ends inside a run of literal pixels");
        const unsigned char* in = m_data + m_pos;
        m_pos += padded;
        const auto [out, visible] = Place(count);
        if (m_layout.compression == kBiRle8) {
            for (unsigned i = 0; i < visible; ++i) out[i] = m_layout.palette[in[i]];
            return;
        }
        for (unsigned i = 0; i < visible; ++i) {
            const unsigned byte = in[i / 2];
            out[i] = m_layout.palette[i % 2 == 0 ? byte >> 4 : byte & 0x0F];
        }
    }

    const Layout& m_layout;
    const unsigned char* m_data;
    size_t m_size;
    uint64_t m_fileOffset;
    QImage* m_image;
    const unsigned m_width;
    const unsigned m_height;
    const unsigned m_rowPixels;  // the row's pixels with its padding
    size_t m_pos = 0;
    size_t m_commandStart = 0;
    unsigned m_x = 0;
    unsigned m_y = 0;
};

}  // namespace

void DecodeRle(const Layout& layout, const unsigned char* data, size_t size, uint64_t fileOffset,
               QImage* image) {
    RleCursor(layout, data, size, fileOffset, image).Run();
}

}  // namespace bmp
