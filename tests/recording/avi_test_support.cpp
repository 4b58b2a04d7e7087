/*
 * Makes test recordings through the AVIFile calls and reads the results back. TestFormat computes
 * the format block and the frames by formula, and its Decoded() works out what a reader should get
 * from them, so both need the same palette seed. Recording writes these frames and holds the
 * position of the next one. ParseRiff turns a file's bytes into a tree of chunks with offsets into
 * those bytes, while the probes run external programs. A file that cannot be read adds a failure
 * to the running test without stopping it.
 */
#include "tests/recording/avi_test_support.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "tests/support/command.h"

std::map<std::string, std::string> ProbeVideo(const std::string& path) {
    const std::map<std::string, std::string> fields =
        ProbeFields(path,
                    "stream=codec_name,pix_fmt,width,height,r_frame_rate,duration_ts,nb_frames,"
                    "nb_read_frames");
    // The caller goes on with an empty map after this failure: [] then gives an empty string,
    // while at() throws.
    if (fields.empty())
        ADD_FAILURE() << "ffprobe could not read " << path << " (is ffmpeg installed?)";
    return fields;
}

std::vector<int64_t> PacketTimesOrFail(const std::string& path) {
    std::optional<std::vector<int64_t>> times = PacketTimes(path);
    if (!times) {
        ADD_FAILURE() << "ffprobe could not read " << path;
        return {};
    }
    return *times;
}

uint32_t U32At(const std::vector<uint8_t>& bytes, uint64_t offset) {
    if (offset + 4 > bytes.size()) {
        ADD_FAILURE() << "read past the end of the file at " << offset;
        return 0;
    }
    // Little-endian. The top byte is widened before the shift because, as an int, a byte of 0x80
    // or more shifted by 24 would run into the sign bit.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint64_t U64At(const std::vector<uint8_t>& bytes, uint64_t offset) {
    return U32At(bytes, offset) | static_cast<uint64_t>(U32At(bytes, offset + 4)) << 32;
}

// Looks at direct children only, so a nested chunk takes one call per level. Find("LIST") gives
// the first list of whatever type. The pointer leads into `children` and is good only while that
// vector is unchanged.
const Chunk* Chunk::Find(const std::string& idOrType) const {
    for (const Chunk& child : children) {
        if (child.id == idOrType || child.type == idOrType) return &child;
    }
    return nullptr;
}

std::vector<const Chunk*> Chunk::All(const std::string& id) const {
    std::vector<const Chunk*> found;
    for (const Chunk& child : children) {
        if (child.id == id) found.push_back(&child);
    }
    return found;
}

namespace {

std::vector<Chunk> ParseRange(const std::vector<uint8_t>& file, uint64_t begin, uint64_t end) {
    std::vector<Chunk> chunks;
    uint64_t at = begin;
    while (at + 8 <= end) {
        Chunk chunk;
        chunk.id.assign(reinterpret_cast<const char*>(&file[at]), 4);
        chunk.offset = at;
        chunk.size = U32At(file, at + 4);
        const uint64_t dataEnd = at + 8 + chunk.size;
        if (dataEnd > end) {
            ADD_FAILURE() << chunk.id << " at " << at << " runs to " << dataEnd << ", past " << end;
            break;
        }
        if (chunk.id == "RIFF" || chunk.id == "LIST") {
            chunk.type.assign(reinterpret_cast<const char*>(&file[at + 8]), 4);
            chunk.children = ParseRange(file, at + 12, dataEnd);
        }
        chunks.push_back(std::move(chunk));
        // An odd-sized chunk is followed by a pad byte that its size leaves out: a chunk at offset
        // 12 with 5 bytes of data ends at 25, and the next starts at 26. The parity of the offset
        // serves because each range begins at an even one. If a parent lacks the last pad, `at`
        // ends one past `end` and the check below fails.
        at = dataEnd + (dataEnd & 1);
    }
    EXPECT_EQ(at, end) << "the chunks do not fill their parent exactly";
    return chunks;
}

}  // namespace

std::vector<Chunk> ParseRiff(const std::vector<uint8_t>& file) {
    return ParseRange(file, 0, file.size());
}

