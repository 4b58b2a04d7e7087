// JPEG files, compressed by libjpeg-turbo.
#pragma once

#include <QImage>
#include <functional>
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

    // Compresses as Compress() does while `work` runs on a thread of its own, and returns once
    // both are done: the two take a core each. The work must not change the assigned pixels'
    // buffer (an image built over the caller's own buffer, written to in place). Throws what the
    // work threw, else what the compression threw; the thread is joined before either.
    void CompressAlongside(const std::function<void()>& work);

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
