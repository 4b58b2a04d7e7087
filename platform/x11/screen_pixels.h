// The layouts in which an X server hands out the screen's pixels, and their conversion into the
// bitmaps' pixels (QImage::Format_RGB32: B, G, R, X in memory). Needs no display: the screen grab
// describes the server's root visual in a ScreenFormat, and tests describe made-up ones.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// The root window's pixels as the server describes them: the class and masks of its visual, the
// bits per pixel and row padding of its depth's pixmap format, and the image byte order.
struct ScreenFormat {
    uint8_t visualClass = 0;  // XCB_VISUAL_CLASS_*
    uint8_t depth = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t scanlinePad = 32;  // in bits
    bool msbFirst = false;     // the image byte order
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

class PixelLayout {
  public:
    enum class Kind {
        // 32 bits a pixel as the bitmaps have them (red 0xFF0000, green 0xFF00, blue 0xFF in the
        // host's byte order): the rows are used as they are, with no conversion at all.
        kBgrx32,
        // 32 bits a pixel with other masks, such as depth 30's ten bits a channel: converted in
        // place, as a 32-bit row is as long as the bitmap's.
        kOther32,
        // 16 bits a pixel (5-6-5, 5-5-5, ...): converted from a row of their own.
        kPacked16,
        // Anything else: colour maps (PseudoColor, ...), 24 or 8 bits a pixel, another byte order
        // than the host's. Problem() says which in Chinese.
        kUnsupported,
    };

    explicit PixelLayout(const ScreenFormat& format);

    Kind GetKind() const { return kind_; }
    bool Supported() const { return kind_ != Kind::kUnsupported; }
    // Why the screen cannot be read, for the user: empty when it can.
    const QString& Problem() const { return problem_; }
    int BitsPerPixel() const { return bitsPerPixel_; }
    // The bytes of one row of width pixels as the server sends it, padding included.
    size_t RowBytes(int width) const;

    // n pixels of the server's layout at source into the bitmap's at dest. dest may be source for
    // 32 bits a pixel. Each channel is scaled to the full range 0..255 with rounding, so the
    // largest value of a channel is 255 at any width: v × 255 / max, rounded to the nearest.
    // Allocates nothing; not for kUnsupported.
    void ConvertRow(const unsigned char* source, unsigned char* dest, int n) const;

  private:
    struct Channel {
        int shift = 0;
        uint32_t mask = 0;            // the channel's bits, shifted down
        std::vector<uint32_t> table;  // value -> its 8 bits at the bitmap's place
    };
    // Sets the kind and channels; for a layout it cannot read, returns what to add to the message.
    QString Classify(const ScreenFormat& format);
    bool SetChannel(Channel& channel, uint32_t mask, int bitmapShift);

    Kind kind_ = Kind::kUnsupported;
    QString problem_;
    int bitsPerPixel_ = 0;
    int scanlinePad_ = 32;
    Channel red_, green_, blue_;
};

// The value of a channel of `bits` bits on the 0..255 scale, rounded to the nearest: what
// ConvertRow makes of it.
inline uint32_t ScaleChannelTo8(uint32_t value, int bits) {
    const uint32_t max = (uint32_t{1} << bits) - 1;
    return (value * 255 + max / 2) / max;
}
