// ffprobe and ffmpeg, GStreamer and MediaInfo as independent readers of the recordings the tests
// make. Needs no display.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What ffprobe counts by reading the file rather than trusting its header.
enum class ProbeCount { kNothing, kFrames, kPackets };

// ffprobe's `-show_entries entries` for the first video stream, as "key=value" lines; nothing
// when ffprobe fails.
std::optional<std::string> ProbeText(const std::string& path, const std::string& entries,
                                     ProbeCount count = ProbeCount::kFrames);

// The same, as a map from key to value; empty when ffprobe fails.
std::map<std::string, std::string> ProbeFields(const std::string& path, const std::string& entries,
                                               ProbeCount count = ProbeCount::kFrames);

// Every frame ffmpeg decodes, converted to `pixelFormat`, back to back; nothing when ffmpeg
// fails. `inputOptions` go before -i (a seek, for instance), `outputOptions` after it (a frame
// count, a filter); both are words separated by spaces.
std::optional<std::vector<uint8_t>> DecodeFrames(const std::string& path,
                                                 const std::string& pixelFormat,
                                                 const std::string& inputOptions = "",
                                                 const std::string& outputOptions = "");

// The presentation times of the video packets ffprobe reads, in stream time base units; nothing
// when ffprobe fails.
std::optional<std::vector<int64_t>> PacketTimes(const std::string& path);

// What `ffmpeg -v error` says while it decodes every packet of the file, and what
// `ffprobe -v error` says opening it; empty when all is well.
std::string DecodeErrors(const std::string& path);
std::string ProbeErrors(const std::string& path);

// What GStreamer's avidemux gives a player that reads the file from the disk, as players do (by
// its index, where it has one): the video frames it hands on and the presentation time of the
// last one.
struct GstPlayback {
    int64_t frames = 0;
    int64_t lastPtsNs = -1;
};
// Nothing when the pipeline fails; `error` then says why. Needs python3-gi and GStreamer's good
// plugins.
std::optional<GstPlayback> PlayWithGstreamer(const std::string& path, std::string* error = nullptr);

// MediaInfo's frame count and duration of the first video stream, as it reports them: a field it
// cannot tell is empty. Nothing when mediainfo fails.
struct MediaInfoVideo {
    std::string frameCount;
    std::string durationMs;
};
std::optional<MediaInfoVideo> MediaInfo(const std::string& path);

// The presentation times, in seconds, of the video frames ffprobe decodes (frame by frame, not
// from the container's tables); nothing when ffprobe fails.
std::optional<std::vector<double>> DecodedFrameTimes(const std::string& path);

// What a GStreamer player decodes of the file from the disk: decodebin picks the demuxer and the
// decoder (qtdemux and avdec_h264 for MP4), and the decoded video frames are counted with the
// presentation time of the last one. Nothing when the pipeline fails; `error` then says why.
// Needs python3-gi, GStreamer's good plugins and gstreamer1.0-libav.
std::optional<GstPlayback> DecodeWithGstreamer(const std::string& path,
                                               std::string* error = nullptr);

// What mpv plays of the file with no window, no sound and no waiting (--untimed): the
// presentation time, in seconds, of the last frame it shows. Nothing when mpv fails or shows no
// frame; `error` then has what it said. Needs mpv.
std::optional<double> MpvLastFrameTime(const std::string& path, std::string* error = nullptr);

// Peak signal to noise ratio over the B, G and R bytes of two BGRX pictures of `pixels` pixels, in
// dB; 99 when they are equal.
double PsnrBgrx(const uint8_t* a, const uint8_t* b, size_t pixels);
