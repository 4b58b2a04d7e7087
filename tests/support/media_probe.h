// ffprobe and ffmpeg as independent readers of the recordings the tests make. Needs no display.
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
