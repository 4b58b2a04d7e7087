#include "recording/mp4_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/posix_file.h"
#include "recording/mp4_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace mp4 {

namespace {

// The muxer's writes reach the file in pieces of this size, and all of them at each fragment.
constexpr int kIoBufferBytes = 64 * 1024;
constexpr AVRational kMilliseconds{1, 1000};

std::string AvErrorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// x264 encodes frames in parallel, one thread a frame, and gives a frame back only once the
// threads after it have started theirs: each thread past the first adds a frame of delay. The file
// lags the screen by those frames, and a recording cut off loses them, so the threads are as many
// as x264 would take for the machine (1.5 a core, as for the ffmpeg command) but no more than keep
// that delay within kMaxDelayMs: 3 on two cores at 30 frames a second, 1 at a frame a second.
constexpr uint32_t kMaxDelayMs = 200;

int FrameThreads(uint32_t periodMs) {
    const int machine = std::max(1, static_cast<int>(std::thread::hardware_concurrency() * 3 / 2));
    const int delay = static_cast<int>(std::min<uint32_t>(kMaxDelayMs / periodMs, 64));
    return std::min(machine, 1 + delay);
}

// FFmpeg writes its notes (x264's settings, the muxer's statistics) to standard error at the
// information level; the program reports failures itself, so only errors are let through.
void QuietenLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

}  // namespace

void Mp4Encoder::Deleter::operator()(AVCodecContext* p) const {
    avcodec_free_context(&p);
}
void Mp4Encoder::Deleter::operator()(AVFormatContext* p) const {
    // The I/O context is the writer's own (custom I/O), so it is freed here with its buffer.
    if (p->pb) {
        av_freep(&p->pb->buffer);
        avio_context_free(&p->pb);
    }
    avformat_free_context(p);
}
void Mp4Encoder::Deleter::operator()(AVFrame* p) const {
    av_frame_free(&p);
}
void Mp4Encoder::Deleter::operator()(AVPacket* p) const {
    av_packet_free(&p);
}
void Mp4Encoder::Deleter::operator()(SwsContext* p) const {
    sws_freeContext(p);
}

Mp4Encoder::Mp4Encoder(int fd, std::string utf8Path, uint32_t periodMs)
    : m_fd(fd), m_path(std::move(utf8Path)), m_periodMs(periodMs) {}

Mp4Encoder::~Mp4Encoder() = default;

