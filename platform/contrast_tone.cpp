/*
 * Reads what the screen shows and makes from it a picture of the colours in which a pen stands out
 * there. TonePixmap drives the work: it gets the screen's layout from ScreenPixelLayout, fetches
 * the root window band by band, has ToneRows turn each band into tones and uploads them to a
 * pixmap. On the way a pixel goes through RgbOf to 0xRRGGBB, through ContrastTone, and through
 * PixelOf into the target's format. A screen or visual that can't be used comes back as a layout
 * that is not Readable(), which ToneRows and TonePixmap check before they touch a mask.
 */
#include "platform/contrast_tone.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A channel held in the mask's bits, scaled to 8 bits so that a full channel is 255.
uint32_t FromMask(uint32_t pixel, uint32_t mask) {
    // The mask must not be 0: the count of trailing zeros is undefined for it, and the division
    // below would be by zero. Readable() rules that out for callers.
    const int shift = __builtin_ctz(mask);
    const uint32_t maximum = mask >> shift;
    // Half the maximum is added so that the division rounds to nearest. With the mask 0xF800 the
    // maximum is 31, and a channel of 16 gives (4080 + 15) / 31 = 132.
    return (((pixel & mask) >> shift) * 255 + maximum / 2) / maximum;
}

// The inverse of FromMask, rounded to nearest as well, so that a narrow channel survives the round
// trip: 132 with a maximum of 31 gives (4092 + 127) / 255 = 16 again.
uint32_t ToMask(uint32_t channel, uint32_t mask) {
    const int shift = __builtin_ctz(mask);
    const uint32_t maximum = mask >> shift;
    return ((channel * maximum + 127) / 255) << shift;
}

int Channel(uint32_t rgb, int shift) {
    return static_cast<int>((rgb >> shift) & 0xFF);
}

// Lightness as the eye sees it (Rec. 601 weights), 0 to 255.
int Luma(uint32_t rgb) {
    // The weights add up to 1000, so white comes out as exactly 255 and grey as its own level.
    return (299 * Channel(rgb, 16) + 587 * Channel(rgb, 8) + 114 * Channel(rgb, 0)) / 1000;
}

}  // namespace

uint32_t PixelLayout::RgbOf(uint32_t pixel) const {
    return FromMask(pixel, redMask) << 16 | FromMask(pixel, greenMask) << 8 |
           FromMask(pixel, blueMask);
}

// A channel narrower than 8 bits loses its fine steps here. alphaBits is 0 in a layout from
// ScreenPixelLayout, so only ARGB pixels gain anything from it.
uint32_t PixelLayout::PixelOf(uint32_t rgb) const {
    return ToMask(Channel(rgb, 16), redMask) | ToMask(Channel(rgb, 8), greenMask) |
           ToMask(Channel(rgb, 0), blueMask) | alphaBits;
}

PixelLayout ScreenPixelLayout(xcb_connection_t* c, const xcb_screen_t* screen) {
    PixelLayout layout;
    layout.depth = screen->root_depth;
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem;
         xcb_depth_next(&depth)) {
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id != screen->root_visual) continue;
            // Returning here leaves the masks at 0, which is what makes the layout not Readable().
            if (visual.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
                visual.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
                return layout;
            layout.visual = visual.data->visual_id;
            layout.redMask = visual.data->red_mask;
            layout.greenMask = visual.data->green_mask;
            layout.blueMask = visual.data->blue_mask;
        }
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Pixels are copied as whole little-endian integers, so another byte order would swap the
    // channels. The order holds for the whole server, so this check covers the pixmap written as
    // well as the screen read.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return PixelLayout{};
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format)) {
        // Depth and storage size differ: a depth of 24 is commonly kept in 32 bits, and only the
        // pixmap formats tell.
        if (format.data->depth == screen->root_depth)
            layout.bitsPerPixel = format.data->bits_per_pixel;
    }
    return layout;
}

uint32_t ContrastTone(uint32_t pen, uint32_t under) {
    // The pen shows where it differs plainly in lightness (a quarter of the range) or in colour
    // (half the range summed over the three channels), as red does on black or on green.
    int distance = 0;
    for (int shift : {16, 8, 0}) distance += std::abs(Channel(pen, shift) - Channel(under, shift));
    const int beneath = Luma(under);
    // Blue over red differs by only 47 in lightness (29 against 76) but by 510 in colour, so the
    // pen stays. White over the grey 0xC8C8C8 differs by 55 and 165, so it turns black. The
    // fallback is always at least 128 away in lightness, since it switches at the middle of the
    // range.
    if (std::abs(Luma(pen) - beneath) >= 64 || distance >= 384) return pen;
    // Otherwise the pixel's opposite in lightness.
    return beneath >= 128 ? 0x000000 : 0xFFFFFF;
}

PixelLayout ArgbPixelLayout(const xcb_screen_t* screen) {
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem;
         xcb_depth_next(&depth)) {
        if (depth.data->depth != 32) continue;
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            const xcb_visualtype_t& v = *visual.data;
            // Exactly these masks leave the top byte free, which is where alphaBits goes.
            if (v._class == XCB_VISUAL_CLASS_TRUE_COLOR && v.red_mask == 0xFF0000 &&
                v.green_mask == 0xFF00 && v.blue_mask == 0xFF) {
                PixelLayout layout;
                layout.redMask = v.red_mask;
                layout.greenMask = v.green_mask;
                layout.blueMask = v.blue_mask;
                layout.alphaBits = 0xFF000000;
                layout.bitsPerPixel = 32;
                layout.depth = 32;
                layout.visual = v.visual_id;
                return layout;
            }
        }
    }
    return PixelLayout{};
}