namespace {

// Colour `entry` of a palette. A seed other than 0 changes every third entry from the second on,
// so that a palette change covers a range that starts and ends inside the table.
void PaletteColour(int entry, int seed, uint8_t* bgr) {
    // With seed 1, entry 1 goes from (8, 254, 14) to (93, 83, 184), each sum cut to a byte. In a
    // table of 256 the first entry to change is 1 and the last is 253.
    const int shift = entry % 3 == 1 ? seed * 85 : 0;
    bgr[0] = static_cast<uint8_t>(entry * 7 + 1 + shift);
    bgr[1] = static_cast<uint8_t>(255 - entry + shift);
    bgr[2] = static_cast<uint8_t>(entry * 3 + 11 + 2 * shift);
}

void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> TestFormat::Block(int paletteSeed) const {
    // Some fields left at 0 have a meaning: no compression at offset 16, and at 32 a colour count
    // that stands for the full table of the depth. The positive height means bottom-up rows.
    std::vector<uint8_t> block(40 + 4 * ColourEntries(), 0);
    Put32(&block[0], 40);
    Put32(&block[4], static_cast<uint32_t>(width));
    Put32(&block[8], static_cast<uint32_t>(height));
    block[12] = 1;
    block[14] = static_cast<uint8_t>(bits);
    Put32(&block[20], static_cast<uint32_t>(FrameBytes()));
    for (int i = 0; i < ColourEntries(); ++i) PaletteColour(i, paletteSeed, &block[40 + 4 * i]);
    return block;
}

std::vector<uint8_t> TestFormat::Frame(int index) const {
    const int rowBytes = (width * bits + 7) / 8;
    std::vector<uint8_t> frame(FrameBytes(), 0xEE);  // the padding is junk a reader must skip
    for (int row = 0; row < height; ++row) {
        for (int i = 0; i < rowBytes; ++i) {
            // Frame 2, row 1, byte 3 is 262 + 29 + 21 + 3 = 315, cut to 59. The same byte of the
            // next frame is 131 further modulo 256, so a frame doubled or lost shows in the
            // pixels.
            uint8_t value = static_cast<uint8_t>(index * 131 + row * 29 + i * 7 + (row * i) % 11);
            // The top bit of a 16-bit pixel is unused, and readers need not keep it.
            if (bits == 16 && i % 2 == 1) value &= 0x7F;
            frame[row * Stride() + i] = value;
        }
    }
    return frame;
}

// Names the layout that Decoded() returns, so DecodedBytes() must split the depths the same way.
// The default takes 24 bits and the palettes alike.
std::string TestFormat::DecodeFormat() const {
    switch (bits) {
        case 16:
            return "rgb555le";
        case 32:
            return "bgra";
        default:
            return "bgr24";
    }
}

int TestFormat::DecodedBytes() const {
    const int pixelBytes = bits == 16 ? 2 : bits == 32 ? 4 : 3;
    return width * height * pixelBytes;
}

std::vector<uint8_t> TestFormat::Decoded(const std::vector<uint8_t>& frame, int paletteSeed) const {
    std::vector<uint8_t> out;
    out.reserve(DecodedBytes());
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &frame[(height - 1 - y) * Stride()];  // bottom-up in the file
        if (bits > 8) {
            out.insert(out.end(), row, row + width * bits / 8);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const int bit = x * bits;
            // The leftmost pixel is in the highest bits. At 4 bits, pixel 2 starts at bit 8 and
            // takes byte 1 shifted by 4; pixel 3 starts at bit 12 and takes the low half of that
            // byte, shifted by 0.
            const int index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
            uint8_t bgr[3];
            PaletteColour(index, paletteSeed, bgr);
            out.insert(out.end(), bgr, bgr + 3);
        }
    }
    return out;
}

AVISTREAMINFOA VideoInfo(const TestFormat& format, uint32_t rate, uint32_t scale) {
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.dwScale = scale;
    info.dwRate = rate;
    info.dwSuggestedBufferSize = static_cast<uint32_t>(format.FrameBytes());
    info.rcFrame = {0, 0, format.width, format.height};
    return info;
}

Recording::Recording(const std::string& path, const TestFormat& format, uint32_t rate,
                     uint32_t scale)
    : m_format(format) {
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failure here is recorded
    // and the test goes on with handles that later calls refuse.
    const HRESULT opened = AVIFileOpenA(&m_file, path.c_str(), OF_WRITE | OF_CREATE, nullptr);
    EXPECT_EQ(opened, AVIERR_OK) << AVIGetLastError();
    const AVISTREAMINFOA info = VideoInfo(format, rate, scale);
    const HRESULT created = AVIFileCreateStreamA(m_file, &m_stream, &info);
    EXPECT_EQ(created, AVIERR_OK) << AVIGetLastError();
}

HRESULT Recording::Add(int paletteSeed) {
    return Add(m_format.Frame(m_frames), paletteSeed);
}

HRESULT Recording::Add(const std::vector<uint8_t>& pixels, int paletteSeed) {
    return Write(m_frames, pixels, paletteSeed);
}

HRESULT Recording::AddAt(int position, int paletteSeed) {
    return Write(position, m_format.Frame(position), paletteSeed);
}

HRESULT Recording::Write(int position, const std::vector<uint8_t>& pixels, int paletteSeed) {
    const std::vector<uint8_t> block = m_format.Block(paletteSeed);
    HRESULT result =
        AVIStreamSetFormat(m_stream, position, block.data(), static_cast<int32_t>(block.size()));
    if (result != AVIERR_OK) return result;
    result = AVIStreamWrite(m_stream, position, 1, pixels.data(),
                            static_cast<int32_t>(pixels.size()), AVIIF_KEYFRAME, nullptr, nullptr);
    // Moves only on success, so after a refusal the next Add() tries the same position. AddAt(5)
    // after two frames makes frames() 6.
    if (result == AVIERR_OK) m_frames = position + 1;
    return result;
}

