#include "platform/x11/contrast_tone.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/x11/screen_pixels.h"

namespace {

int Channel(uint32_t rgb, int shift) {
    return static_cast<int>((rgb >> shift) & 0xFF);
}

// Lightness as the eye sees it (Rec. 601 weights), 0 to 255.
int Luma(uint32_t rgb) {
    return (299 * Channel(rgb, 16) + 587 * Channel(rgb, 8) + 114 * Channel(rgb, 0)) / 1000;
}

}  // namespace

uint32_t ContrastTone(uint32_t pen, uint32_t under) {
    // The pen shows where it differs plainly in lightness (a quarter of the range) or in colour
    // (half the range summed over the three channels), as red does on black or on green.
    int distance = 0;
    for (int shift : {16, 8, 0}) distance += std::abs(Channel(pen, shift) - Channel(under, shift));
    const int beneath = Luma(under);
    if (std::abs(Luma(pen) - beneath) >= 64 || distance >= 384) return pen;
    // Otherwise the pixel's opposite in lightness.
    return beneath >= 128 ? 0x000000 : 0xFFFFFF;
}

uint32_t RgbOfPixel(const PixelLayout& layout, uint32_t pixel) {
    // One pixel as the server would send it: the low bytes of the value, host order, as the
    // layout reads only screens of the host's byte order.
    unsigned char source[4];
    std::memcpy(source, &pixel, 4);
    uint32_t bitmap = 0;
    layout.ConvertRow(source, reinterpret_cast<unsigned char*>(&bitmap), 1);
    return bitmap & 0xFFFFFF;
}

void ToneRows(const PixelLayout& screen, uint32_t pen, const uint8_t* rows, uint32_t* out,
              int width, int height) {
    const size_t rowBytes = screen.RowBytes(width);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = out + static_cast<size_t>(y) * width;
        screen.ConvertRow(rows + y * rowBytes, reinterpret_cast<unsigned char*>(row), width);
        // The last colour and its tone are kept, as screens hold long runs of one colour.
        uint32_t lastColour = ~0u, lastTone = 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t colour = row[x] & 0xFFFFFF;
            if (colour != lastColour) {
                lastColour = colour;
                lastTone = 0xFF000000u | ContrastTone(pen, colour);
            }
            row[x] = lastTone;
        }
    }
}

xcb_visualid_t ArgbVisual(const xcb_screen_t* screen) {
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem;
         xcb_depth_next(&depth)) {
        if (depth.data->depth != 32) continue;
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            const xcb_visualtype_t& v = *visual.data;
            if (v._class == XCB_VISUAL_CLASS_TRUE_COLOR && v.red_mask == 0xFF0000 &&
                v.green_mask == 0xFF00 && v.blue_mask == 0xFF)
                return v.visual_id;
        }
    }
    return 0;
}

xcb_pixmap_t TonePixmap(xcb_connection_t* c, const xcb_screen_t* screen, const PixelLayout& layout,
                        uint32_t pen, int width, int height) {
    if (!ArgbVisual(screen) || !layout.Supported() || width <= 0 || height <= 0)
        return XCB_PIXMAP_NONE;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_pixmap(c, 32, pixmap, screen->root, width, height);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);

    // Bands of at most 4 MiB either way, and small enough for one PutImage request.
    const size_t fromBytes = layout.RowBytes(width), toBytes = size_t{4} * width;
    const uint64_t requestBytes = uint64_t{xcb_get_maximum_request_length(c)} * 4 - 64;
    const uint64_t bandBytes = std::min<uint64_t>(requestBytes, 4u << 20);
    const int bandRows =
        static_cast<int>(std::max<uint64_t>(1, bandBytes / std::max(fromBytes, toBytes)));
    std::vector<uint32_t> out(static_cast<size_t>(width) * bandRows);
    bool complete = true;
    for (int top = 0; top < height && complete; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        xcb_generic_error_t* error = nullptr;
        // GetImage of the root includes its children: the windows' pictures as the screen
        // shows them.
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0,
                                              static_cast<int16_t>(top), width, rows, ~0u),
                                &error);
        std::free(error);
        if (!reply || static_cast<size_t>(xcb_get_image_data_length(reply)) < fromBytes * rows) {
            complete = false;
        } else {
            ToneRows(layout, pen, xcb_get_image_data(reply), out.data(), width, rows);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, rows, 0,
                          static_cast<int16_t>(top), 0, 32, static_cast<uint32_t>(toBytes * rows),
                          reinterpret_cast<const uint8_t*>(out.data()));
        }
        std::free(reply);
    }
    xcb_free_gc(c, gc);
    if (complete) return pixmap;
    xcb_free_pixmap(c, pixmap);
    return XCB_PIXMAP_NONE;
}
