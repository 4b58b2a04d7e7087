/*
 * Receives raw video from one PipeWire node and keeps the newest frame as 32-bit pixels for other
 * threads to copy. Connect builds loop, context, core, registry and stream in turn, and Disconnect
 * takes them down again. On the loop's thread a format must be negotiated before OnProcess can
 * convert a buffer into back_ and swap it with front_. Readers take the same mutex as that swap,
 * so pixels, size and count belong together. The first reason stored in ended_ stays, whatever
 * follows it.
 */
#include "platform/wayland/pipewire_stream.h"

#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/buffer.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Shared by all streams of the process, so that pw_init runs once however many are constructed.
std::once_flag pipewireStarted;

// Black in the layout of QImage::Format_RGB32, for the parts of a copy outside the screen.
constexpr uint32_t kBlack = 0xFF000000u;

// One row of B,G,R,x bytes (little-endian 0xxxRRGGBB): only the unused byte changes.
void ConvertBgrxRow(const uint8_t* src, uint32_t* dst, int width) {
    for (int i = 0; i < width; ++i) {
        uint32_t v;
        // memcpy, because offset and stride may leave a pixel unaligned. Bytes 10 20 30 00 load as
        // 0x00302010 and the OR makes them 0xFF302010.
        std::memcpy(&v, src + 4 * i, 4);
        dst[i] = v | kBlack;
    }
}

// One row of R,G,B,x bytes: red and blue change places.
void ConvertRgbxRow(const uint8_t* src, uint32_t* dst, int width) {
    for (int i = 0; i < width; ++i) {
        const uint8_t* p = src + 4 * i;
        // Bytes 30 20 10 00 become 0xFF302010, the same word the other converter gives for that
        // colour. The fourth byte is ignored, so the result is opaque even for RGBA.
        dst[i] = kBlack | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
}

}  // namespace

// PipeWire calls back through plain function tables; each trampoline finds its stream in `data`.
// Nested, so the trampolines may call the stream's private handlers.
struct PipeWireStream::Listeners {
    // PipeWire links these hooks into its own lists by address, so they must not move or die while
    // registered.
    spa_hook core{};
    spa_hook registry{};
    spa_hook stream{};

    static void StateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
        static_cast<PipeWireStream*>(data)->OnStateChanged(state, error);
    }
    static void ParamChanged(void* data, uint32_t id, const spa_pod* param) {
        static_cast<PipeWireStream*>(data)->OnParamChanged(id, param);
    }
    static void Process(void* data) { static_cast<PipeWireStream*>(data)->OnProcess(); }
    static void CoreError(void* data, uint32_t id, int, int res, const char* message) {
        static_cast<PipeWireStream*>(data)->OnCoreError(id, res, message);
    }
    static void GlobalRemoved(void* data, uint32_t id) {
        static_cast<PipeWireStream*>(data)->OnGlobalRemoved(id);
    }

    // PipeWire keeps the pointer to a table rather than a copy, so the tables are static and
    // outlive the streams.
    static const pw_stream_events kStream;
    static const pw_core_events kCore;
    static const pw_registry_events kRegistry;
};

const pw_stream_events PipeWireStream::Listeners::kStream = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = StateChanged;
    events.param_changed = ParamChanged;
    events.process = Process;
    return events;
}();

const pw_core_events PipeWireStream::Listeners::kCore = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = CoreError;
    return events;
}();

const pw_registry_events PipeWireStream::Listeners::kRegistry = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global_remove = GlobalRemoved;
    return events;
}();

PipeWireStream::PipeWireStream() : listeners_(std::make_unique<Listeners>()) {
    std::call_once(pipewireStarted, [] { pw_init(nullptr, nullptr); });
}

PipeWireStream::~PipeWireStream() {
    // The loop's thread calls into this object, so it has to be stopped before the members go.
    Disconnect();
}

