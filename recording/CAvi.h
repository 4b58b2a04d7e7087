// The recorder: one screen rectangle written frame by frame into a video file, an AVI of
// uncompressed or Motion-JPEG frames or an MP4 of H.264.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/gdi.h"
#include "platform/windows.h"
#include "recording/CBmp.h"
#include "recording/avifile.h"
#include "recording/frame_writer.h"
#include "recording/mjpeg_encoder.h"

namespace mp4 {
class Mp4Writer;
}

// How a recording is written; the numbers are those of RecFormat in the settings file.
enum class RecordFormat : int32_t { Avi = 0, MotionJpeg = 1, Mp4 = 2 };

struct RecordOptions {
    RecordFormat format = RecordFormat::Avi;
    // H.264's constant rate factor, 0 (lossless) to 51: lower is sharper and larger.
    int32_t quality = 23;
    // Whether the frames show the pointer where the user points.
    bool pointer = false;
};

// The file name's extension for recordings of the format, with its dot: ".avi" or ".mp4".
const char* RecordExtension(RecordFormat format);

class CAvi {
  public:
    CAvi();
    // A recording still open is finished first, so the file is complete.
    virtual ~CAvi();
    CAvi(const CAvi&) = delete;
    CAvi& operator=(const CAvi&) = delete;

    // Creates the file and its video stream for frames of rect, one frame every stepMs
    // milliseconds (the file plays them at that rate; 8 a second when stepMs <= 0). Uncompressed
    // frames have bitCount bits a pixel; the compressed formats take the screen's full colour
    // (JPEG's and H.264's own), whatever bitCount says. A recording still open is finished first.
    // Returns 1, or 0 when the recording cannot start; LastError() then says why and nothing is
    // left open.
    int32_t OpenAvi(const AnsiString& fileName, uint16_t bitCount, const TRect& rect,
                    int32_t stepMs, const RecordOptions& options = {});
    // Grabs the rectangle and appends it as the frame at FrameIndex. Returns 1, or 0 when the
    // frame could not be grabbed or written (LastError() says why); the frames before it stay in
    // the file. An AVI's frames are converted and written on a thread of their own while the next
    // one is grabbed, so a frame that could not be written is told by the call after it, or by
    // CloseAvi.
    int32_t AddFrame();
    // Moves the next frame's position on to `position`, when that lies ahead: the periods in
    // between pass without a frame, and the file shows the previous picture for them.
    void SkipTo(int32_t position);
    // Finishes the file with the frames written. Returns 1, or 0 when finishing it failed
    // (LastError() says why). Closing a writer with no open file does nothing and returns 1.
    int32_t CloseAvi();

    bool IsOpen() const { return Stream != nullptr || mp4_ != nullptr; }
    // Whether the last CloseAvi found no frame in the file and removed it.
    bool FileRemoved() const { return fileRemoved_; }
    const std::string& LastError() const { return lastError_; }

    CBmp Frame;
    PAVISTREAM Stream = nullptr;
    AVISTREAMINFOA StreamInfo{};
    unsigned char* FrameBits = nullptr;
    PAVIFILE AviFile = nullptr;
    int32_t FrameIndex = 0;
    int32_t OriginX = 0, OriginY = 0;
    int32_t Width = 0, Height = 0;

  private:
    int32_t Fail(const std::string& reason);
    // The stream of an AVI file, its header and format for the options' frames.
    int32_t CreateAviStream(int32_t stepMs);
    // Writes the picture grabbed into slot as the frame at position of the AVI file; on the
    // frame writer's thread.
    bool WriteAviFrame(int slot, int32_t position, std::string* error);

    // Kept for the whole recording, so a frame allocates nothing: the screen, and a memory
    // context holding the bitmap each frame is grabbed into.
    ScopedDC screen_;
    ScopedDC memory_;
    // The bitmaps frames are grabbed into, in turn; bitmap_ is the one the next grab fills.
    ScopedBitmap slots_[recording::FrameWriter::kSlots];
    int slot_ = 0;
    HBITMAP bitmap_ = nullptr;
    std::string lastError_;
    bool fileRemoved_ = false;
    RecordOptions options_;
    // The compressed formats' encoders, kept from the start of a recording to its end.
    MjpegEncoder jpeg_;
    BITMAPINFOHEADER jpegFormat_{};
    std::unique_ptr<mp4::Mp4Writer> mp4_;
    // An AVI's frames go through it; an MP4 writer has a thread of its own.
    std::unique_ptr<recording::FrameWriter> writer_;
};
