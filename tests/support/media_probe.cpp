#include "tests/support/media_probe.h"

#include <sstream>

#include "tests/support/command.h"

namespace {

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
    if (count == ProbeCount::kFrames) argv.push_back("-count_frames");
    if (count == ProbeCount::kPackets) argv.push_back("-count_packets");
    argv.insert(argv.end(), {"-select_streams", "v:0", "-show_entries", entries, "-of",
                             "default=noprint_wrappers=1", path});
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
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error"};
    for (std::string& word : Words(inputOptions)) argv.push_back(std::move(word));
    argv.insert(argv.end(), {"-i", path});
    for (std::string& word : Words(outputOptions)) argv.push_back(std::move(word));
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", pixelFormat, "-"});
    const CommandResult result = RunProgram(argv);
    if (result.code != 0) return std::nullopt;
    return std::vector<uint8_t>(result.output.begin(), result.output.end());
}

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
    return result.code == 0 ? result.output : "ffmpeg failed on " + path;
}

std::string ProbeErrors(const std::string& path) {
    CommandOptions merged;
    merged.mergeErrors = true;
    const CommandResult result = RunProgram({"ffprobe", "-v", "error", path}, merged);
    return result.code == 0 ? result.output : "ffprobe failed on " + path;
}
