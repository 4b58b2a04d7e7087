// The AVIFile-shaped calls: handles, reference counts, argument checks and the thread's last
// error, over avi::AviWriter, which does the writing.
#include "recording/avifile.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/codepage.h"
#include "recording/avi_writer.h"

// Opening a file wraps a writer in a heap object and registers its address; creating a stream
// links the two objects both ways, and format and frame calls reach the writer through the
// stream's pointer back to its file. Handle arguments are looked up in a shared, locked set before
// they are followed, and a failure leaves its words in a thread-local string beside the returned
// code. File and stream are counted separately, so they can be released in either order: whichever
// release drops the last hold finishes the file.
class AviStream;

class AviFile {
  public:
    std::unique_ptr<avi::AviWriter> writer;
    uint32_t references = 1;      // the caller's
    AviStream* stream = nullptr;  // a live stream keeps the file open too
    // Stays true after the stream is released and `stream` is null again, so a second stream is
    // still refused.
    bool hadStream = false;
};

class AviStream {
  public:
    // Not owned. It stays valid for the stream's whole life, because FinishIfUnused keeps the file
    // while its `stream` is set.
    AviFile* file = nullptr;
    uint32_t references = 1;
};

namespace {

std::atomic<int> g_initCount{0};
std::atomic<uint64_t> g_segmentLimit{avi::kDefaultSegmentLimit};
thread_local std::string t_lastError;
thread_local bool t_lastRemoved = false;

// Live handles, so that a null, released or made-up handle is refused with AVIERR_BADHANDLE
// instead of being followed.
std::mutex g_handlesLock;
std::unordered_set<const void*> g_handles;

// The lock covers the lookup only and does not hold the object afterwards; that relies on the
// calls for one file staying on one thread.
bool IsLive(const void* handle) {
    std::lock_guard lock(g_handlesLock);
    return handle != nullptr && g_handles.count(handle) != 0;
}

void AddHandle(const void* handle) {
    std::lock_guard lock(g_handlesLock);
    g_handles.insert(handle);
}

void RemoveHandle(const void* handle) {
    std::lock_guard lock(g_handlesLock);
    g_handles.erase(handle);
}

HRESULT Report(const avi::Status& status) {
    if (!status.Ok()) t_lastError = status.message;
    return status.code;
}

HRESULT Fail(HRESULT code, const char* message) {
    t_lastError = message;
    return code;
}

HRESULT OutOfMemory() {
    return Fail(AVIERR_NOMEM, "录像时内存不足");
}

// Finishes and frees the file once neither the caller nor a stream holds it. Returns the
// references left, the stream's included.
uint32_t FinishIfUnused(AviFile* file) {
    // After the caller's only release with a stream still live this is 0 + 1 = 1, so the file
    // stays open until the stream goes.
    const uint32_t left = file->references + (file->stream != nullptr ? 1 : 0);
    if (left > 0) return left;
    // Erased before the memory is freed: another thread could be given the same address for a new
    // handle, and a later erase would drop that one.
    RemoveHandle(file);
    const std::unique_ptr<AviFile> owned(file);
    try {
        Report(owned->writer->Finish());
    } catch (const std::bad_alloc&) {
        // The return value is a reference count, so a failure to finish shows only in the thread's
        // last error.
        OutOfMemory();
    }
    // Read while `owned` still holds the writer, which is freed on return.
    t_lastRemoved = owned->writer->Removed();
    return 0;
}

}  // namespace

void AVIFileInit() {
    g_initCount.fetch_add(1);
}

void AVIFileExit() {
    int count = g_initCount.load();
    // A failed exchange reloads `count`, so the test against 0 is repeated with the current value
    // and surplus exits cannot take the counter below zero.
    while (count > 0 && !g_initCount.compare_exchange_weak(count, count - 1)) {
    }
}

