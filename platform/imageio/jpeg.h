// JPEG files, compressed by libjpeg-turbo.
#pragma once

#include <QImage>
#include <exception>
#include <thread>
#include <vector>

#include "platform/codepage.h"

// A bitmap to be saved as a JPEG: assign the pixels, compress, save. Compression is baseline
// (every viewer reads it), colour, 4:2:0 chroma subsampling, at quality 90.
class TJPEGImage {
  public:
    // Keeps the pixels as they are now, in QImage::Format_RGB32 (an implicitly shared copy: the
    // caller's image detaches when changed). An image built over a buffer of the caller's must
    // outlive the compression. Drops any earlier compressed data.
    void Assign(const QImage& bitmap);

    // Compresses the assigned pixels, replacing any earlier result. Throws Exception with
    // "Cannot compress an empty image" when nothing, or a 0 × 0 image, was assigned (a JPEG
    // cannot hold an image without pixels), and with libjpeg-turbo's message when it fails.
    void Compress();

    // Writes the compressed data to the file at the narrow `path`, compressing first if that has
    // not been done. Throws as Compress() does, and EFCreateError or EWriteError as WriteNewFile
    // does; a failed write leaves no file behind.
    void SaveToFile(const AnsiString& path) const;

    int CompressionQuality() const { return 90; }

    // The compressed JPEG file; empty before the first compression.
    const std::vector<unsigned char>& Data() const { return m_data; }

  private:
    void CompressInto(std::vector<unsigned char>& out) const;

    QImage m_bitmap;
    // A cache of the compressed pixels: SaveToFile fills it when it compresses on demand.
    mutable std::vector<unsigned char> m_data;
};

// A JPEG compressed on a thread of its own, so that the caller can write the same pixels elsewhere
// (a shot's BMP) on the other core meanwhile. The pixels are an implicitly shared copy taken at
// construction: the caller may go on reading its image, and an image it changes detaches first.
// The thread never outlives this object: Wait() joins it, and so does the destructor, which also
// runs when the caller's work throws.
class TBackgroundJpeg {
  public:
    explicit TBackgroundJpeg(const QImage& bitmap);
    ~TBackgroundJpeg();
    TBackgroundJpeg(const TBackgroundJpeg&) = delete;
    TBackgroundJpeg& operator=(const TBackgroundJpeg&) = delete;

    // The compressed image, once the thread is done; throws what TJPEGImage::Compress() threw,
    // at every call.
    const TJPEGImage& Wait();

  private:
    TJPEGImage m_jpeg;
    std::exception_ptr m_error;
    std::thread m_thread;
};
