#include "recording/CAvi.h"

#include <cstring>

namespace {

bool SupportedBitCount(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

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
                      int32_t stepMs) {
    CloseAvi();
    if (!SupportedBitCount(bitCount))
        return Fail("颜色位数 " + std::to_string(bitCount) +
                    " 不能录像（可用 1、4、8、16、24、32）");
    OriginX = rect.Left;
    OriginY = rect.Top;
    Width = rect.Right - rect.Left;
    Height = rect.Bottom - rect.Top;
    if (Width <= 0 || Height <= 0)
        return Fail("录像区域是空的（" + std::to_string(Width) + " × " + std::to_string(Height) +
                    "）");

    if (AVIFileOpenA(&AviFile, fileName.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK) {
        AviFile = nullptr;
        return Fail(AVIGetLastError());
    }
    // The first grab only sizes the frame; it is not written. A grab that fails leaves a file
    // without a header, which closing removes.
    try {
        screen_ = GetDC(0);
        bitmap_ = CBmp::CaptureRect(screen_.get(), rect);
        Frame.InitDib(bitmap_.get(), bitCount);
        FrameBits = Frame.Pixels;
        memory_ = CreateCompatibleDC(screen_.get());
        SelectObject(memory_.get(), bitmap_.get());
    } catch (const std::exception& error) {
        return Fail(error.what());
    }

    std::memset(&StreamInfo, 0, sizeof StreamInfo);
    StreamInfo.fccType = streamtypeVIDEO;
    StreamInfo.fccHandler = 0;
    // Frames are taken every stepMs, so they play back at that rate, in real time.
    StreamInfo.dwScale = stepMs > 0 ? static_cast<uint32_t>(stepMs) : 1;
    StreamInfo.dwRate = stepMs > 0 ? 1000 : 8;
    StreamInfo.dwSuggestedBufferSize = Frame.InfoHeader.biSizeImage;
    StreamInfo.rcFrame = {0, 0, Frame.InfoHeader.biWidth, Frame.InfoHeader.biHeight};
    if (AVIFileCreateStreamA(AviFile, &Stream, &StreamInfo) != AVIERR_OK) {
        Stream = nullptr;
        return Fail(AVIGetLastError());
    }
    FrameIndex = 0;
    return 1;
}

int32_t CAvi::AddFrame() {
    if (!Stream) {
        lastError_ = "没有打开的录像文件";
        return 0;
    }
    try {
        BitBlt(memory_.get(), 0, 0, Width, Height, screen_.get(), OriginX, OriginY, SRCCOPY);
        Frame.ReadDib(bitmap_.get(), Height);
    } catch (const std::exception& error) {
        lastError_ = error.what();
        return 0;
    }
    const bool table = Frame.PaletteSize > 0;
    const void* format = table ? static_cast<const void*>(Frame.InfoBlock) : &Frame.InfoHeader;
    int32_t formatSize = static_cast<int32_t>(40 + Frame.PaletteSize);
    if (AVIStreamSetFormat(Stream, FrameIndex, format, formatSize) != AVIERR_OK ||
        AVIStreamWrite(Stream, FrameIndex, 1, FrameBits,
                       static_cast<int32_t>(Frame.InfoHeader.biSizeImage), AVIIF_KEYFRAME, nullptr,
                       nullptr) != AVIERR_OK) {
        lastError_ = AVIGetLastError();
        return 0;
    }
    ++FrameIndex;
    return 1;
}

void CAvi::SkipTo(int32_t position) {
    if (position > FrameIndex) FrameIndex = position;
}

int32_t CAvi::CloseAvi() {
    // The last release finishes the file; a failure then is only told by the last error.
    AVIClearLastError();
    const bool finishing = Stream || AviFile;
    if (Stream) AVIStreamRelease(Stream);
    Stream = nullptr;
    if (AviFile) {
        AVIFileRelease(AviFile);
        AviFile = nullptr;
        Frame.FreeDib();
    }
    FrameBits = nullptr;
    if (memory_) SelectObject(memory_.get(), nullptr);
    memory_.reset();
    bitmap_.reset();
    screen_.reset();
    fileRemoved_ = finishing && AVILastFileRemoved();
    if (finishing && !AVIGetLastError().empty()) {
        lastError_ = AVIGetLastError();
        return 0;
    }
    return 1;
}
