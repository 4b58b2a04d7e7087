/*
 * Runs media tools as child processes and turns what they print into numbers, maps and bytes. A
 * nonzero exit code comes back as an empty optional, an empty map or a fixed message, not as an
 * exception, so callers check the result before using it. The two GStreamer functions share one
 * Python script that counts buffers and differ only in the pipeline they hand it. PsnrBgrx starts
 * no program; it compares pictures already in memory.
 */
#include "tests/support/media_probe.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "tests/support/command.h"
#include "tests/support/scratch.h"

namespace {

// Plays a file through the pipeline given after the file's name, into the sink named sink that
// takes buffers as fast as they come, counting them with the presentation time of the last one.
constexpr const char* kGstCounter = R"(
import sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst
Gst.init(None)
pipeline = Gst.parse_launch(sys.argv[2])
pipeline.get_by_name("src").set_property("location", sys.argv[1])
seen = {"frames": 0, "last": -1}
def count(pad, info):
    seen["frames"] += 1
    pts = info.get_buffer().pts
    if pts != Gst.CLOCK_TIME_NONE:
        seen["last"] = max(seen["last"], pts)
    return Gst.PadProbeReturn.OK
pipeline.get_by_name("sink").get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, count)
pipeline.set_state(Gst.State.PLAYING)
message = pipeline.get_bus().timed_pop_filtered(
    Gst.CLOCK_TIME_NONE, Gst.MessageType.EOS | Gst.MessageType.ERROR)
pipeline.set_state(Gst.State.NULL)
if message.type == Gst.MessageType.ERROR:
    error, detail = message.parse_error()
    print(error.message, detail, file=sys.stderr)
    sys.exit(1)
print(seen["frames"], seen["last"])
)";

// The script prints the frame count and the last time in nanoseconds, so a last line of "120
// 3966666667" gives frames 120 and lastPtsNs 3966666667. A pipeline that ends normally without a
// single buffer prints "0 -1", which is returned as a result and not as a failure.
std::optional<GstPlayback> CountWithGstreamer(const std::string& path, const char* pipeline,
                                              std::string* error) {
    CommandOptions options;
    options.mergeErrors = true;
    // Debian's own Python, which python3-gi belongs to, whatever else PATH offers.
    const CommandResult result =
        RunProgram({"/usr/bin/python3", "-c", kGstCounter, path, pipeline}, options);
    // The counts are the last line; GStreamer's own warnings may come before.
    std::string last = result.output;
    while (!last.empty() && last.back() == '\n') last.pop_back();
    // The newlines at the end are gone by now, so rfind finds the break before the counts and not
    // the one after them. Output of a single line has no break and is taken from its start.
    std::istringstream words(
        last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1));
    GstPlayback playback;
    // A clean exit is not enough: a last line that does not hold two numbers counts as a failure
    // as well.
    if (result.code != 0 || !(words >> playback.frames >> playback.lastPtsNs)) {
        if (error) *error = result.output;
        return std::nullopt;
    }
    return playback;
}

// Splits at white space only. Quotes have no meaning here, so one option value cannot contain a
// space; an empty text gives no words and adds nothing to the command.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

std::optional<std::string> ProbeText(const std::string& path, const std::string& entries,
                                     ProbeCount count) {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    // ffprobe fills in nb_read_frames and nb_read_packets only when told to count, and counting
    // frames means decoding the stream, which takes longer.
    if (count == ProbeCount::kFrames) argv.push_back("-count_frames");
    if (count == ProbeCount::kPackets) argv.push_back("-count_packets");
    argv.insert(argv.end(), {"-select_streams", "v:0", "-show_entries", entries, "-of",
                             "default=noprint_wrappers=1", path});
    // Not const, so that the output can be moved out below instead of copied.
    CommandResult result = RunProgram(argv);
    if (result.code != 0) return std::nullopt;
    return std::move(result.output);
}

std::map<std::string, std::string> ProbeFields(const std::string& path, const std::string& entries,
                                               ProbeCount count) {
    std::map<std::string, std::string> fields;
    const std::optional<std::string> text = ProbeText(path, entries, count);
    if (!text) return fields;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // Split at the first equals sign, so a value may contain more of them:
        // "nb_read_frames=120" gives the key nb_read_frames and the value "120". Lines without a
        // key are dropped, and a key that comes twice keeps its last value.
        const size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

std::optional<std::vector<uint8_t>> DecodeFrames(const std::string& path,
                                                 const std::string& pixelFormat,
                                                 const std::string& inputOptions,
                                                 const std::string& outputOptions) {
    // Without -nostdin ffmpeg would read the test's own standard input as commands.
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error"};
    for (std::string& word : Words(inputOptions)) argv.push_back(std::move(word));
    argv.insert(argv.end(), {"-i", path});
    for (std::string& word : Words(outputOptions)) argv.push_back(std::move(word));
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", pixelFormat, "-"});
    // Errors are not merged here, because the output is raw pixels and a message among them would
    // shift every byte after it.
    const CommandResult result = RunProgram(argv);
    if (result.code != 0) return std::nullopt;
    // The frames have no headers between them. With "bgra" at 320x240 each takes 320 * 240 * 4 =
    // 307200 bytes, so the size divided by that is the number of frames.
    return std::vector<uint8_t>(result.output.begin(), result.output.end());
}

// The times come in the order in which the packets are read, so a stream with B-frames need not
// give a rising list.
std::optional<std::vector<int64_t>> PacketTimes(const std::string& path) {
    const CommandResult result =
        RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "packet=pts", "-of", "csv=p=0", path});
    if (result.code != 0) return std::nullopt;
    std::vector<int64_t> times;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) times.push_back(std::stoll(line));
    return times;
}

