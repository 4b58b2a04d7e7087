// The shared end of every shot: its file name, the BMP file and its JPEG copy.
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

#include "platform/clipboard.h"
#include "platform/imageio/jpeg.h"
#include "platform/program_paths.h"
#include "platform/sysutils.h"
#include "shell/UFrmMain.h"

namespace {

// Names lost to a race before the save gives up: each loss means something else made a file
// with the very name just found free, which only a program racing on purpose keeps doing.
constexpr int kNameAttempts = 100;

// A relative folder in the settings is taken from the program's folder, where a portable copy
// keeps its settings and by default its captures, never from wherever the program happened to be
// started. An installed copy's program folder belongs to the system; there it is taken from the
// user's home folder. The setting itself stays as the user wrote it.
AnsiString AbsoluteFolder(const AnsiString& folder) {
    if (folder.empty() || folder[0] == '/') return folder;
    const AnsiString base =
        InstalledDataFolder().empty() ? ProgramFolder() : ToAnsi(QDir::homePath()) + "/";
    return base + folder;
}

}  // namespace

AnsiString TFrmMain::MakeShotName(const char* extension) {
    // The tick remainder comes from the tick counter, not from the clock's milliseconds.
    std::string remainder = std::to_string(GetTickCount() % 1000u);
    AnsiString stem = ToAnsi(
        QString::fromStdString(FormatDateTime("yyyymmddhhnnss", std::time(nullptr)) + remainder));
    if (AutoPathName.empty()) {
        // The default folder of an installed copy is made on first use; one that cannot be made
        // fails the save, whose message names the file in it.
        AutoPathName = DefaultCaptureFolder();
        ForceDirectories(AutoPathName);
    }
    AnsiString base = AbsoluteFolder(AutoPathName) + "/" + stem;

    // Two shots in the same second with the same remainder would share a name: never overwrite
    // an earlier capture (nor a JPEG copy whose BMP was deleted), count on instead. A link at a
    // name takes it too, even one that leads nowhere: the file is made beside it, never through it.
    AnsiString ext(extension);
    auto taken = [&](const AnsiString& candidate) {
        return NameTaken(candidate + ext) || (ext == ".bmp" && NameTaken(candidate + ".bmp.jpg"));
    };
    AnsiString name = base;
    for (int n = 2; taken(name); ++n) name = base + "-" + std::to_string(n);
    return name;
}

void TFrmMain::SaveJpegCopy(const AnsiString& bmpPath) {
    // The copy is made from the file as written, so it carries exactly what the BMP holds.
    TBitmap bitmap;
    bitmap.LoadFromFile(bmpPath);
    TJPEGImage jpeg;
    jpeg.Assign(bitmap.Image());
    jpeg.Compress();
    jpeg.SaveToFile(bmpPath + ".jpg");
}

void TFrmMain::SaveShot(TBitmap& bitmap) {
    if (AutoMask) StampWatermark(bitmap);
    // The copy is compressed from the pixels in memory while the BMP is written on the other
    // core: the two are most of what the user waits for. It holds what the file holds as long as
    // the file keeps every pixel as it is; a BMP of 16 bits narrows the colours, so its copy is
    // made from the file once that is written.
    const bool fromMemory =
        bitmap.Depth() != BmpDepth::Rgb555 && bitmap.Depth() != BmpDepth::Rgb565;
    TJPEGImage copy;
    if (fromMemory) copy.Assign(bitmap.Image());
    // Both files are made new, never written through a link. A name that something took between
    // the choice and the write (another program, or a link planted in a shared folder) is given
    // up for the next free one, the BMP written already included, so the pair keeps one name.
    // The copy is written only after its BMP, so a BMP that cannot be written leaves no copy.
    for (int attempt = 0;; ++attempt) {
        const AnsiString name = MakeShotName() + ".bmp";
        try {
            if (fromMemory && copy.Data().empty()) {
                copy.CompressAlongside([&] { bitmap.SaveToNewFile(name); });
            } else {
                bitmap.SaveToNewFile(name);
            }
        } catch (const EFileExists&) {
            if (attempt < kNameAttempts) continue;
            throw;
        }
        try {
            if (fromMemory) {
                copy.SaveToFile(name + ".jpg");
            } else {
                SaveJpegCopy(name);
            }
        } catch (const EFileExists&) {
            ::unlink(AnsiToUtf8(name).c_str());
            if (attempt < kNameAttempts) continue;
            throw;
        }
        break;
    }
    // What was saved, watermark and all, is what the user pastes.
    if (ShotToClipboard) PutPictureOnClipboard(bitmap.Image());
    ++ShotsSaved;
}

bool TFrmMain::TakeShot(HDC source, const TRect& rect, const QString& notice) {
    // A window that closed before it was read (a dialog's button that closes it, clicked fast)
    // has no rectangle left, or has left only the screen beneath it in the pixels read. Either
    // way there is no shot of it: nothing is saved, which also spares the user an empty file that
    // no viewer opens.
    const auto vanished = [this] {
        Notify(ToAnsi(QStringLiteral("窗口已经关闭，没有截图！")));
        return false;
    };
    if (rect.Width() <= 0 || rect.Height() <= 0) return vanished();
    // A mode's band or outline is no part of any shot, whichever command takes it; the mode's
    // next move shows it again.
    ClearScreenFigures();
    TCanvas sourceCanvas(source);
    TBitmap bitmap;
    bitmap.SetWidth(rect.Width());
    bitmap.SetHeight(rect.Height());
    bitmap.Canvas().CopyRect(TRect{0, 0, rect.Width(), rect.Height()}, sourceCanvas, rect);
    // Checked after the read, so that a window that went while it was being read is caught too.
    // The desktop never goes; asking the display server about it would only keep the user
    // waiting for the answer.
    const HWND window = WindowFromDC(source);
    if (window != GetDesktopWindow() && !IsWindow(window)) return vanished();
    SaveShot(bitmap);
    if (notice.isEmpty()) return true;
    Notify(ToAnsi(notice));
    StartDelay();
    return true;
}

void TFrmMain::StartDelay() {
    if (!bDelay) return;
    ShotCount = 0;
    // Any number of seconds from the settings file: a delay longer than the timer holds (24 days)
    // waits as long as it can, and the product cannot overflow.
    const int64_t delayMs = int64_t{DelaySec} * 1000;
    TimerCap->SetInterval(static_cast<int>(std::clamp<int64_t>(
        delayMs, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    TimerCap->SetEnabled(true);
}
