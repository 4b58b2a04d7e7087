#include "recording/mjpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <limits>
#include <new>

// After <cstdio>: jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

// libjpeg reports an error by calling error_exit, which must not return. It leaves through
// longjmp, back to a setjmp in the two functions below that call the library. They are plain C in
// all but name: nothing in them or in the library frames a longjmp skips has a destructor, and no
// local changes between setjmp and the jump, so no local needs to be volatile.
struct MjpegEncoder::Codec {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;

    std::unique_ptr<uint8_t[]> buffer;
    size_t capacity = 0;
    // Where a picture goes that outgrows the buffer, which no picture should: the overflow is
    // counted and the picture refused, without a jump out of the library.
    uint8_t spill[4096] = {};
    bool overflowed = false;
    size_t size = 0;

    std::unique_ptr<JSAMPROW[]> rows;
    int width = 0;
    int height = 0;

    ~Codec() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

namespace {

using Codec = MjpegEncoder::Codec;

bool Fail(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
}

Codec* Of(j_common_ptr cinfo) {
    return static_cast<Codec*>(cinfo->client_data);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    Codec* codec = Of(cinfo);
    (*cinfo->err->format_message)(cinfo, codec->message);
    std::longjmp(codec->jump, 1);
}

// Warnings go nowhere: a compressor's are about its own tables, never about the picture.
void OutputMessage(j_common_ptr) {}

void InitDestination(j_compress_ptr cinfo) {
    Codec* codec = Of(reinterpret_cast<j_common_ptr>(cinfo));
    codec->overflowed = false;
    codec->size = 0;
    cinfo->dest->next_output_byte = codec->buffer.get();
    cinfo->dest->free_in_buffer = codec->capacity;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    Codec* codec = Of(reinterpret_cast<j_common_ptr>(cinfo));
    codec->overflowed = true;
    cinfo->dest->next_output_byte = codec->spill;
    cinfo->dest->free_in_buffer = sizeof codec->spill;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    Codec* codec = Of(reinterpret_cast<j_common_ptr>(cinfo));
    if (!codec->overflowed) codec->size = codec->capacity - cinfo->dest->free_in_buffer;
}

// The settings every picture shares, made once: baseline, 4:2:0 YCbCr from B, G, R, X pixels,
// Huffman tables made for each picture.
bool SetUp(Codec* codec, int quality) {
    jpeg_compress_struct* cinfo = &codec->cinfo;
    cinfo->err = jpeg_std_error(&codec->errors);
    codec->errors.error_exit = ErrorExit;
    codec->errors.output_message = OutputMessage;
    // Kept by jpeg_create_compress, and needed by ErrorExit should that fail.
    cinfo->client_data = codec;
    // Destroying is safe from here on, even after a create that failed half way.
    codec->created = true;
    if (setjmp(codec->jump) != 0) return false;
    jpeg_create_compress(cinfo);
    codec->destination.init_destination = InitDestination;
    codec->destination.empty_output_buffer = EmptyOutputBuffer;
    codec->destination.term_destination = TermDestination;
    cinfo->dest = &codec->destination;
    cinfo->image_width = static_cast<JDIMENSION>(codec->width);
    cinfo->image_height = static_cast<JDIMENSION>(codec->height);
    cinfo->input_components = 4;
    cinfo->in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(cinfo);
    jpeg_set_colorspace(cinfo, JCS_YCbCr);
    cinfo->comp_info[0].h_samp_factor = cinfo->comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
    }
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->optimize_coding = TRUE;
    return true;
}

// One picture from the rows in codec->rows. After a failure the compressor is ready for the next.
bool Compress(Codec* codec) {
    jpeg_compress_struct* cinfo = &codec->cinfo;
    if (setjmp(codec->jump) != 0) {
        jpeg_abort_compress(cinfo);
        return false;
    }
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        jpeg_write_scanlines(cinfo, &codec->rows[cinfo->next_scanline],
                             cinfo->image_height - cinfo->next_scanline);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

std::string LibraryWords(const Codec& codec) {
    return std::string("（") + codec.message + "）";
}

}  // namespace

MjpegEncoder::MjpegEncoder() = default;

MjpegEncoder::~MjpegEncoder() {
    Release();
}

void MjpegEncoder::Release() {
    m_codec.reset();
    m_buffer = nullptr;
    m_size = 0;
}

bool MjpegEncoder::Start(int width, int height, int quality, std::string* error) {
    Release();
    if (width <= 0 || height <= 0) {
        return Fail(error, "无法为 " + std::to_string(width) + " × " + std::to_string(height) +
                               " 的画面准备JPEG压缩：尺寸无效");
    }
    if (quality < 1 || quality > 100) {
        return Fail(error, "JPEG质量 " + std::to_string(quality) + " 无效，应在1到100之间");
    }
    const std::string sizeWords = std::to_string(width) + " × " + std::to_string(height);
    // A JPEG picture is at most 65535 pixels either way. The largest a picture can come out is
    // TurboJPEG's bound for 4:2:0: three bytes a pixel of the picture padded to whole 16 × 16
    // blocks, and 2 KB for the headers; the AVI writer takes a frame of up to 2 GB.
    constexpr size_t kLargest = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    const size_t paddedPixels = size_t((width + 15) / 16 * 16) * size_t((height + 15) / 16 * 16);
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
        paddedPixels > (kLargest - 2048) / 3) {
        return Fail(error, sizeWords + " 的画面太大，无法进行JPEG压缩");
    }
    auto codec = std::unique_ptr<Codec>(new (std::nothrow) Codec);
    if (codec != nullptr) {
        codec->capacity = paddedPixels * 3 + 2048;
        codec->buffer.reset(new (std::nothrow) uint8_t[codec->capacity]);
        codec->rows.reset(new (std::nothrow) JSAMPROW[static_cast<size_t>(height)]);
    }
    if (codec == nullptr || codec->buffer == nullptr || codec->rows == nullptr) {
        return Fail(error, "内存不足，无法为 " + sizeWords + " 的画面准备JPEG压缩");
    }
    codec->width = width;
    codec->height = height;
    if (!SetUp(codec.get(), quality)) {
        return Fail(error, "无法启动JPEG压缩" + LibraryWords(*codec));
    }
    m_buffer = codec->buffer.get();
    m_codec = std::move(codec);
    return true;
}

bool MjpegEncoder::Encode(const uint8_t* topRow, ptrdiff_t stride, std::string* error) {
    m_size = 0;
    if (m_codec == nullptr) return Fail(error, "JPEG压缩尚未准备好");
    if (topRow == nullptr) return Fail(error, "没有给出要压缩的画面");
    Codec& codec = *m_codec;
    const ptrdiff_t rowBytes = ptrdiff_t{4} * codec.width;
    const ptrdiff_t pitch = stride < 0 ? -stride : stride;
    if (pitch < rowBytes) {
        return Fail(error, "画面的行距 " + std::to_string(stride) + " 字节与宽度 " +
                               std::to_string(codec.width) + " 像素不符");
    }
    // Row by row from the top, whichever way the rows go in memory.
    for (int y = 0; y < codec.height; ++y) {
        codec.rows[static_cast<size_t>(y)] = const_cast<JSAMPROW>(topRow + stride * y);
    }
    if (!Compress(&codec)) return Fail(error, "JPEG压缩失败" + LibraryWords(codec));
    if (codec.overflowed) {
        return Fail(error, "JPEG压缩失败：压缩后的画面超出了为它准备的 " +
                               std::to_string(codec.capacity) + " 字节");
    }
    m_size = codec.size;
    return true;
}
