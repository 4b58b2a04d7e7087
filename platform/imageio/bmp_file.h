// Windows BMP files: the saver writes what every viewer reads, the loader accepts the variants
// that other programs write.
#pragma once

#include <QImage>
#include <cstddef>

#include "platform/codepage.h"

// The pixel formats the saver writes, all uncompressed and bottom-up.
enum class BmpDepth {
    Rgb555,  // 16 bits, 5-5-5 with the top bit 0, as BI_RGB
    Rgb565,  // 16 bits, 5-6-5, as BI_BITFIELDS
    Bgr24,   // 24 bits
    Bgrx32,  // 32 bits with every fourth byte 0
};

// Saves the image as an uncompressed bottom-up BMP with a BITMAPINFOHEADER, 72 dpi, at `depth`.
// The image is expected in QImage::Format_RGB32 (other formats are converted first, which costs
// a copy); any alpha is dropped, and 32-bit pixels have their fourth byte written as 0, whatever
// the image holds there. A null image gives a valid file of 0 × 0 pixels. The file must be new:
// throws EFileExists when anything has the name (see WriteNewFile), EFCreateError or EWriteError;
// a failed save leaves no file behind.
void SaveBmpFile(const AnsiString& path, const QImage& image, BmpDepth depth = BmpDepth::Bgrx32);

// As SaveBmpFile, but for a path that may name a file the user has: the image goes to a new file
// beside it, which is flushed to the disk and then renamed over it, so a failed save leaves the
// old file whole and no temporary file behind. Symbolic links are followed. An existing target
// that is read-only or not a regular file is refused with EFCreateError. A new file gets the
// usual permissions (0666 less the umask); a replaced one keeps its mode.
void ReplaceBmpFile(const AnsiString& path, const QImage& image, BmpDepth depth);

// Reads and decodes a BMP file. Throws EFOpenError when the file cannot be read and
// EInvalidGraphic, naming the file in Chinese words with DecodeBmp's detail in brackets, when its
// content is not a BMP that DecodeBmp accepts.
// `depthToKeep`, when given, receives the depth that saving the picture again should use.
QImage LoadBmpFile(const AnsiString& path, BmpDepth* depthToKeep = nullptr);

// Decodes a BMP held in memory into a QImage::Format_RGB32 image whose alpha bytes are 0xFF.
//
// Accepted: BITMAPCOREHEADER, BITMAPINFOHEADER and its V2, V3, V4 and V5 extensions; 1, 4 and 8
// bits per pixel with a colour table (a pixel whose index lies past the table is black), also
// RLE4 and RLE8 compressed (pixels the stream skips take the table's first colour); 16 bits as
// 5-5-5 or with bit field masks, 24 bits, 32 bits as B,G,R,X or with bit field masks; rows
// bottom-up or, uncompressed, top-down. Every uncompressed row must be present with its padding
// to four bytes. Any alpha channel is ignored. JPEG and PNG compression are rejected, as are
// images of more than 2^28 pixels (1 GiB once decoded).
//
// `depthToKeep`, when given, receives the depth to save the picture with so that nothing it
// holds is lost without making it larger than need be: 16-bit pictures stay 5-5-5 or, with any
// other masks, become 5-6-5; 24- and 32-bit pictures keep their depth; pictures with a colour
// table become 24-bit.
//
// Throws EInvalidGraphic, with a message naming what is wrong, for anything else: English
// technical detail, which LoadBmpFile puts in brackets after the words the user reads. Throws
// Exception when there is no memory for the decoded image. Never reads outside
// [data, data + size).
QImage DecodeBmp(const unsigned char* data, size_t size, BmpDepth* depthToKeep = nullptr);
