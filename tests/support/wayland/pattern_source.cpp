// A screen for the stand-in portal: a white ball moving on black, published as a PipeWire
// Video/Source node in BGRx, 30 frames a second, in buffers whose chunks leave the row stride 0
// as some compositors do.
//
// usage: tovrix_test_pattern_source NODE_NAME WIDTH HEIGHT FRAMES
//   FRAMES 0 streams until killed; otherwise the program exits once FRAMES frames went out to a
//   consumer and it has handed every buffer back, so the last frame has been read.
//
// It drives the graph itself and never waits for a buffer: a tick that finds none free skips its
// frame, so a slow consumer costs frames, never the stream.
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct Source {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_source* timer = nullptr;
    spa_hook listener{};
    int width = 0, height = 0;
    long frames = 0;  // 0: no end
    long sent = 0;
    int lent = 0;  // buffers the consumer has not handed back yet
    int x = 0, y = 0, dx = 7, dy = 5;
    int status = 0;
};

void Stop(Source* s, int status) {
    s->status = status;
    pw_main_loop_quit(s->loop);
}

void Tick(void* data, uint64_t) {
    pw_stream_trigger_process(static_cast<Source*>(data)->stream);
}

void SetTicking(Source* s, bool on) {
    timespec first{0, on ? 1 : 0}, interval{0, on ? 1000000000 / 30 : 0};
    pw_loop_update_timer(pw_main_loop_get_loop(s->loop), s->timer, &first, &interval, false);
}

void OnState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* s = static_cast<Source*>(data);
    std::printf("pattern source: %s\n", pw_stream_state_as_string(state));
    std::fflush(stdout);
    if (state == PW_STREAM_STATE_ERROR) {
        std::fprintf(stderr, "pattern source: stream error: %s\n", error ? error : "");
        Stop(s, 1);
        return;
    }
    // Frames only count while a consumer is linked: the node streams only then.
    SetTicking(s, state == PW_STREAM_STATE_STREAMING);
}

void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* s = static_cast<Source*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    const int stride = s->width * 4;
    uint8_t pod[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(pod, sizeof(pod));
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * s->height), SPA_PARAM_BUFFERS_stride,
        SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    pw_stream_update_params(s->stream, params, 1);
}

void OnAddBuffer(void*, pw_buffer* b) {
    b->user_data = nullptr;  // not with the consumer
}

void OnRemoveBuffer(void* data, pw_buffer* b) {
    if (b->user_data) --static_cast<Source*>(data)->lent;
}

// A free buffer, or none while the consumer has them all.
pw_buffer* Take(Source* s) {
    pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
    if (b && b->user_data) {
        b->user_data = nullptr;
        --s->lent;
    }
    return b;
}

void Draw(Source* s, uint8_t* pixels) {
    std::memset(pixels, 0, size_t(s->width) * s->height * 4);
    const int r = std::max(1, std::min(s->width, s->height) / 16);
    for (int row = std::max(0, s->y - r); row < std::min(s->height, s->y + r + 1); ++row)
        for (int col = std::max(0, s->x - r); col < std::min(s->width, s->x + r + 1); ++col)
            if ((col - s->x) * (col - s->x) + (row - s->y) * (row - s->y) <= r * r)
                std::memset(pixels + (size_t(row) * s->width + col) * 4, 0xff, 4);
    s->x += s->dx;
    s->y += s->dy;
    if (s->x < 0 || s->x >= s->width) s->dx = -s->dx, s->x = std::clamp(s->x, 0, s->width - 1);
    if (s->y < 0 || s->y >= s->height) s->dy = -s->dy, s->y = std::clamp(s->y, 0, s->height - 1);
}

void OnProcess(void* data) {
    auto* s = static_cast<Source*>(data);
    if (s->frames && s->sent >= s->frames) {
        // Done: what comes back stays here; once all is back the last frame has been read.
        while (Take(s)) {
        }
        if (s->lent == 0) {
            std::printf("pattern source: %ld frames sent and read, ending\n", s->sent);
            std::fflush(stdout);
            Stop(s, 0);
        }
        return;
    }
    pw_buffer* b = Take(s);
    if (!b) return;  // all buffers are with the consumer: this tick's frame is skipped
    spa_data& d = b->buffer->datas[0];
    const uint32_t size = uint32_t(s->width) * s->height * 4;
    if (!d.data || d.maxsize < size) {
        std::fprintf(stderr, "pattern source: a buffer of %u bytes cannot hold a frame\n",
                     d.maxsize);
        Stop(s, 1);
        return;
    }
    Draw(s, static_cast<uint8_t*>(d.data));
    d.chunk->offset = 0;
    d.chunk->size = size;
    d.chunk->stride = 0;
    d.chunk->flags = 0;
    b->user_data = b;
    ++s->lent;
    pw_stream_queue_buffer(s->stream, b);
    ++s->sent;
}

bool ParseInt(std::string_view text, long* out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size();
}

const pw_stream_events kEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = OnState;
    e.param_changed = OnParamChanged;
    e.add_buffer = OnAddBuffer;
    e.remove_buffer = OnRemoveBuffer;
    e.process = OnProcess;
    return e;
}();

}  // namespace

int main(int argc, char** argv) {
    long width = 0, height = 0, frames = -1;
    if (argc != 5 || !ParseInt(argv[2], &width) || !ParseInt(argv[3], &height) ||
        !ParseInt(argv[4], &frames) || width < 1 || height < 1 || width > 16384 || height > 16384 ||
        frames < 0) {
        std::fprintf(stderr, "usage: %s NODE_NAME WIDTH HEIGHT FRAMES (FRAMES 0: no end)\n",
                     argv[0]);
        return 2;
    }
    pw_init(&argc, &argv);
    Source s;
    s.width = int(width), s.height = int(height), s.frames = frames;
    s.x = s.width / 3, s.y = s.height / 3;

    const std::unique_ptr<pw_main_loop, void (*)(pw_main_loop*)> loop(pw_main_loop_new(nullptr),
                                                                      pw_main_loop_destroy);
    if (!loop) {
        std::fprintf(stderr, "pattern source: no main loop\n");
        return 1;
    }
    s.loop = loop.get();
    const std::unique_ptr<pw_stream, void (*)(pw_stream*)> stream(
        pw_stream_new_simple(pw_main_loop_get_loop(s.loop), argv[1],
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                               "Source", PW_KEY_MEDIA_CLASS, "Video/Source",
                                               PW_KEY_NODE_NAME, argv[1], nullptr),
                             &kEvents, &s),
        pw_stream_destroy);
    if (!stream) {
        std::fprintf(stderr, "pattern source: cannot reach PipeWire: %s\n", std::strerror(errno));
        return 1;
    }
    s.stream = stream.get();
    s.timer = pw_loop_add_timer(pw_main_loop_get_loop(s.loop), Tick, &s);

    uint8_t pod[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(pod, sizeof(pod));
    spa_rectangle size{uint32_t(width), uint32_t(height)};
    spa_fraction rate{30, 1};
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
    const int result = pw_stream_connect(
        s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (result < 0) {
        std::fprintf(stderr, "pattern source: cannot publish the stream: %s\n",
                     std::strerror(-result));
        return 1;
    }
    pw_main_loop_run(s.loop);
    return s.status;
}
