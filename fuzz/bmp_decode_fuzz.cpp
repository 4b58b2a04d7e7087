// Feeds arbitrary bytes to the BMP decoder: it must either decode them or refuse them with
// EInvalidGraphic, never read outside the input, write outside the image, overflow or allocate
// without bound. The seeds cover every header kind, bit count and compression it accepts,
// RLE4 and RLE8 streams among them.
#include <cstddef>
#include <cstdint>

#include "platform/imageio/bmp_file.h"
#include "platform/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        BmpDepth depth{};
        const QImage image = DecodeBmp(data, size, &depth);
        // Touch the last pixel so that a wrongly sized image shows up as a bad read.
        if (!image.isNull()) (void)image.pixel(image.width() - 1, image.height() - 1);
        if (depth < BmpDepth::Rgb555 || depth > BmpDepth::Bgrx32) __builtin_trap();
    } catch (const EInvalidGraphic&) {
    }
    return 0;
}
