#include "recording/CAvi.h"

#include <cstring>

#include "platform/screen_grab.h"
#include "recording/mp4_writer.h"

namespace {

bool SupportedBitCount(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kMjpg = FourCC('M', 'J', 'P', 'G');

// The JPEG copies of shots are made at this quality; the frames of a Motion-JPEG recording match
// them.
constexpr int kJpegQuality = 90;

}  // namespace

const char* RecordExtension(RecordFormat format) {
    return format == RecordFormat::Mp4 ? ".mp4" : ".avi";
}

CAvi::CAvi() {
    AVIFileInit();
}

CAvi::~CAvi() {
    CloseAvi();
    AVIFileExit();
}

int32_t CAvi::Fail(const std::string& reason) {
    // The reason the recording could not start is what the user needs, not what closing the
    // half-made file said afterwards.
    CloseAvi();
    lastError_ = reason;
    return 0;
}

int32_t CAvi::OpenAvi(const AnsiString& fileName, uint16_t bitCount, const TRect& rect,
                      int32_t stepMs, const RecordOptions& options) {
    CloseAvi();
    options_ = options;
    const bool uncompressed = options.format == RecordFormat::Avi;
    if (uncompressed && !SupportedBitCount(bitCount))
        return Fail("颜色位数 " + std::to_string(bitCount) +
                    " 不能录像（可用 1、4、8、16、24、32）");
    OriginX = rect.Left;
    OriginY = rect.Top;
    Width = rect.Right - rect.Left;
    Height = rect.Bottom - rect.Top;
    if (Width <= 0 || Height <= 0)
        return Fail("录像区域是空的（" + std::to_string(Width) + " × " + std::to_string(Height) +
                    "）");

    // The first grab only sizes the frame; it is not written.
    try {
        screen_ = GetDC(0);
        slots_[0] = CBmp::CaptureRect(screen_.get(), rect);
        // An MP4 writer copies each picture before the tick returns; the AVI's frames are
        // written while the next one is grabbed into the other bitmap.
        if (options.format != RecordFormat::Mp4)
            slots_[1] = CreateCompatibleBitmap(screen_.get(), Width, Height);
        slot_ = 0;
        bitmap_ = slots_[0].get();
        // The compressed formats read the grabbed bitmap as it is: it already holds the full
        // colour they encode.
        if (uncompressed) {
            Frame.InitDib(bitmap_, bitCount);
            FrameBits = Frame.Pixels;
        }
        memory_ = CreateCompatibleDC(screen_.get());
        SelectObject(memory_.get(), bitmap_);
    } catch (const std::exception& error) {
        return Fail(error.what());
    }

    FrameIndex = 0;
    if (options.format == RecordFormat::Mp4) {
        std::string error;
        mp4_ = mp4::Mp4Writer::Open(AnsiToUtf8(fileName), Width, Height,
                                    stepMs > 0 ? static_cast<uint32_t>(stepMs) : 125,
                                    options.quality, &error);
        return mp4_ ? 1 : Fail(error);
    }
    if (options.format == RecordFormat::MotionJpeg) {
        std::string error;
        if (!jpeg_.Start(Width, Height, kJpegQuality, &error)) return Fail(error);
    }
    if (AVIFileOpenA(&AviFile, fileName.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK) {
        AviFile = nullptr;
        return Fail(AVIGetLastError());
    }
    if (!CreateAviStream(stepMs)) return 0;
    writer_ = std::make_unique<recording::FrameWriter>(
        [this](int slot, int32_t position, std::string* error) {
            return WriteAviFrame(slot, position, error);
        });
    return 1;
}

int32_t CAvi::CreateAviStream(int32_t stepMs) {
    const bool jpeg = options_.format == RecordFormat::MotionJpeg;
    std::memset(&StreamInfo, 0, sizeof StreamInfo);
    StreamInfo.fccType = streamtypeVIDEO;
    StreamInfo.fccHandler = jpeg ? kMjpg : 0;
    // Frames are taken every stepMs, so they play back at that rate, in real time.
    StreamInfo.dwScale = stepMs > 0 ? static_cast<uint32_t>(stepMs) : 1;
    StreamInfo.dwRate = stepMs > 0 ? 1000 : 8;
    if (jpeg) {
        jpegFormat_ = BITMAPINFOHEADER{};
        jpegFormat_.biSize = sizeof jpegFormat_;
        jpegFormat_.biWidth = Width;
        jpegFormat_.biHeight = Height;
        jpegFormat_.biPlanes = 1;
        jpegFormat_.biBitCount = 24;
        jpegFormat_.biCompression = kMjpg;
        jpegFormat_.biSizeImage = static_cast<uint32_t>(Width) * static_cast<uint32_t>(Height) * 3;
        // The writer raises it to the largest picture as they come.
        StreamInfo.dwSuggestedBufferSize = 0;
        StreamInfo.rcFrame = {0, 0, Width, Height};
    } else {
        StreamInfo.dwSuggestedBufferSize = Frame.InfoHeader.biSizeImage;
        StreamInfo.rcFrame = {0, 0, Frame.InfoHeader.biWidth, Frame.InfoHeader.biHeight};
    }
    if (AVIFileCreateStreamA(AviFile, &Stream, &StreamInfo) != AVIERR_OK) {
        Stream = nullptr;
        return Fail(AVIGetLastError());
    }
    if (jpeg && AVIStreamSetFormat(Stream, 0, &jpegFormat_, sizeof jpegFormat_) != AVIERR_OK)
        return Fail(AVIGetLastError());
    return 1;
}

int32_t CAvi::AddFrame() {
    if (!IsOpen()) {
        lastError_ = "没有打开的录像文件";
        return 0;
    }
    // The bitmap to grab into may still be on its way to the file.
    if (writer_) writer_->WaitFree(slot_);
    try {
        BitBlt(memory_.get(), 0, 0, Width, Height, screen_.get(), OriginX, OriginY, SRCCOPY);
        if (options_.pointer) DrawScreenPointer(bitmap_->image, OriginX, OriginY);
    } catch (const std::exception& error) {
        lastError_ = error.what();
        return 0;
    }
    if (writer_) {
        if (!writer_->Submit(slot_, FrameIndex, &lastError_)) return 0;
        slot_ = (slot_ + 1) % recording::FrameWriter::kSlots;
        bitmap_ = slots_[slot_].get();
        SelectObject(memory_.get(), bitmap_);
    } else {
        const QImage& picture = bitmap_->image;
        if (!mp4_->WriteFrame(FrameIndex, picture.constBits(), picture.bytesPerLine())) {
            lastError_ = mp4_->LastError();
            return 0;
        }
    }
    ++FrameIndex;
    return 1;
}

bool CAvi::WriteAviFrame(int slot, int32_t position, std::string* error) {
    HBITMAP grabbed = slots_[slot].get();
    if (options_.format == RecordFormat::MotionJpeg) {
        const QImage& picture = grabbed->image;
        if (!jpeg_.Encode(picture.constBits(), picture.bytesPerLine(), error)) return false;
        if (AVIStreamWrite(Stream, position, 1, jpeg_.Data(), static_cast<int32_t>(jpeg_.Size()),
                           AVIIF_KEYFRAME, nullptr, nullptr) == AVIERR_OK)
            return true;
    } else {
        Frame.ReadDib(grabbed, Height);
        const bool table = Frame.PaletteSize > 0;
        const void* format = table ? static_cast<const void*>(Frame.InfoBlock) : &Frame.InfoHeader;
        const int32_t formatSize = static_cast<int32_t>(40 + Frame.PaletteSize);
        if (AVIStreamSetFormat(Stream, position, format, formatSize) == AVIERR_OK &&
            AVIStreamWrite(Stream, position, 1, FrameBits,
                           static_cast<int32_t>(Frame.InfoHeader.biSizeImage), AVIIF_KEYFRAME,
                           nullptr, nullptr) == AVIERR_OK)
            return true;
    }
    // The writer's reason is kept for the thread that made the call.
    *error = AVIGetLastError();
    return false;
}

void CAvi::SkipTo(int32_t position) {
    if (position > FrameIndex) FrameIndex = position;
}

int32_t CAvi::CloseAvi() {
    AVIClearLastError();
    bool finishing = Stream || AviFile;
    bool removed = false;
    std::string failure;
    // The frames handed over are written before the file is finished.
    if (writer_) {
        writer_->Finish(&failure);
        writer_.reset();
    }
    if (mp4_) {
        finishing = true;
        if (!mp4_->Finish()) failure = mp4_->LastError();
        removed = mp4_->Removed();
        mp4_.reset();
    }
    // The last release finishes the file; a failure then is only told by the last error.
    if (Stream) AVIStreamRelease(Stream);
    Stream = nullptr;
    if (AviFile) {
        AVIFileRelease(AviFile);
        AviFile = nullptr;
        removed = AVILastFileRemoved();
        if (!AVIGetLastError().empty()) failure = AVIGetLastError();
    }
    Frame.FreeDib();
    FrameBits = nullptr;
    if (memory_) SelectObject(memory_.get(), nullptr);
    memory_.reset();
    bitmap_ = nullptr;
    for (ScopedBitmap& slot : slots_) slot.reset();
    screen_.reset();
    fileRemoved_ = finishing && removed;
    if (finishing && !failure.empty()) {
        lastError_ = failure;
        return 0;
    }
    return 1;
}