// Success means only that the stream was asked for: format and frames come later on the loop's
// thread, or an end reason does. Each failure goes through Disconnect, which copes with a
// half-built chain.
bool PipeWireStream::Connect(int remoteFd, uint32_t node, QString* error) {
    // Set before the thread starts, since OnGlobalRemoved reads it there without a lock.
    node_ = node;
    loop_ = pw_thread_loop_new("tovrix-screen", nullptr);
    // Without a loop context_ stays null, so the next test covers both failures.
    if (loop_) context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
    if (!context_ || pw_thread_loop_start(loop_) < 0) {
        *error = QStringLiteral("无法启动 PipeWire 的接收线程，屏幕画面无法接收。");
        Disconnect();
        return false;
    }

    // From here the thread runs, and PipeWire's objects may be touched only under the loop's lock.
    // Holding it through the setup also keeps callbacks from seeing a half-built stream.
    pw_thread_loop_lock(loop_);
    // The context owns what it is given; the portal's descriptor stays the caller's.
    const int fd = fcntl(remoteFd, F_DUPFD_CLOEXEC, 3);
    core_ = fd < 0 ? nullptr : pw_context_connect_fd(context_, fd, nullptr, 0);
    if (!core_) {
        // Released before Disconnect, because stopping the loop joins its thread and must not
        // happen with the lock held.
        pw_thread_loop_unlock(loop_);
        *error = QStringLiteral("无法连接到桌面门户提供的 PipeWire 服务（%1），屏幕画面无法接收。")
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        Disconnect();
        return false;
    }
    pw_core_add_listener(core_, &listeners_->core, &Listeners::kCore, this);
    // The node disappearing is the surest sign that the desktop stopped sharing: the stream
    // itself may just pause.
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    // A missing registry is no failure: the stream still works, only the node's removal is not
    // noticed through it.
    if (registry_)
        pw_registry_add_listener(registry_, &listeners_->registry, &Listeners::kRegistry, this);

    // The stream takes over the properties, so they are not freed here.
    stream_ = pw_stream_new(core_, "tovrix-screen",
                            pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                              "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    int result = -1;
    if (stream_) {
        pw_stream_add_listener(stream_, &listeners_->stream, &Listeners::kStream, this);
        // Frames in plain memory, in the four 32-bit layouts a compositor hands out. No
        // modifier is offered, so no GPU buffer (DMA-BUF) is ever negotiated.
        uint8_t podBuffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
        // Preferred value, minimum and maximum of each range. The minimum rate 0/1 admits sources
        // of variable rate, which send a frame only when something changes.
        spa_rectangle size{1920, 1080}, minSize{1, 1}, maxSize{16384, 16384};
        spa_fraction rate{30, 1}, minRate{0, 1}, maxRate{1000, 1};
        const spa_pod* params[1];
        // The first entry of an enum choice is its default, so BGRx stands twice: five values for
        // four formats.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
            SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                                   SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                                   SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)));
        // MAP_BUFFERS provides the readable pointer that OnProcess needs in data->data. Real-time
        // processing is not requested, so OnProcess runs on the loop's thread, where it may
        // allocate and take a mutex.
        result = pw_stream_connect(
            stream_, PW_DIRECTION_INPUT, node,
            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    }
    pw_thread_loop_unlock(loop_);
    if (result < 0) {
        *error = QStringLiteral("无法在 PipeWire 上打开屏幕画面流（%1）。")
                     .arg(QString::fromLocal8Bit(strerror(-result)));
        Disconnect();
        return false;
    }
    return true;
}

// The condition is tested before sleeping, so a frame already there returns at once. An end wakes
// the wait too, and the last test tells the two apart: a stream that ended after a frame still
// gives true. On PipeWire's own thread this would block the callbacks it waits for.
bool PipeWireStream::WaitForFirstFrame(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return frames_ > 0 || !ended_.isEmpty();
    }) && frames_ > 0;
}

void PipeWireStream::Disconnect() {
    if (!loop_) return;
    {
        // What follows stops the stream on purpose: that is no reason to report.
        std::lock_guard lock(mutex_);
        // Filled before the teardown, so the UNCONNECTED state that pw_stream_disconnect causes
        // finds a reason in place and EndWith ignores it. An earlier, real reason is kept.
        if (ended_.isEmpty()) ended_ = QStringLiteral("屏幕画面的接收已经关闭。");
    }
    // The thread is still running, so stream, registry and core go under the lock, the two made
    // from the core before the core itself.
    pw_thread_loop_lock(loop_);
    if (stream_) {
        pw_stream_disconnect(stream_);
        pw_stream_destroy(stream_);
        stream_ = nullptr;
    }
    if (registry_) {
        spa_hook_remove(&listeners_->registry);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        registry_ = nullptr;
    }
    if (core_) {
        spa_hook_remove(&listeners_->core);
        pw_core_disconnect(core_);
        core_ = nullptr;
    }
    pw_thread_loop_unlock(loop_);
    // Joins the thread: no callback can run after this, and the context can go without the lock.
    pw_thread_loop_stop(loop_);
    if (context_) {
        pw_context_destroy(context_);
        context_ = nullptr;
    }
    pw_thread_loop_destroy(loop_);
    loop_ = nullptr;
}

