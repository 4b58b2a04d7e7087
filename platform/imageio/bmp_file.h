// Windows BMP files: the saver writes what every viewer reads, the loader accepts the variants
// that other programs write.
#pragma once

#include <QImage>
#include <cstddef>

#include "platform/codepage.h"

// Saves the image as an uncompressed 32-bit bottom-up BMP with a BITMAPINFOHEADER, 72 dpi.
// The image is expected in QImage::Format_RGB32 (other formats are converted first, which costs
// a copy); the fourth byte of each pixel is written as 0, whatever the image holds there. A null
// image gives a valid file of 0 × 0 pixels. Throws EFCreateError or EWriteError; a failed save
// leaves no file behind.
void SaveBmpFile(const AnsiString& path, const QImage& image);

// Reads and decodes a BMP file. Throws EFOpenError when the file cannot be read and
// EInvalidGraphic when its content is not a BMP that DecodeBmp accepts.
QImage LoadBmpFile(const AnsiString& path);

// Decodes a BMP held in memory into a QImage::Format_RGB32 image whose alpha bytes are 0xFF.
//
// Accepted: BITMAPCOREHEADER, BITMAPINFOHEADER and its V2, V3, V4 and V5 extensions; 1, 4 and 8
// bits per pixel with a colour table (a pixel whose index lies past the table is black), 16 bits
// as 5-5-5 or with bit field masks, 24 bits, 32 bits as B,G,R,X or with bit field masks; rows
// bottom-up or top-down. Every row must be present with its padding to four bytes. Any alpha
// channel is ignored. RLE, JPEG and PNG compression are rejected, as are images of more than
// 2^28 pixels (1 GiB once decoded).
//
// Throws EInvalidGraphic, with a message naming what is wrong, for anything else. Never reads
// outside [data, data + size).
QImage DecodeBmp(const unsigned char* data, size_t size);
