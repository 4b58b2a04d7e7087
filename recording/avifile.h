// A small AVI file writer with the calls the recorder makes: open a file, create a stream, set its
// format, write frames, release the stream and the file.
//
// A recording is one video stream, either of uncompressed bottom-up DIB frames or of Motion-JPEG
// frames (one JPEG picture each, made by MjpegEncoder in recording/mjpeg_encoder.h). Files grow
// past the 1 GiB
// of a plain AVI as OpenDML (RIFF AVIX segments with their own indexes), and the headers are
// kept current while recording, so that a recording cut short by a crash or SIGKILL stays readable
// up to the last update.
//
// All calls on one file and its stream belong on one thread; different files may be written on
// different threads.
#pragma once

#include <cstdint>
#include <string>

using HRESULT = int32_t;

// The error codes are numbers in the AVI facility's range (0x80044000 and up), as AVI tools have
// long reported them, so that a code in a message or a log is recognised by anyone who has met
// one before.
constexpr HRESULT AviError(uint32_t code) {
    return static_cast<HRESULT>(0x80044000u | code);
}
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = AviError(101);
constexpr HRESULT AVIERR_BADFORMAT = AviError(102);
constexpr HRESULT AVIERR_NOMEM = AviError(103);
constexpr HRESULT AVIERR_BADPARAM = AviError(106);
constexpr HRESULT AVIERR_BADHANDLE = AviError(108);
constexpr HRESULT AVIERR_FILEWRITE = AviError(110);
constexpr HRESULT AVIERR_FILEOPEN = AviError(111);

constexpr uint32_t OF_WRITE = 0x1;
constexpr uint32_t OF_CREATE = 0x1000;
constexpr uint32_t AVIIF_KEYFRAME = 0x10;
constexpr uint32_t streamtypeVIDEO = 0x73646976;  // "vids"

struct AVIRECT {
    int32_t left, top, right, bottom;
};

struct AVISTREAMINFOA {
    uint32_t fccType, fccHandler, dwFlags, dwCaps;
    uint16_t wPriority, wLanguage;
    uint32_t dwScale, dwRate, dwStart, dwLength, dwInitialFrames, dwSuggestedBufferSize, dwQuality,
        dwSampleSize;
    AVIRECT rcFrame;
    uint32_t dwEditCount, dwFormatChangeCount;
    char szName[64];
};
// The stream header written to the file is filled from these fields; a field that moved would go
// to the wrong place.
static_assert(sizeof(AVISTREAMINFOA) == 140, "the stream information has its fixed layout");

class AviFile;
class AviStream;
using PAVIFILE = AviFile*;
using PAVISTREAM = AviStream*;

// Counted, and otherwise without effect: the writer needs no global set-up.
void AVIFileInit();
void AVIFileExit();

// Creates the file at a narrow (GB18030) path, or empties an existing one. `mode` must be
// OF_WRITE | OF_CREATE and `handler` null: the writer only writes new AVI files. AVIERR_FILEOPEN
// when the file cannot be created.
HRESULT AVIFileOpenA(PAVIFILE* file, const char* narrowPath, uint32_t mode, const void* handler);

// The file's one stream: video ("vids") with dwScale and dwRate not 0, uncompressed (fccHandler 0
// or "DIB ") or Motion-JPEG (fccHandler "MJPG", mmioFOURCC('M','J','P','G'), 0x47504A4D). The
// header is written at once, so the file is a valid AVI from here on. The file's suggested buffer
// size is the caller's dwSuggestedBufferSize raised to the frame size (uncompressed) or to the
// largest picture written so far (Motion-JPEG, kept current in the file with the counts; a caller
// that gives 0 gets exactly the largest picture), and avih's data rate follows it.
HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info);

// The frame format from `position` on. On an uncompressed stream: a BITMAPINFOHEADER of a
// bottom-up DIB (1, 4, 8, 16, 24 or 32 bits) and its colour table. On a Motion-JPEG stream: a
// 40-byte BITMAPINFOHEADER alone, biCompression "MJPG", biBitCount 24, biPlanes 1, positive
// biWidth and biHeight, biSizeImage = width × height × 3. Either kind of format on the other kind
// of stream is AVIERR_UNSUPPORTED. `position` is that of the frame written next (see
// AVIStreamWrite). Before the first frame the format may be anything valid; after it, the same
// bytes again change nothing, a new colour table alone is recorded as a palette change with the
// frame at `position`, and any other change, on a Motion-JPEG stream even an invalid block, is
// AVIERR_UNSUPPORTED.
HRESULT AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size);

// Appends one frame at `start`: on an uncompressed stream exactly the format's image size, on a
// Motion-JPEG stream one JPEG picture (starting FF D8) of at most biSizeImage × 2 + 64 KiB bytes,
// written with a pad byte when its size is odd (anything else is AVIERR_BADPARAM). The first frame
// is at 0; later ones may skip positions, whose time the file keeps as empty frames (players hold
// the picture before them, and the duration is every position's). A position before the next
// one, or a first frame after 0, is AVIERR_BADPARAM. An uncompressed frame or a JPEG picture
// stands alone, so each is indexed as a key frame whatever `flags` says. The data reaches the disk
// steadily from a thread of the file's own; a failure there ends the recording like a failed
// write.
// After a failed write (AVIERR_FILEWRITE) every later write and format change on the stream
// fails the same way; the frames before it stay in the file.
HRESULT AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* buffer,
                       int32_t size, uint32_t flags, int32_t* samplesWritten,
                       int32_t* bytesWritten);

// Both return the references left. The stream holds one on its file; when the last reference to
// the file goes, the file is finished (indexes written, every size and count final) and closed.
// A file that holds no frame is removed instead: one without a stream, one stopped before its
// first frame, one whose first frame the disk had no room for. A failure while finishing is
// reported through AVIGetLastError. A null or unknown handle gives 0 and does nothing.
uint32_t AVIStreamRelease(PAVISTREAM stream);
uint32_t AVIFileRelease(PAVIFILE file);

// Whether the last release on this thread that finished a file removed it for want of a frame,
// so that the caller can tell the user that no file was written. AVIClearLastError resets it.
bool AVILastFileRemoved();

// Why the last failing call on this thread failed, in UTF-8 words a notice can show after
// "录像失败：", e.g. 无法创建文件“/x/y.avi”（No such file or directory）, the system's wording of
// an error in brackets. A successful call leaves it as it was.
std::string AVIGetLastError();
// Forgets the last failure and the last removal, so that whether a release that finishes a file
// failed, or removed it, can be told from AVIGetLastError and AVILastFileRemoved afterwards.
void AVIClearLastError();

// The size past which a file moves on to a new RIFF segment, taken by files whose stream is
// created afterwards. Tests and benchmarks shrink it to reach the OpenDML layout with small
// files; 0, or more than the default of 1 GiB, restores the default.
void AVISetSegmentLimit(uint64_t bytes);
