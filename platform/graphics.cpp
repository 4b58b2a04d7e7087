#include "platform/graphics.h"

#include <QPainter>
#include <stdexcept>

#include "platform/imageio/bmp_file.h"
#include "platform/sysutils.h"
#include "platform/screen_grab.h"

TBitmap::TBitmap() = default;

void TBitmap::SetWidth(int width) { Resize(width, Height()); }
void TBitmap::SetHeight(int height) { Resize(Width(), height); }

void TBitmap::Resize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    QImage resized;
    if (width > 0 && height > 0) {
        resized = QImage(width, height, QImage::Format_RGB32);
        if (resized.isNull())
            throw Exception(QStringLiteral("Not enough memory for a bitmap of %1 × %2 pixels.")
                                .arg(width)
                                .arg(height));
        resized.fill(Qt::black);
        if (!image_.isNull()) {
            QPainter painter(&resized);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, 0, image_);
        }
    }
    image_ = std::move(resized);
}

void TBitmap::SaveToFile(const AnsiString& path) const { SaveBmpFile(path, image_); }

void TBitmap::LoadFromFile(const AnsiString& path) {
    image_ = LoadBmpFile(path);
    width_ = image_.width();
    height_ = image_.height();
}

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
    if (!bitmap_ || !source.dc_ || dest.Width() != sourceRect.Width() ||
        dest.Height() != sourceRect.Height())
        throw std::logic_error("CopyRect copies equal rectangles from the screen into a bitmap");
    TPoint origin = DcOrigin(source.dc_);
    GrabScreen(bitmap_->Image(), dest.Left, dest.Top, origin.X + sourceRect.Left,
               origin.Y + sourceRect.Top, dest.Width(), dest.Height());
}

void BitBlt(TCanvas& dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
    if (rop != SRCCOPY) throw std::logic_error("BitBlt only copies");
    TCanvas sourceCanvas(source);
    dest.CopyRect(TRect{x, y, x + width, y + height}, sourceCanvas,
                  TRect{sourceX, sourceY, sourceX + width, sourceY + height});
}
