#include "recording/mjpeg_encoder.h"

#include <turbojpeg.h>

#include <limits>

namespace {

bool Fail(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
}

std::string LibraryWords(void* handle) {
    return std::string("（") + tjGetErrorStr2(handle) + "）";
}

}  // namespace

MjpegEncoder::~MjpegEncoder() {
    Release();
}

void MjpegEncoder::Release() {
    if (m_buffer != nullptr) tjFree(m_buffer);
    if (m_handle != nullptr) tjDestroy(m_handle);
    m_buffer = nullptr;
    m_handle = nullptr;
    m_capacity = 0;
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
    // Rows go to the library as an int pitch.
    if (width > std::numeric_limits<int>::max() / 4) {
        return Fail(error, "画面宽度 " + std::to_string(width) + " 太大，无法进行JPEG压缩");
    }
    // The largest a picture of this size can come out; tjAlloc takes an int.
    const unsigned long capacity = tjBufSize(width, height, TJSAMP_420);
    if (capacity == static_cast<unsigned long>(-1) ||
        capacity > static_cast<unsigned long>(std::numeric_limits<int>::max())) {
        return Fail(error, std::to_string(width) + " × " + std::to_string(height) +
                               " 的画面太大，无法进行JPEG压缩");
    }
    m_handle = tjInitCompress();
    if (m_handle == nullptr) {
        return Fail(error, "无法启动JPEG压缩" + LibraryWords(nullptr));
    }
    m_buffer = tjAlloc(static_cast<int>(capacity));
    if (m_buffer == nullptr) {
        Release();
        return Fail(error, "内存不足，无法为 " + std::to_string(width) + " × " +
                               std::to_string(height) + " 的画面准备JPEG压缩");
    }
    m_capacity = capacity;
    m_width = width;
    m_height = height;
    m_quality = quality;
    return true;
}

bool MjpegEncoder::Encode(const uint8_t* topRow, ptrdiff_t stride, std::string* error) {
    m_size = 0;
    if (m_handle == nullptr) return Fail(error, "JPEG压缩尚未准备好");
    if (topRow == nullptr) return Fail(error, "没有给出要压缩的画面");
    const ptrdiff_t rowBytes = ptrdiff_t{4} * m_width;
    const ptrdiff_t pitch = stride < 0 ? -stride : stride;
    if (pitch < rowBytes || pitch > std::numeric_limits<int>::max()) {
        return Fail(error, "画面的行距 " + std::to_string(stride) + " 字节与宽度 " +
                               std::to_string(m_width) + " 像素不符");
    }
    // The library reads a bottom-up picture from its lowest row in memory, which is the bottom
    // row when the rows go upwards.
    const uint8_t* first = stride < 0 ? topRow + stride * (m_height - 1) : topRow;
    const int flags = TJFLAG_NOREALLOC | (stride < 0 ? TJFLAG_BOTTOMUP : 0);
    unsigned char* out = m_buffer;
    unsigned long size = m_capacity;
    if (tjCompress2(m_handle, first, m_width, static_cast<int>(pitch), m_height, TJPF_BGRX, &out,
                    &size, TJSAMP_420, m_quality, flags) != 0) {
        return Fail(error, "JPEG压缩失败" + LibraryWords(m_handle));
    }
    m_size = size;
    return true;
}