std::string DecodeErrors(const std::string& path) {
    CommandOptions merged;
    merged.mergeErrors = true;
    const CommandResult result =
        RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}, merged);
    // ffmpeg can report damage and still exit with 0, so its output is the answer then. The fixed
    // message keeps the result from being empty when ffmpeg fails without a word.
    return result.code == 0 ? result.output : "ffmpeg failed on " + path;
}

std::string ProbeErrors(const std::string& path) {
    CommandOptions merged;
    merged.mergeErrors = true;
    const CommandResult result = RunProgram({"ffprobe", "-v", "error", path}, merged);
    return result.code == 0 ? result.output : "ffprobe failed on " + path;
}

std::optional<GstPlayback> PlayWithGstreamer(const std::string& path, std::string* error) {
    // filesrc lets avidemux pull, so it reads as a player does, through the index; only the video
    // buffers reach the sink.
    return CountWithGstreamer(
        path,
        "filesrc name=src ! avidemux name=demux demux.video_0 ! fakesink name=sink sync=false",
        error);
}

std::optional<MediaInfoVideo> MediaInfo(const std::string& path) {
    const CommandResult result =
        RunProgram({"mediainfo", "--Inform=Video;%FrameCount%|%Duration%", path});
    if (result.code != 0) return std::nullopt;
    const std::string line = result.output.substr(0, result.output.find('\n'));
    const size_t bar = line.find('|');
    // "120|4000" gives "120" and "4000", and a bare "|" gives two empty fields. Without a bar
    // there was no video stream to report on.
    if (bar == std::string::npos) return std::nullopt;
    return MediaInfoVideo{line.substr(0, bar), line.substr(bar + 1)};
}

std::optional<std::vector<double>> DecodedFrameTimes(const std::string& path) {
    const CommandResult result =
        RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "frame=pts_time", "-of", "csv=p=0", path});
    if (result.code != 0) return std::nullopt;
    std::vector<double> times;
    std::istringstream lines(result.output);
    // Frames without a time are skipped, so the list can be shorter than the number of decoded
    // frames.
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line != "N/A") times.push_back(std::stod(line));
    return times;
}

namespace {

// mpv tells its position on a pipe only in its status line, which it throttles, and a script that
// observes the position may see it pass the last frames at once and go with the file; the unload
// hook holds the player at the end until the script has read where it stopped.
constexpr const char* kMpvScript = R"(
mp.add_hook("on_unload", 50, function()
    local last = mp.get_property_number("time-pos")
    if last then io.stdout:write(string.format("tovrix-mpv %.6f\n", last)) end
end)
)";

}  // namespace

// The video/x-raw filter lets only decoded video link to the sink, so a sound track adds nothing
// to the count.
std::optional<GstPlayback> DecodeWithGstreamer(const std::string& path, std::string* error) {
    // The probe sits on the sink, after the decoder: only frames it produced are counted.
    return CountWithGstreamer(
        path, "filesrc name=src ! decodebin ! video/x-raw ! fakesink name=sink sync=false", error);
}

std::optional<double> MpvLastFrameTime(const std::string& path, std::string* error) {
    const TempDir folder;
    const std::string script = folder.File("last_frame.lua");
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before mpv starts.
    std::ofstream(script) << kMpvScript;
    CommandOptions options;
    options.mergeErrors = true;
    const CommandResult result =
        RunProgram({"mpv", "--no-config", "--vo=null", "--ao=null", "--untimed", "--really-quiet",
                    "--script=" + script, "--", path},
                   options);
    // The marker finds the script's line among mpv's own messages, and the number starts 11
    // characters on, after "tovrix-mpv ". When mpv had no position at the end, the script printed
    // nothing.
    const size_t at = result.output.rfind("tovrix-mpv ");
    double last = -1;
    // The npos test has to come before at + 11, which would wrap round to 10.
    if (result.code != 0 || at == std::string::npos ||
        !(std::istringstream(result.output.substr(at + 11)) >> last)) {
        if (error) *error = result.output;
        return std::nullopt;
    }
    return last;
}

// Steps four bytes a pixel and skips the fourth, so differing padding does not count. If every
// colour byte differs by 1, the mean square is 1 and the result 10 * log10(65025), about 48.1 dB.
// pixels must be at least 1, as the mean divides by it.
double PsnrBgrx(const uint8_t* a, const uint8_t* b, size_t pixels) {
    double squares = 0;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(a[4 * i + c]) - double(b[4 * i + c]);
            squares += d * d;
        }
    const double mse = squares / (3.0 * pixels);
    // Equal pictures would divide by zero; a finite 99 still compares as better than a usual
    // threshold.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}
