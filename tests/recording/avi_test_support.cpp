#include "tests/recording/avi_test_support.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

std::map<std::string, std::string> ProbeVideo(const std::string& path) {
    const std::map<std::string, std::string> fields =
        ProbeFields(path,
                    "stream=codec_name,pix_fmt,width,height,r_frame_rate,duration_ts,nb_frames,"
                    "nb_read_frames");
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
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

uint64_t U64At(const std::vector<uint8_t>& bytes, uint64_t offset) {
    return U32At(bytes, offset) | static_cast<uint64_t>(U32At(bytes, offset + 4)) << 32;
}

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
            uint8_t value = static_cast<uint8_t>(index * 131 + row * 29 + i * 7 + (row * i) % 11);
            // The top bit of a 16-bit pixel is unused, and readers need not keep it.
            if (bits == 16 && i % 2 == 1) value &= 0x7F;
            frame[row * Stride() + i] = value;
        }
    }
    return frame;
}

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
    if (result == AVIERR_OK) m_frames = position + 1;
    return result;
}

void Recording::Close() {
    AVIStreamRelease(m_stream);
    AVIFileRelease(m_file);
    m_stream = nullptr;
    m_file = nullptr;
}
