// The header of a new AVI file: everything before the first frame.
#pragma once

#include <cstdint>
#include <vector>

#include "recording/avi_format.h"
#include "recording/avifile.h"

namespace avi {

// The header of a file with no frames yet, layout::kHeaderBytes long, for the stream described
// by `info` with frames in `format` (`formatSize` bytes, described by `dib`). The counts, sizes
// and indexes in it are those of an empty file; the writer patches them as frames arrive, and for
// Motion-JPEG the buffer size and data rate too (see BufferFields).
std::vector<uint8_t> BuildHeader(const AVISTREAMINFOA& info, const uint8_t* format,
                                 uint32_t formatSize, const DibFormat& dib);

// The suggested buffer size (avih and strh) and avih's maximum data rate for frames of at most
// `largestFrame` bytes. For uncompressed frames that is every frame's size; a Motion-JPEG stream
// raises them as larger frames arrive, from the caller's suggestion on.
struct BufferFields {
    uint32_t suggestedBufferSize;
    uint32_t maxBytesPerSec;
};
BufferFields BufferFieldsFor(const AVISTREAMINFOA& info, uint32_t largestFrame);

}  // namespace avi
