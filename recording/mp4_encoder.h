// The FFmpeg side of the MP4 writer: BGRX frames converted to yuv420p, encoded by libx264 and
// muxed into a fragmented MP4 that goes straight to a file descriptor. Used by one thread at a
// time: Mp4Writer's worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace mp4 {

class Mp4Encoder {
  public:
    // Starts the encoder for frames of width × height (both even) and writes the file's header
    // to `fd`, which stays the caller's. Null on failure, with the reason in *error.
    static std::unique_ptr<Mp4Encoder> Open(int fd, const std::string& utf8Path, int width,
                                            int height, uint32_t periodMs, int crf,
                                            std::string* error);
    Mp4Encoder(const Mp4Encoder&) = delete;
    Mp4Encoder& operator=(const Mp4Encoder&) = delete;
    ~Mp4Encoder();

    // Encodes the frame at `position`: `pixels` holds rows of width × 4 bytes (B, G, R, X),
    // `stride` bytes apart. False once anything has failed; Error() then says why.
    bool Encode(const uint8_t* pixels, int stride, int64_t position);

    // True when frames are written but not yet in a fragment, and kFragmentInterval has passed
    // since the last fragment was closed.
    bool FragmentDue(std::chrono::steady_clock::time_point now) const;
    // When the next fragment will be due, if frames are waiting for one.
    bool Waiting() const { return m_samplesPending > 0; }
    std::chrono::steady_clock::time_point NextCut() const;
    // Closes the fragment of the frames written so far and hands it to the kernel.
    bool CutFragment();

    // Takes the frames still in the encoder, ends the last one at `endMs` and closes the file's
    // structure. The descriptor stays open.
    bool Finish(int64_t endMs);

    // Frames in complete fragments, which a reader finds in the file.
    int64_t FramesInFile() const { return m_framesInFile; }
    const std::string& Error() const { return m_error; }

  private:
    Mp4Encoder(int fd, std::string utf8Path, uint32_t periodMs);

    // The muxer's output, written at the end of the file.
    static int WritePacket(void* opaque, const uint8_t* data, int size);
    bool Drain();
    bool TakePacket(AVPacket* packet);
    bool WriteHeld();
    // Records the first failure, and cuts the file back to the end of its last complete fragment,
    // so that what stays is a file that plays to its end.
    bool Fail(const std::string& reason);
    bool FailWith(int averror, const char* what);

    struct Deleter {
        void operator()(AVCodecContext* p) const;
        void operator()(AVFormatContext* p) const;
        void operator()(AVFrame* p) const;
        void operator()(AVPacket* p) const;
        void operator()(SwsContext* p) const;
    };

    int m_fd;
    std::string m_path;
    uint32_t m_periodMs;

    std::unique_ptr<AVCodecContext, Deleter> m_codec;
    std::unique_ptr<AVFormatContext, Deleter> m_format;
    std::unique_ptr<SwsContext, Deleter> m_scaler;
    std::unique_ptr<AVFrame, Deleter> m_frame;
    std::unique_ptr<AVPacket, Deleter> m_packet;
    // The newest packet, written once the next one tells how long it lasts: the muxer gives the
    // last sample of a fragment the duration of its packet and moves the next fragment's start to
    // where that ends, so a guessed duration would lose the time of a gap that follows.
    std::unique_ptr<AVPacket, Deleter> m_held;
    bool m_holding = false;

    uint64_t m_offset = 0;     // where the next byte goes
    uint64_t m_committed = 0;  // the end of the last complete fragment
    int m_writeError = 0;      // the errno of the first failed write
    int64_t m_samplesPending = 0;
    int64_t m_framesInFile = 0;
    std::chrono::steady_clock::time_point m_lastCut;
    std::string m_error;
};

}  // namespace mp4
