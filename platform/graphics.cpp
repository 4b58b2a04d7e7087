/*
 * Gives bitmaps pixels that are allocated lazily, and draws on them or on the screen through
 * canvases. Resizing a bitmap only records numbers; the next access to the image, for saving, text
 * or a copy, goes through Materialize, which brings the stored pixels to that size. BitBlt wraps
 * its source context in a canvas and hands over to CopyRect, which grabs from the screen into the
 * bitmap. Operations on the wrong kind of canvas throw logic_error.
 */
#include "platform/graphics.h"

#include <QFontMetrics>
#include <QPainter>
#include <stdexcept>

#include "platform/imageio/bmp_file.h"
#include "platform/screen_draw.h"
#include "platform/screen_grab.h"
#include "platform/sysutils.h"

TBitmap::TBitmap() = default;

void TBitmap::SetWidth(int width) {
    Resize(width, Height());
}
void TBitmap::SetHeight(int height) {
    Resize(Width(), height);
}

void TBitmap::Resize(int width, int height) {
    // The pixels follow on first use, so a bitmap that is sized and then filled whole by a grab
    // never pays for clearing 8 MB it is about to overwrite.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

void TBitmap::Materialize(bool keepPixels) const {
    // Compares with the size last built, not the last one set: going from 100 to 50 and back to
    // 100 wide with no access between leaves the pixels untouched.
    if (image_.width() == width_ && image_.height() == height_) return;
    QImage resized;
    if (width_ > 0 && height_ > 0) {
        resized = QImage(width_, height_, QImage::Format_RGB32);
        // Throwing here leaves image_ as it was while width_ and height_ hold the new size, so the
        // next access tries again.
        if (resized.isNull())
            throw Exception(QString::fromUtf8("内存不足，无法创建 %1 × %2 像素的位图。")
                                .arg(width_)
                                .arg(height_));
        if (keepPixels) {
            // What the old size held stays; new pixels are black.
            resized.fill(Qt::black);
            if (!image_.isNull()) {
                QPainter painter(&resized);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(0, 0, image_);
            }
        }
    }
    image_ = std::move(resized);
}

// After a size change the pixels are uninitialised, so the caller must write them all.
QImage& TBitmap::PixelsToOverwrite() {
    Materialize(false);
    return image_;
}

void TBitmap::SaveToFile(const AnsiString& path) const {
    // A new file is written straight, which is what every shot does; a user's file is only
    // replaced once its successor is safely on the disk.
    if (FileExists(path))
        ReplaceBmpFile(path, Image(), depth_);
    else
        SaveBmpFile(path, Image(), depth_);
}

void TBitmap::SaveToNewFile(const AnsiString& path) const {
    SaveBmpFile(path, Image(), depth_);
}

void TBitmap::LoadFromFile(const AnsiString& path) {
    // A failed load throws before the assignment, so the old picture and size stay.
    image_ = LoadBmpFile(path, &depth_);
    width_ = image_.width();
    height_ = image_.height();
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
    if (!bitmap_ || !source.dc_ || dest.Width() != sourceRect.Width() ||
        dest.Height() != sourceRect.Height())
        throw std::logic_error("CopyRect copies equal rectangles from the screen into a bitmap");
    TPoint origin = DcOrigin(source.dc_);
    // A partial copy must keep the pixels around dest, so only a full cover may skip preserving
    // them.
    bool whole = dest.Left == 0 && dest.Top == 0 && dest.Width() == bitmap_->Width() &&
                 dest.Height() == bitmap_->Height();
    GrabScreen(whole ? bitmap_->PixelsToOverwrite() : bitmap_->Image(), dest.Left, dest.Top,
               origin.X + sourceRect.Left, origin.Y + sourceRect.Top, dest.Width(), dest.Height());
}

void BitBlt(TCanvas& dest, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rop) {
    if (rop != SRCCOPY) throw std::logic_error("BitBlt only copies");
    TCanvas sourceCanvas(source);
    dest.CopyRect(TRect{x, y, x + width, y + height}, sourceCanvas,
                  TRect{sourceX, sourceY, sourceX + width, sourceY + height});
}

void TCanvas::TextOut(int x, int y, const QString& text) {
    if (!bitmap_) throw std::logic_error("TextOut draws on bitmaps");
    QImage& image = bitmap_->Image();
    if (image.isNull() || text.isEmpty()) return;
    QPainter painter(&image);
    QFont font = Font.ToQFont();
    painter.setFont(font);
    QFontMetrics metrics(font);
    if (bkMode_ == OPAQUE)
        painter.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), Qt::white);
    painter.setPen(ColorToQColor(Font.Color()));
    // drawText takes the baseline, not the top: with y = 10 and an ascent of 12 it is given 22.
    painter.drawText(x, y + metrics.ascent(), text);
}

void TCanvas::Polyline(const TPoint* points, int count) {
    if (!dc_ || !Pen.Xor) throw std::logic_error("Polyline draws with an XOR pen on the screen");
    // The mask drops the alpha byte, so 0xFF112233 becomes 0x112233.
    DrawXorPolyline(dc_, points, count, ColorToQColor(Pen.Color).rgb() & 0xFFFFFFu, Pen.Width);
}
