// Bitmaps and canvases: the in-memory images that captures fill and files are written from.
#pragma once

#include <QImage>
#include <memory>

#include "platform/codepage.h"
#include "platform/font.h"
#include "platform/imageio/bmp_file.h"
#include "platform/windows.h"

class TBitmap;

// A drawing surface: either a bitmap's pixels or a device context on the screen.
class TCanvas {
  public:
    // A canvas on a device context that someone else owns and releases.
    explicit TCanvas(HDC dc) : dc_(dc) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    HDC Handle() const { return dc_; }

    // The pen lines are drawn with. On the screen only the XOR pen is used: drawing the same
    // lines twice restores every pixel.
    struct TPen {
        TColor Color = clBlack;
        int Width = 1;
        bool Xor = false;
    };
    TPen Pen;
    // The connected line through the points, each segment leaving out its end point, in the
    // context's coordinates (on a screen context).
    void Polyline(const TPoint* points, int count);

    // The font text is drawn in; its colour is the text's colour.
    TFont Font;
    // OPAQUE fills each text's cell with white behind it; TRANSPARENT draws the glyphs alone.
    void SetBkMode(int mode) { bkMode_ = mode; }
    // Draws text with the top-left corner of its cell at (x, y); what falls outside is clipped.
    void TextOut(int x, int y, const QString& text);

    // Copies source's rect into dest of this canvas, pixel for pixel (both of the same size).
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);

  private:
    friend class TBitmap;
    explicit TCanvas(TBitmap* owner) : bitmap_(owner) {}

    HDC dc_ = nullptr;
    TBitmap* bitmap_ = nullptr;
    int bkMode_ = 2;
};

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// A device bitmap: 32 bits a pixel, B,G,R,X in memory, as a screen of depth 24 has them (other
// screens are converted as they are copied in).
class TBitmap {
  public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Resizing keeps the pixels that still fit and fills new ones with black.
    void SetWidth(int width);
    void SetHeight(int height);

    TCanvas& Canvas() { return canvas_; }

    // A standard uncompressed BMP of the bitmap: at the screen's 32 bits, or for a picture loaded
    // from a file at that file's depth (24 bits for one with a colour table). An existing file
    // is replaced whole or not at all.
    void SaveToFile(const AnsiString& path) const;
    // As SaveToFile, to a file that must be new: EFileExists when anything has the name.
    void SaveToNewFile(const AnsiString& path) const;
    void LoadFromFile(const AnsiString& path);
    // The depth its BMP is written at.
    BmpDepth Depth() const { return depth_; }

    QImage& Image() {
        Materialize(true);
        return image_;
    }
    const QImage& Image() const {
        Materialize(true);
        return image_;
    }
    // The pixels, for a caller that is about to overwrite every one of them.
    QImage& PixelsToOverwrite();

  private:
    void Resize(int width, int height);
    void Materialize(bool keepPixels) const;

    // The size is kept apart from the pixels, which exist only once both sides are non-zero.
    int width_ = 0, height_ = 0;
    mutable QImage image_;
    BmpDepth depth_ = BmpDepth::Bgrx32;
    TCanvas canvas_{this};
};

// Copies a width × height block of the source context, from (sourceX, sourceY) of its origin, to
// (x, y) of the canvas. The program only copies (SRCCOPY).
void BitBlt(TCanvas& dest, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rop);