std::unique_ptr<Mp4Encoder> Mp4Encoder::Open(int fd, const std::string& utf8Path, int width,
                                             int height, uint32_t periodMs, int crf,
                                             std::string* error) {
    QuietenLibraries();
    std::unique_ptr<Mp4Encoder> encoder(new Mp4Encoder(fd, utf8Path, periodMs));
    const std::string size = std::to_string(width) + " × " + std::to_string(height);

    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        *error = "找不到H.264编码器（FFmpeg的libavcodec中没有libx264）";
        return nullptr;
    }
    encoder->m_codec.reset(avcodec_alloc_context3(codec));
    AVCodecContext* context = encoder->m_codec.get();
    if (!context) {
        *error = "无法启动H.264编码器（内存不足）";
        return nullptr;
    }
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = kMilliseconds;
    context->framerate = AVRational{1000, static_cast<int>(periodMs)};
    // Screen pixels are sRGB; they are converted with the BT.709 matrix into limited range, and
    // the stream says so, so that players convert them back the same way at every size.
    context->colorspace = AVCOL_SPC_BT709;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_IEC61966_2_1;
    context->color_range = AVCOL_RANGE_MPEG;
    context->thread_count = FrameThreads(periodMs);
    // Two more frames of delay buy nothing here: the lookahead's own (ultrafast has no B-frames
    // and no lookahead rate control), and the one x264 waits for to learn how long a frame lasts
    // (force-cfr: the rate control takes every frame as one period long; the timestamps, gaps
    // and all, still go into the file as given).
    av_opt_set(context->priv_data, "x264-params", "sync-lookahead=0:force-cfr=1", 0);
    // MP4 keeps the parameter sets in the sample description rather than in the stream.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set_double(context->priv_data, "crf", crf, 0);
    if (int result = avcodec_open2(context, codec, nullptr); result < 0) {
        *error = "无法以" + size + "的画面启动H.264编码器（" + AvErrorText(result) + "）";
        return nullptr;
    }

    encoder->m_frame.reset(av_frame_alloc());
    encoder->m_packet.reset(av_packet_alloc());
    encoder->m_held.reset(av_packet_alloc());
    AVFrame* frame = encoder->m_frame.get();
    if (!frame || !encoder->m_packet || !encoder->m_held) {
        *error = "无法启动H.264编码器（内存不足）";
        return nullptr;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    frame->colorspace = context->colorspace;
    frame->color_range = context->color_range;
    if (int result = av_frame_get_buffer(frame, 0); result < 0) {
        *error = "无法为" + size + "的画面分配缓冲区（" + AvErrorText(result) + "）";
        return nullptr;
    }
    encoder->m_scaler.reset(sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height,
                                           AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                           nullptr));
    if (!encoder->m_scaler) {
        *error = "无法为" + size + "的画面准备颜色转换";
        return nullptr;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(encoder->m_scaler.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr) < 0 || !format) {
        *error = "无法准备MP4封装（FFmpeg的libavformat中没有MP4）";
        return nullptr;
    }
    encoder->m_format.reset(format);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    // Newer FFmpeg hands the bytes to write as const.
    using IoBytes = std::conditional_t<(LIBAVFORMAT_VERSION_MAJOR >= 61), const uint8_t*, uint8_t*>;
    int (*write)(void*, IoBytes, int) = [](void* opaque, IoBytes data, int size) {
        return Mp4Encoder::WritePacket(opaque, data, size);
    };
    if (buffer)
        format->pb =
            avio_alloc_context(buffer, kIoBufferBytes, 1, encoder.get(), nullptr, write, nullptr);
    if (!format->pb) {
        av_free(buffer);
        *error = "无法准备MP4封装（内存不足）";
        return nullptr;
    }
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, context) < 0) {
        *error = "无法准备MP4封装（内存不足）";
        return nullptr;
    }
    stream->time_base = kMilliseconds;
    stream->avg_frame_rate = context->framerate;

    // Fragments are cut by the writer (frag_custom) by time, not only at key frames, and the
    // header holds no sample table (empty_moov), so every fragment that reaches the file plays.
    // The track counts in milliseconds, as the packets do, so that no time is rounded.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_custom+empty_moov+default_base_moof", 0);
    av_dict_set(&options, "video_track_timescale", "1000", 0);
    const int written = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (written < 0) {
        encoder->FailWith(written, "无法写出MP4文件头");
        *error = encoder->m_error;
        return nullptr;
    }
    avio_flush(format->pb);
    if (encoder->m_writeError != 0 || format->pb->error < 0) {
        encoder->FailWith(format->pb->error, "无法写出MP4文件头");
        *error = encoder->m_error;
        return nullptr;
    }
    encoder->m_committed = encoder->m_offset;
    encoder->m_lastCut = std::chrono::steady_clock::now();
    return encoder;
}

int Mp4Encoder::WritePacket(void* opaque, const uint8_t* data, int size) {
    auto* self = static_cast<Mp4Encoder*>(opaque);
    if (self->m_writeError != 0) return AVERROR(self->m_writeError);
    if (int error = WriteAllAt(self->m_fd, self->m_offset, data, static_cast<size_t>(size))) {
        self->m_writeError = error;
        return AVERROR(error);
    }
    self->m_offset += static_cast<uint64_t>(size);
    return size;
}

bool Mp4Encoder::Fail(const std::string& reason) {
    if (!m_error.empty()) return false;
    m_error = reason;
    if (m_offset != m_committed) {
        // What got past the last fragment is a piece of one; without it the file ends cleanly.
        // Failing that, the readers stop at the broken fragment all the same.
        if (::ftruncate(m_fd, static_cast<off_t>(m_committed)) == 0) m_offset = m_committed;
    }
    return false;
}