// Only the first reason counts: when the node vanishes and the stream then disconnects, the
// removal is what Ended reports. Waiters are woken after the lock is released, so they need not
// wait for it again.
void PipeWireStream::EndWith(const QString& reason) {
    {
        std::lock_guard lock(mutex_);
        if (!ended_.isEmpty()) return;
        ended_ = reason;
    }
    changed_.notify_all();
}

// Connecting, paused and streaming need no action; a paused stream may go on later, and its last
// frame stays usable.
void PipeWireStream::OnStateChanged(int state, const char* error) {
    if (state == PW_STREAM_STATE_ERROR)
        EndWith(QStringLiteral("屏幕画面流出错：%1。").arg(QString::fromUtf8(error ? error : "")));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
        EndWith(QStringLiteral("屏幕画面流断开了。"));
}

void PipeWireStream::OnCoreError(uint32_t id, int res, const char* message) {
    // Other ids concern single objects, and the stream reports its own errors through
    // OnStateChanged. An error on the core concerns the whole connection.
    if (id != PW_ID_CORE) return;
    EndWith(res == -EPIPE ? QStringLiteral("与 PipeWire 的连接断开了。")
                          : QStringLiteral("PipeWire 报告错误：%1。")
                                .arg(QString::fromUtf8(message ? message : "")));
}

void PipeWireStream::OnGlobalRemoved(uint32_t id) {
    // The registry announces the removal of every object, so other ids are ignored.
    if (id == node_) EndWith(QStringLiteral("桌面停止了屏幕共享。"));
}

void PipeWireStream::OnParamChanged(uint32_t id, const spa_pod* param) {
    // A null param means that the format was cleared; the last layout then stays as it is.
    if (!param || id != SPA_PARAM_Format) return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    // Written here and read in OnProcess, both on the loop's thread, so these three need no lock.
    format_ = info.format;
    width_ = int(info.size.width);
    height_ = int(info.size.height);

    // Memory the process can read: shared memory or plain pointers, never GPU buffers.
    uint8_t podBuffer[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    // Answers the format with the buffers wanted, each bit of the mask standing for one accepted
    // memory type.
    pw_stream_update_params(stream_, params, 1);
}

void PipeWireStream::OnProcess() {
    // Only the newest of what has queued up matters; the others go straight back.
    pw_buffer* newest = nullptr;
    // With A, B and C queued, A and B are handed back and C is kept. Each dequeued buffer has to
    // be queued again, or the producer runs out of them.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(stream_)) {
        if (newest) pw_stream_queue_buffer(stream_, newest);
        newest = buffer;
    }
    if (!newest) return;

    const spa_buffer* buffer = newest->buffer;
    const spa_data* data = buffer->n_datas > 0 ? &buffer->datas[0] : nullptr;
    const int width = width_, height = height_;
    const bool bgr = format_ == SPA_VIDEO_FORMAT_BGRx || format_ == SPA_VIDEO_FORMAT_BGRA;
    const bool rgb = format_ == SPA_VIDEO_FORMAT_RGBx || format_ == SPA_VIDEO_FORMAT_RGBA;
    // A buffer without pixels (only the pointer moved, or the frame is marked broken) leaves the
    // previous frame in place.
    if (data && data->data && data->chunk && data->chunk->size > 0 &&
        !(data->chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) && width > 0 && height > 0 &&
        (bgr || rgb)) {
        // Some producers leave the stride 0 for rows packed one after the other.
        const int64_t stride = data->chunk->stride > 0 ? data->chunk->stride : int64_t(width) * 4;
        // The offset counts modulo maxsize. The lower limit of 1 avoids a division by zero; a
        // maxsize of 0 then fails the size test below.
        const int64_t offset = data->chunk->offset % std::max<uint32_t>(data->maxsize, 1);
        // The last row needs only its pixels, not its padding: 1366x768 with stride 5504 and
        // offset 0 takes 5504 * 767 + 5464 = 4227032 bytes. The sum is done in 64 bits. A frame
        // that does not fit is skipped and the previous one stays.
        const bool fits = stride >= int64_t(width) * 4 &&
                          offset + stride * (height - 1) + int64_t(width) * 4 <= data->maxsize;
        if (fits) {
            const size_t pixels = size_t(width) * height;
            // After a swap back_ holds an older frame's memory, so a new size resizes each of the
            // two vectors once and later frames allocate nothing.
            if (back_.size() != pixels) back_.resize(pixels);
            const uint8_t* src = static_cast<const uint8_t*>(data->data) + offset;
            for (int row = 0; row < height; ++row) {
                uint32_t* dst = back_.data() + size_t(row) * width;
                if (bgr)
                    ConvertBgrxRow(src + row * stride, dst, width);
                else
                    ConvertRgbxRow(src + row * stride, dst, width);
            }
            {
                // The swap exchanges only pointers, so the lock is short. Size and count change
                // with it, so that no reader pairs new pixels with an old width.
                std::lock_guard lock(mutex_);
                front_.swap(back_);
                frontWidth_ = width;
                frontHeight_ = height;
                ++frames_;
            }
            changed_.notify_all();
        }
    }
    // Reached by skipped frames as well. The pixels are copied by now, so the producer may
    // overwrite the buffer.
    pw_stream_queue_buffer(stream_, newest);
}

