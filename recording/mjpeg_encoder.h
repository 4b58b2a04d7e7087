// Turns screen frames into the JPEG pictures of a Motion-JPEG recording, with libjpeg-turbo's
// libjpeg interface: baseline pictures with Huffman tables made for each picture, as ffmpeg's own
// Motion-JPEG encoder makes them: screen pictures come out 7 to 15% smaller than with the
// standard tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class MjpegEncoder {
  public:
    MjpegEncoder();
    MjpegEncoder(const MjpegEncoder&) = delete;
    MjpegEncoder& operator=(const MjpegEncoder&) = delete;
    ~MjpegEncoder();

    // Sets up for frames of width × height at JPEG quality (1..100; the program passes 90, the
    // shots' quality). The output buffer is allocated here, once, as large as any picture of that
    // size can come out (about width × height × 3 bytes, well inside what the AVI writer takes for
    // one frame), so that no frame allocates one; the library still takes its working memory
    // for each picture (a whole picture's coefficients, as the tables are made from them) and
    // gives it back at the picture's end. False with Chinese words in *error when it cannot; a
    // second Start sets up afresh.
    bool Start(int width, int height, int quality, std::string* error);

    // Compresses one frame of 32-bit pixels laid out as QImage::Format_RGB32 in memory (B, G, R, X
    // bytes), topRow the top row, rows `stride` bytes apart; a negative stride is a bottom-up
    // DIB. Baseline, 4:2:0, as the shots' JPEG copies. False with *error on failure, after which
    // Data() and Size() hold nothing.
    bool Encode(const uint8_t* topRow, ptrdiff_t stride, std::string* error);

    // The last picture Encode made; valid until the next Encode or Start.
    const uint8_t* Data() const { return m_buffer; }
    size_t Size() const { return m_size; }

    // The library's state, defined where it is used.
    struct Codec;

  private:
    void Release();

    std::unique_ptr<Codec> m_codec;
    uint8_t* m_buffer = nullptr;  // owned by m_codec
    size_t m_size = 0;
};