HRESULT AVIFileOpenA(PAVIFILE* file, const char* narrowPath, uint32_t mode, const void* handler) {
    if (file == nullptr) return Fail(AVIERR_BADPARAM, "没有给出存放文件句柄的位置");
    *file = nullptr;
    if (narrowPath == nullptr) return Fail(AVIERR_BADPARAM, "没有给出文件名");
    if (mode != (OF_WRITE | OF_CREATE)) {
        return Fail(AVIERR_BADPARAM, "AVI文件只能以新建写入的方式打开");
    }
    if (handler != nullptr) {
        return Fail(AVIERR_UNSUPPORTED, "只能使用内置的AVI文件处理程序");
    }
    try {
        auto opened = std::make_unique<AviFile>();
        avi::Status status = avi::AviWriter::Open(AnsiToUtf8(narrowPath), &opened->writer);
        if (!status.Ok()) return Report(status);
        // Registering can throw, so it comes while the unique_ptr still owns the file; the release
        // after it cannot fail.
        AddHandle(opened.get());
        *file = opened.release();
        return AVIERR_OK;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info) {
    if (stream != nullptr) *stream = nullptr;
    if (!IsLive(file)) return Fail(AVIERR_BADHANDLE, "AVI文件句柄没有打开");
    if (stream == nullptr || info == nullptr) {
        return Fail(AVIERR_BADPARAM, "没有给出流的描述或存放流句柄的位置");
    }
    if (file->hadStream) {
        return Fail(AVIERR_UNSUPPORTED, "这里写出的AVI文件只含一个流");
    }
    try {
        auto created = std::make_unique<AviStream>();
        avi::Status status = file->writer->CreateStream(*info, g_segmentLimit.load());
        if (!status.Ok()) return Report(status);
        created->file = file;
        file->stream = created.get();
        file->hadStream = true;
        AddHandle(created.get());
        *stream = created.release();
        return AVIERR_OK;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size) {
    if (!IsLive(stream)) return Fail(AVIERR_BADHANDLE, "AVI流句柄没有打开");
    if (format == nullptr) return Fail(AVIERR_BADPARAM, "没有给出帧格式");
    try {
        return Report(
            stream->file->writer->SetFormat(position, static_cast<const uint8_t*>(format), size));
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

HRESULT AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* buffer,
                       int32_t size, [[maybe_unused]] uint32_t flags, int32_t* samplesWritten,
                       int32_t* bytesWritten) {
    // Cleared before any check, so every failing path reports nothing written.
    if (samplesWritten != nullptr) *samplesWritten = 0;
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (!IsLive(stream)) return Fail(AVIERR_BADHANDLE, "AVI流句柄没有打开");
    if (buffer == nullptr || samples != 1) {
        return Fail(AVIERR_BADPARAM, "视频每次只能从缓冲区写入一帧");
    }
    try {
        const HRESULT result = Report(
            stream->file->writer->WriteFrame(start, static_cast<const uint8_t*>(buffer), size));
        if (result == AVIERR_OK) {
            if (samplesWritten != nullptr) *samplesWritten = 1;
            // The caller's own byte count, without padding: an odd picture of 1001 bytes reports
            // 1001.
            if (bytesWritten != nullptr) *bytesWritten = size;
        }
        return result;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

uint32_t AVIStreamRelease(PAVISTREAM stream) {
    if (!IsLive(stream)) return 0;
    if (--stream->references > 0) return stream->references;
    RemoveHandle(stream);
    // Must precede FinishIfUnused, which would otherwise still count this stream and never finish
    // the file.
    stream->file->stream = nullptr;
    // May free the file, so `stream->file` must not be followed after this.
    FinishIfUnused(stream->file);
    delete stream;
    return 0;
}

uint32_t AVIFileRelease(PAVIFILE file) {
    if (!IsLive(file)) return 0;
    // A release beyond the caller's own references is ignored rather than taken from the stream.
    if (file->references > 0) --file->references;
    return FinishIfUnused(file);
}

std::string AVIGetLastError() {
    return t_lastError;
}

void AVIClearLastError() {
    t_lastError.clear();
    t_lastRemoved = false;
}

bool AVILastFileRemoved() {
    return t_lastRemoved;
}

void AVISetSegmentLimit(uint64_t bytes) {
    // 0 and anything above the default both store the default; a smaller value is kept as given.
    g_segmentLimit.store(bytes == 0 || bytes > avi::kDefaultSegmentLimit ? avi::kDefaultSegmentLimit
                                                                         : bytes);
}