bool Mp4Encoder::FailWith(int averror, const char* what) {
    // A failed write has the system's own reason, which names the cause better than FFmpeg's.
    if (m_writeError != 0) return Fail(FileErrorText(FileStep::Write, m_path, m_writeError));
    return Fail(std::string(what) + "（" + AvErrorText(averror) + "）");
}

bool Mp4Encoder::Encode(const uint8_t* pixels, int stride, int64_t position) {
    if (!m_error.empty()) return false;
    AVFrame* frame = m_frame.get();
    // The encoder may still hold the last frame's buffer; then this one gets a fresh one.
    if (int result = av_frame_make_writable(frame); result < 0)
        return FailWith(result, "H.264编码器出错");
    sws_scale(m_scaler.get(), &pixels, &stride, 0, frame->height, frame->data, frame->linesize);
    frame->pts = position * m_periodMs;
    if (int result = avcodec_send_frame(m_codec.get(), frame); result < 0)
        return FailWith(result, "H.264编码器出错");
    return Drain();
}

bool Mp4Encoder::Drain() {
    for (;;) {
        const int result = avcodec_receive_packet(m_codec.get(), m_packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return FailWith(result, "H.264编码器出错");
        if (!TakePacket(m_packet.get())) return false;
    }
}

bool Mp4Encoder::TakePacket(AVPacket* packet) {
    bool written = true;
    if (m_holding) {
        m_held->duration = std::max<int64_t>(1, packet->dts - m_held->dts);
        written = WriteHeld();
    }
    av_packet_move_ref(m_held.get(), packet);
    m_holding = true;
    return written;
}

bool Mp4Encoder::WriteHeld() {
    m_holding = false;
    AVPacket* packet = m_held.get();
    AVStream* stream = m_format->streams[0];
    packet->stream_index = 0;
    av_packet_rescale_ts(packet, kMilliseconds, stream->time_base);
    const int result = av_write_frame(m_format.get(), packet);
    av_packet_unref(packet);
    if (result < 0 || m_writeError != 0) return FailWith(result, "无法写出MP4数据");
    ++m_samplesPending;
    return true;
}

bool Mp4Encoder::FragmentDue(std::chrono::steady_clock::time_point now) const {
    return m_samplesPending > 0 && now >= NextCut();
}

std::chrono::steady_clock::time_point Mp4Encoder::NextCut() const {
    return m_lastCut + kFragmentInterval;
}

bool Mp4Encoder::CutFragment() {
    if (!m_error.empty()) return false;
    m_lastCut = std::chrono::steady_clock::now();
    if (m_samplesPending == 0) return true;
    // A null packet makes the muxer write out what it holds as one fragment (frag_custom).
    const int result = av_write_frame(m_format.get(), nullptr);
    avio_flush(m_format->pb);
    if (result < 0 || m_writeError != 0 || m_format->pb->error < 0)
        return FailWith(result < 0 ? result : m_format->pb->error, "无法写出MP4数据");
    m_committed = m_offset;
    m_framesInFile += m_samplesPending;
    m_samplesPending = 0;
    return true;
}

bool Mp4Encoder::Finish(int64_t endMs) {
    if (!m_error.empty()) return false;
    if (int result = avcodec_send_frame(m_codec.get(), nullptr); result < 0)
        return FailWith(result, "H.264编码器出错");
    if (!Drain()) return false;
    if (m_holding) {
        m_held->duration = std::max<int64_t>(1, endMs - m_held->dts);
        if (!WriteHeld()) return false;
    }
    if (!CutFragment()) return false;
    // The trailer adds the fragments' random access index (mfra) for seeking players.
    const int result = av_write_trailer(m_format.get());
    avio_flush(m_format->pb);
    if (result < 0 || m_writeError != 0 || m_format->pb->error < 0)
        return FailWith(result < 0 ? result : m_format->pb->error, "无法写完MP4文件");
    m_committed = m_offset;
    return true;
}

}  // namespace mp4