namespace {

// Any size but 32 is taken as 16 bits, so callers must have checked Readable() first. memcpy keeps
// the read valid whatever the alignment of the row.
uint32_t ReadPixel(const uint8_t* row, int x, int bitsPerPixel) {
    if (bitsPerPixel == 32) {
        uint32_t value;
        std::memcpy(&value, row + x * 4, 4);
        return value;
    }
    uint16_t value;
    std::memcpy(&value, row + x * 2, 2);
    return value;
}

void WritePixel(uint8_t* row, int x, int bitsPerPixel, uint32_t pixel) {
    if (bitsPerPixel == 32) {
        std::memcpy(row + x * 4, &pixel, 4);
    } else {
        const auto value = static_cast<uint16_t>(pixel);
        std::memcpy(row + x * 2, &value, 2);
    }
}

}  // namespace

void ToneRows(const PixelLayout& from, const PixelLayout& to, uint32_t pen, const uint8_t* rows,
              uint8_t* out, int width, int height) {
    if (!from.Readable() || !to.Readable()) return;
    // The two strides are reckoned apart because the formats may differ: a row of 3 pixels takes 8
    // bytes at 16 bits, padding included, and 12 at 32 bits.
    const uint32_t fromStride = from.Stride(width), toStride = to.Stride(width);
    // The last pixel and its tone are kept, as screens hold long runs of one colour.
    uint32_t lastPixel = 0, lastTone = to.PixelOf(ContrastTone(pen, from.RgbOf(0)));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rows + static_cast<size_t>(y) * fromStride;
        uint8_t* outRow = out + static_cast<size_t>(y) * toStride;
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = ReadPixel(row, x, from.bitsPerPixel);
            // The kept pair starts out as pixel value 0 with its real tone, so a picture that
            // begins with 0 is right without a first-pixel case. It also carries over from one row
            // to the next.
            if (pixel != lastPixel) {
                lastPixel = pixel;
                lastTone = to.PixelOf(ContrastTone(pen, from.RgbOf(pixel)));
            }
            WritePixel(outRow, x, to.bitsPerPixel, lastTone);
        }
    }
}

xcb_pixmap_t TonePixmap(xcb_connection_t* c, const xcb_screen_t* screen, const PixelLayout& to,
                        uint32_t pen, int width, int height) {
    const PixelLayout from = ScreenPixelLayout(c, screen);
    if (!from.Readable() || !to.Readable() || width <= 0 || height <= 0) return XCB_PIXMAP_NONE;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_pixmap(c, static_cast<uint8_t>(to.depth), pixmap, screen->root, width, height);
    // A graphics context works only with drawables of the depth it was made for, so it is made on
    // the pixmap and not on the root window.
    xcb_create_gc(c, gc, pixmap, 0, nullptr);

    // Bands of at most 4 MiB either way, and small enough for one PutImage request.
    const uint32_t fromStride = from.Stride(width), toStride = to.Stride(width);
    // The server gives its limit in units of 4 bytes; 64 bytes are left for the request's header.
    // A limit of 65535 units leaves 262076 bytes, which is 34 rows of 1920 pixels at 32 bits.
    const uint64_t requestBytes = uint64_t{xcb_get_maximum_request_length(c)} * 4 - 64;
    const uint64_t bandBytes = std::min<uint64_t>(requestBytes, 4u << 20);
    // The wider stride decides, so that both the image read and the image written stay within the
    // band. At least one row is taken, or the loop would never advance.
    const int bandRows =
        static_cast<int>(std::max<uint64_t>(1, bandBytes / std::max(fromStride, toStride)));
    std::vector<uint8_t> out(static_cast<size_t>(toStride) * bandRows);
    bool complete = true;
    for (int top = 0; top < height && complete; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        xcb_generic_error_t* error = nullptr;
        // IncludeInferiors is GetImage's way: the windows' pictures as the screen shows them.
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0,
                                              static_cast<int16_t>(top), width, rows, ~0u),
                                &error);
        std::free(error);
        // A short reply is refused as well, because ToneRows would read past its end.
        if (!reply ||
            static_cast<uint64_t>(xcb_get_image_data_length(reply)) < uint64_t{fromStride} * rows) {
            complete = false;
        } else {
            ToneRows(from, to, pen, xcb_get_image_data(reply), out.data(), width, rows);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, rows, 0,
                          static_cast<int16_t>(top), 0, static_cast<uint8_t>(to.depth),
                          toStride * rows, out.data());
        }
        // The image data lies inside the reply, so it is released only after ToneRows has read it.
        std::free(reply);
    }
    xcb_free_gc(c, gc);
    // The loop stops at the first band that fails, and a partly filled pixmap is freed here rather
    // than handed out.
    if (complete) return pixmap;
    xcb_free_pixmap(c, pixmap);
    return XCB_PIXMAP_NONE;
}
