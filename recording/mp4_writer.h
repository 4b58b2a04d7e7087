// Writes a recording as an MP4 file of H.264 video: frames are copied at once and encoded by
// libx264 on a thread of the writer's own, and the file grows in fragments that each play on
// their own, so that a recording cut off at any moment plays up to its last fragment.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_file.h"

namespace mp4 {

// A fragment is closed and handed to the kernel once this much time has passed since the last
// one, whatever the key frames: a writer killed at any moment leaves a file that plays up to
// about this long (plus the encoder's few frames of delay) before the kill.
constexpr std::chrono::milliseconds kFragmentInterval{500};

class Mp4Encoder;

class Mp4Writer {
  public:
    // Creates the file, which must be new (as the AVI writer: anything at the name, a link
    // included, is a failure), and starts the encoder for frames of width × height, one frame
    // position every periodMs milliseconds, at x264 CRF `crf` (0..51; the program's default 23).
    // Null on failure, *error then holds Chinese words that follow "录像失败：" in a notice, and no
    // file is left behind.
    static std::unique_ptr<Mp4Writer> Open(const std::string& utf8Path, int width, int height,
                                           uint32_t periodMs, int crf, std::string* error);

    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;
    ~Mp4Writer();  // finishes if Finish was not called

    // The frame at `position` (0 first; later positions may skip: the previous picture then lasts
    // until this one, so the file keeps real time). topRow points at the top row of 32-bit pixels
    // laid out as QImage::Format_RGB32 in memory (B, G, R, X bytes); rows are `stride` bytes apart
    // and stride may be negative (a bottom-up DIB). Copies the pixels into a buffer allocated once
    // at Open and returns at once: encoding runs on a worker thread, so a tick is never held up.
    // When the worker is behind and no buffer is free, the frame is dropped (the previous picture
    // lasts longer), never waited for. False once writing has failed (disk full, file error,
    // encoder error): LastError() says why in Chinese; the frames before stay playable.
    // A position that does not come after the previous one (or a first one other than 0) is
    // refused as well, with its reason; the recording goes on with the next good frame.
    bool WriteFrame(int64_t position, const uint8_t* topRow, ptrdiff_t stride);

    // Encodes what is queued, writes the rest, closes the file. The file lasts (last position + 1)
    // × periodMs. A file without a frame is removed (Removed() true). False on failure, with
    // LastError().
    bool Finish();
    bool Removed() const { return m_removed; }
    const std::string& LastError() const { return m_lastError; }

  private:
    // One frame's pixels, padded to even sizes, waiting for the worker.
    struct Slot {
        std::vector<uint8_t> pixels;
        int64_t position = 0;
    };

    Mp4Writer(std::string utf8Path, int fd, int width, int height, uint32_t periodMs);
    void Start(std::unique_ptr<Mp4Encoder> encoder);

    void CopyFrame(Slot* slot, const uint8_t* topRow, ptrdiff_t stride) const;
    void Work();
    // Takes the worker's failure into m_lastError, for the calling thread to read.
    void TakeFailure();
    bool RemoveIfStillOurs();

    std::string m_path;
    FileDescriptor m_file;
    int m_width, m_height;              // of the frames given
    int m_paddedWidth, m_paddedHeight;  // of the frames encoded: even
    uint32_t m_periodMs;

    // Declared after the file, so that it is gone before the file closes.
    std::unique_ptr<Mp4Encoder> m_encoder;

    // The ring of frame copies: the caller fills m_slots[m_tail % size], the worker encodes
    // m_slots[m_head % size] and then frees it. Both counters only grow.
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    uint64_t m_head = 0, m_tail = 0;
    bool m_stopping = false;
    int64_t m_endMs = 0;        // where the last frame ends, set before m_stopping
    std::string m_workerError;  // the worker's first failure, under m_mutex
    std::atomic<bool> m_failed{false};

    // Only the calling thread reads and writes these.
    int64_t m_lastPosition = -1;  // of the last frame given, dropped or not
    bool m_finished = false;
    bool m_finishedWell = false;
    bool m_removed = false;
    std::string m_lastError;

    std::thread m_worker;  // joined by Finish, which the destructor runs before any member goes
};

}  // namespace mp4