void Recording::Close() {
    AVIStreamRelease(m_stream);
    AVIFileRelease(m_file);
    // Cleared so that the destructor, after an explicit Close(), passes null handles instead of
    // releasing the same ones twice.
    m_stream = nullptr;
    m_file = nullptr;
}

namespace mjpeg_test {

std::vector<uint8_t> FormatBlock(int width, int height) {
    std::vector<uint8_t> block(40, 0);
    Put32(&block[0], 40);
    Put32(&block[4], static_cast<uint32_t>(width));
    Put32(&block[8], static_cast<uint32_t>(height));
    block[12] = 1;
    block[14] = 24;
    Put32(&block[16], 0x47504A4D);  // "MJPG"
    Put32(&block[20], static_cast<uint32_t>(width * height * 3));
    return block;
}

// Each pixel is painted in layers: desktop, window, counter. The counter comes last and so stays
// readable when the window covers the corner. It shows the low 8 bits of the index, lowest at the
// left: picture 5 has blocks 0 and 2 white.
std::vector<uint8_t> ScreenPicture(int width, int height, int index) {
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 4);
    // A window of a third of the screen that moves 7 pixels right and 3 down each picture.
    const int windowW = std::max(1, width / 3), windowH = std::max(1, height / 3);
    // The modulus is the number of places where the window fits: on a width of 640 it is 213
    // across and has 428 places, so picture 62 puts it at 434 % 428 = 6. The max() keeps the
    // modulus above 0.
    const int windowX = (index * 7) % std::max(1, width - windowW + 1);
    const int windowY = (index * 3) % std::max(1, height - windowH + 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &picture[(static_cast<size_t>(y) * width + x) * 4];
            // The desktop: a gradient from left to right, darker downwards.
            uint8_t b = static_cast<uint8_t>(160 + 80 * x / std::max(1, width));
            uint8_t g = static_cast<uint8_t>(110 - 60 * y / std::max(1, height));
            uint8_t r = static_cast<uint8_t>(40 + (index * 23) % 60);
            const bool inWindow =
                x >= windowX && x < windowX + windowW && y >= windowY && y < windowY + windowH;
            if (inWindow) {
                const int wx = x - windowX, wy = y - windowY;
                if (wy < 4) {
                    b = 190, g = 140, r = 100;  // the title bar
                } else if ((wy / 3) % 3 != 2 && ((wx / 2 + wy / 9 + index) % 5) < 3) {
                    // Of every 9 rows, 6 hold text and 3 are a gap. Strokes are 6 pixels dark and
                    // 4 white, and move 2 pixels left with each further line and picture.
                    b = g = r = 20;  // lines of text on white
                } else {
                    b = g = r = 245;
                }
            }
            // A counter in the corner, on pictures large enough for one: a black or white block of
            // 8 × 8 pixels per bit of the index.
            if (width >= 64 && y < 8 && x < 64) b = g = r = ((index >> (x / 8)) & 1) != 0 ? 250 : 5;
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
            pixel[3] = 0xEE;  // unused; the encoder must ignore it
        }
    }
    return picture;
}

std::vector<uint8_t> ToBgr24(const std::vector<uint8_t>& picture) {
    std::vector<uint8_t> bgr;
    bgr.reserve(picture.size() / 4 * 3);
    for (size_t i = 0; i + 4 <= picture.size(); i += 4) {
        bgr.insert(bgr.end(), picture.begin() + static_cast<std::ptrdiff_t>(i),
                   picture.begin() + static_cast<std::ptrdiff_t>(i) + 3);
    }
    return bgr;
}

double Psnr(const uint8_t* source, const uint8_t* decoded, size_t bytes) {
    double squares = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const double d = static_cast<double>(source[i]) - decoded[i];
        squares += d * d;
    }
    // Equal pictures, or no bytes at all, would divide by zero below. For scale, every byte off by
    // 5 gives a mean square of 25 and about 34.2 dB.
    if (squares == 0) return std::numeric_limits<double>::infinity();
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(bytes) / squares);
}

std::string GstreamerDecodeErrors(const std::string& path) {
    CommandOptions options;
    options.mergeErrors = true;
    const CommandResult result = RunProgram({"gst-launch-1.0", "-q", "filesrc", "location=" + path,
                                             "!", "avidemux", "!", "jpegdec", "!", "fakesink"},
                                            options);
    if (result.code == 0) return "";
    return result.output.empty() ? "gst-launch-1.0 failed" : result.output;
}

}  // namespace mjpeg_test