bool PipeWireStream::CopyLatest(QImage& dest, int destX, int destY, int x, int y, int width,
                                int height, int originX, int originY) {
    // These three share one 32-bit layout, and since the stored pixels are opaque, premultiplied
    // and plain alpha are the same. On false dest is left untouched.
    if (dest.format() != QImage::Format_RGB32 && dest.format() != QImage::Format_ARGB32 &&
        dest.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    std::lock_guard lock(mutex_);
    if (frames_ == 0) return false;
    // Only the part of the rectangle that lands inside `dest` is written.
    const int64_t x0 = std::max<int64_t>(destX, 0);
    const int64_t y0 = std::max<int64_t>(destY, 0);
    // Widened before adding, so destX + width cannot overflow; a negative width counts as empty.
    const int64_t x1 = std::min<int64_t>(int64_t(destX) + std::max(width, 0), dest.width());
    const int64_t y1 = std::min<int64_t>(int64_t(destY) + std::max(height, 0), dest.height());
    if (x0 >= x1 || y0 >= y1) return true;
    // A destination pixel (c, r) shows the frame's pixel (c + dx, r + dy).
    const int64_t dx = int64_t(x) - destX - originX;
    const int64_t dy = int64_t(y) - destY - originY;
    // Columns from inside0 up to inside1 come from the frame, the rest turn black. With originX
    // 1920, x 1900, destX 0 and width 100, dx is -20: in a dest 100 wide, columns 0 to 19 are
    // black and 20 to 99 show frame columns 0 to 79. A frame wholly to one side makes both bounds
    // equal, so nothing is copied.
    const int64_t inside0 = std::clamp<int64_t>(-dx, x0, x1);
    const int64_t inside1 = std::clamp<int64_t>(frontWidth_ - dx, inside0, x1);
    // The non-const bits() detaches a shared image, so other copies of dest keep their pixels.
    // Once before the loop is enough.
    uchar* bits = dest.bits();
    const qsizetype bytesPerLine = dest.bytesPerLine();
    for (int64_t r = y0; r < y1; ++r) {
        uint32_t* out = reinterpret_cast<uint32_t*>(bits + r * bytesPerLine);
        const int64_t frameRow = r + dy;
        if (frameRow < 0 || frameRow >= frontHeight_) {
            std::fill(out + x0, out + x1, kBlack);
            continue;
        }
        std::fill(out + x0, out + inside0, kBlack);
        // Rows in front_ are packed, so the step is the frame's width, whatever stride the
        // producer used.
        const uint32_t* in = front_.data() + frameRow * frontWidth_;
        std::copy(in + inside0 + dx, in + inside1 + dx, out + inside0);
        std::fill(out + inside1, out + x1, kBlack);
    }
    return true;
}

// 0x0 before the first frame. One lock covers both numbers, so they belong to the same frame.
QSize PipeWireStream::FrameSize() {
    std::lock_guard lock(mutex_);
    return QSize(frontWidth_, frontHeight_);
}

// Skipped buffers are not counted, so a changed count means that front_ was replaced.
uint64_t PipeWireStream::FrameCount() {
    std::lock_guard lock(mutex_);
    return frames_;
}

// Also filled after Disconnect, not only when the stream stopped by itself.
QString PipeWireStream::Ended() {
    std::lock_guard lock(mutex_);
    return ended_;
}
