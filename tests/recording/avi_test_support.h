// Helpers for the AVI writer tests: ffprobe's view of a stream, a RIFF chunk walker, and frames
// whose every row differs.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/file_bytes.h"
#include "tests/support/media_probe.h"
#include "tests/support/scratch.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recording/avifile.h"

// ffprobe's view of the first video stream, counting the frames it decodes: codec_name,
// pix_fmt, width, height, r_frame_rate, duration_ts, nb_frames (the header's count) and
// nb_read_frames. Empty, and a test failure, when ffprobe fails.
std::map<std::string, std::string> ProbeVideo(const std::string& path);

// PacketTimes, with a test failure when ffprobe fails.
std::vector<int64_t> PacketTimesOrFail(const std::string& path);

// For tests that each set the segment limit they need: the default comes back afterwards.
class SegmentLimitTest : public ::testing::Test {
  protected:
    void TearDown() override { AVISetSegmentLimit(0); }
};

// A chunk of a RIFF file, with the chunks of a list or RIFF form inside it.
struct Chunk {
    std::string id;    // "RIFF", "LIST", "00db", ...
    std::string type;  // the form or list type, for RIFF and LIST
    uint64_t offset = 0;
    uint32_t size = 0;  // as in the chunk header: the data, not the header or pad
    std::vector<Chunk> children;

    // The first child with this id, or with this list type; nullptr when there is none.
    const Chunk* Find(const std::string& idOrType) const;
    std::vector<const Chunk*> All(const std::string& id) const;
    uint64_t DataOffset() const { return offset + 8; }
};

// The top-level chunks of a RIFF file. A chunk that runs past its parent or the file is a test
// failure.
std::vector<Chunk> ParseRiff(const std::vector<uint8_t>& file);

uint32_t U32At(const std::vector<uint8_t>& bytes, uint64_t offset);
uint64_t U64At(const std::vector<uint8_t>& bytes, uint64_t offset);

// An uncompressed bottom-up DIB format and frames for it.
struct TestFormat {
    int width;
    int height;
    int bits;

    int Stride() const { return (width * bits + 31) / 32 * 4; }
    int FrameBytes() const { return Stride() * height; }
    int ColourEntries() const { return bits <= 8 ? 1 << bits : 0; }
    // BITMAPINFOHEADER and colour table; `paletteSeed` varies the colours.
    std::vector<uint8_t> Block(int paletteSeed = 0) const;
    // Frame `index`: every row, and every frame, different from the others.
    std::vector<uint8_t> Frame(int index) const;
    // What ffmpeg decodes the frame to: top-down rows without padding, in DecodeFormat().
    std::vector<uint8_t> Decoded(const std::vector<uint8_t>& frame, int paletteSeed = 0) const;
    // The format the test compares in: the frame's own bytes above 8 bits, its colours below.
    std::string DecodeFormat() const;
    int DecodedBytes() const;
};

// A stream description as the recorder fills it.
AVISTREAMINFOA VideoInfo(const TestFormat& format, uint32_t rate = 10, uint32_t scale = 1);

// Opens a file with its stream, or fails the test. Closed with Close() or at destruction.
class Recording {
  public:
    Recording(const std::string& path, const TestFormat& format, uint32_t rate = 10,
              uint32_t scale = 1);
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording() { Close(); }

    // Sets the format and writes frame `frames()`, the next one.
    HRESULT Add(int paletteSeed = 0);
    HRESULT Add(const std::vector<uint8_t>& pixels, int paletteSeed = 0);
    // Sets the format and writes Frame(position) at `position`, which may skip positions.
    HRESULT AddAt(int position, int paletteSeed = 0);
    void Close();

    // The positions taken so far, skipped ones included.
    int frames() const { return m_frames; }
    PAVISTREAM stream() const { return m_stream; }

  private:
    HRESULT Write(int position, const std::vector<uint8_t>& pixels, int paletteSeed);

    TestFormat m_format;
    PAVIFILE m_file = nullptr;
    PAVISTREAM m_stream = nullptr;
    int m_frames = 0;
};

// Motion-JPEG recordings: the format block, screen-like pictures to encode, and how close a
// decoded picture is to its source.
namespace mjpeg_test {

// The 40-byte BITMAPINFOHEADER of a Motion-JPEG stream of width × height.
std::vector<uint8_t> FormatBlock(int width, int height);

// Picture `index` as the screen gives it: 32-bit B, G, R, X pixels, top row first, width × 4
// bytes a row. Flat areas, sharp edges and text-like strokes, as on a desktop, with a window
// that moves and a counter that changes from one picture to the next, so that a picture from
// another position, shifted or flipped is far from this one.
std::vector<uint8_t> ScreenPicture(int width, int height, int index);

// The picture in bgr24, top row first, as ffmpeg decodes it.
std::vector<uint8_t> ToBgr24(const std::vector<uint8_t>& picture);

// The peak signal-to-noise ratio of `decoded` against `source`, both bgr24 of the same size, in
// dB; infinity when they are equal.
double Psnr(const uint8_t* source, const uint8_t* decoded, size_t bytes);

// GStreamer's JPEG decoder decodes every frame avidemux hands it, without an error. Empty when
// it does; otherwise what went wrong.
std::string GstreamerDecodeErrors(const std::string& path);

}  // namespace mjpeg_test
