// Feeds arbitrary bytes to the BMP decoder: it must either decode them or refuse them with
// EInvalidGraphic, never read outside the input, overflow or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "platform/imageio/bmp_file.h"
#include "platform/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const QImage image = DecodeBmp(data, size);
        // Touch the last pixel so that a wrongly sized image shows up as a bad read.
        if (!image.isNull()) (void)image.pixel(image.width() - 1, image.height() - 1);
    } catch (const EInvalidGraphic&) {
    }
    return 0;
}
