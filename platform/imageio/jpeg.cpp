#include "platform/imageio/jpeg.h"

#include <turbojpeg.h>

#include <exception>
#include <memory>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/imageio/file_io.h"
#include "platform/sysutils.h"

namespace {

struct TjHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

struct TjBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjBufferDeleter>;

// QImage::Format_RGB32 holds each pixel as the native 32-bit word 0xffRRGGBB, so its byte order
// in memory depends on the machine; libjpeg-turbo reads it as it lies, with no conversion pass.
constexpr int kPixelFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRX : TJPF_XRGB;

// libjpeg-turbo explains a failure in English; that stays as the detail after the user's words.
QString CompressionError(const char* detail) {
    return QString::fromUtf8("无法压缩JPEG图像（%1）").arg(QString::fromUtf8(detail));
}

}  // namespace

void TJPEGImage::Assign(const QImage& bitmap) {
    // An implicitly shared copy: the caller's image detaches if it is changed afterwards, so the
    // pixels stay those of this moment without copying 8 MB per shot.
    m_bitmap = bitmap.format() == QImage::Format_RGB32
                   ? bitmap
                   : bitmap.convertToFormat(QImage::Format_RGB32);
    m_data.clear();
}

void TJPEGImage::Compress() {
    std::vector<unsigned char> compressed;
    CompressInto(compressed);
    m_data = std::move(compressed);
}

void TJPEGImage::CompressAlongside(const std::function<void()>& work) {
    std::exception_ptr workError, compressionError;
    const auto runWork = [&] {
        try {
            work();
        } catch (...) {
            workError = std::current_exception();
        }
    };
    {
        // The compression stays on the caller's thread, which is running already: the new
        // thread may wait a while for a core, and the shorter task can afford that. A process
        // that may start no more threads does the two one after the other.
        std::jthread worker;
        try {
            worker = std::jthread(runWork);
        } catch (const std::system_error&) {
            runWork();
        }
        try {
            Compress();
        } catch (...) {
            compressionError = std::current_exception();
        }
    }  // the worker is joined here
    if (workError) std::rethrow_exception(workError);
    if (compressionError) std::rethrow_exception(compressionError);
}

void TJPEGImage::SaveToFile(const AnsiString& path) const {
    if (m_data.empty()) CompressInto(m_data);
    WriteNewFile(path, {std::span<const unsigned char>(m_data)});
}

void TJPEGImage::CompressInto(std::vector<unsigned char>& out) const {
    if (m_bitmap.isNull() || m_bitmap.width() == 0 || m_bitmap.height() == 0) {
        throw Exception(QString::fromUtf8("无法把空白图像压缩为JPEG"));
    }
    TjHandle handle(tjInitCompress());
    if (!handle) throw Exception(CompressionError(tjGetErrorStr2(nullptr)));

    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    const int result =
        tjCompress2(handle.get(), m_bitmap.constBits(), m_bitmap.width(),
                    static_cast<int>(m_bitmap.bytesPerLine()), m_bitmap.height(), kPixelFormat,
                    &jpeg, &jpegSize, TJSAMP_420, CompressionQuality(), 0);
    // libjpeg-turbo may have allocated the buffer even when it then failed.
    TjBuffer buffer(jpeg);
    if (result != 0) throw Exception(CompressionError(tjGetErrorStr2(handle.get())));
    out.assign(buffer.get(), buffer.get() + jpegSize);
}
