// Turns screen frames into the JPEG pictures of a Motion-JPEG recording, with libjpeg-turbo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class MjpegEncoder {
  public:
    MjpegEncoder() = default;
    MjpegEncoder(const MjpegEncoder&) = delete;
    MjpegEncoder& operator=(const MjpegEncoder&) = delete;
    ~MjpegEncoder();

    // Sets up for frames of width × height at JPEG quality (1..100; the program passes 90, the
    // shots' quality). The output buffer is allocated here, once, as large as any picture of that
    // size can come out (about width × height × 3 bytes, well inside what the AVI writer takes for
    // one frame), so that no frame allocates. False with Chinese words in *error when it
    // cannot; a second Start sets up afresh.
    bool Start(int width, int height, int quality, std::string* error);

    // Compresses one frame of 32-bit pixels laid out as QImage::Format_RGB32 in memory (B, G, R, X
    // bytes), topRow the top row, rows `stride` bytes apart; a negative stride is a bottom-up
    // DIB. Baseline, 4:2:0, as the shots' JPEG copies. False with *error on failure, after which
    // Data() and Size() hold nothing.
    bool Encode(const uint8_t* topRow, ptrdiff_t stride, std::string* error);

    // The last picture Encode made; valid until the next Encode or Start.
    const uint8_t* Data() const { return m_buffer; }
    size_t Size() const { return m_size; }

  private:
    void Release();

    void* m_handle = nullptr;
    uint8_t* m_buffer = nullptr;
    unsigned long m_capacity = 0;
    size_t m_size = 0;
    int m_width = 0;
    int m_height = 0;
    int m_quality = 0;
};
