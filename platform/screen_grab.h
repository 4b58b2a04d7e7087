// Reading pixels of the screen.
#pragma once

#include <QImage>

class ShmSegment;

// Copies the screen's rectangle (x, y, width, height) into dest at (destX, destY). Where the
// rectangle leaves the screen the pixels are black, as a copy from beyond a display's edge gives.
// dest is QImage::Format_RGB32; the parts of the rectangle that fall outside dest are skipped.
// destSegment, when given, is a shared segment that dest's pixels lie in, which the server can
// then write into directly.
// On X11 the screen is read through its root visual's masks (platform/x11/screen_pixels.h): depth
// 24 at 32 bits a pixel is the bitmaps' own layout and is copied as it is; other 32-bit layouts
// (depth 30) are converted in dest after the grab, 16-bit ones (depth 16 and 15) on the way into
// it. A screen of a layout that cannot be read (a colour map at depth 8, 24 bits a pixel, the other
// byte order) throws Exception saying so in Chinese before anything of dest is touched, as does a
// read that fails.
void GrabScreen(QImage& dest, int destX, int destY, int x, int y, int width, int height,
                const ShmSegment* destSegment = nullptr);

// A recording starts: on a desktop that hands the screen out as a stream (Wayland's screen-cast
// portal), the stream is opened and the grabs until CloseScreenStream come from its latest
// picture. False, with the reason in Chinese, when it cannot be opened. restoreToken is the
// desktop's leave from an earlier recording, replaced by the one to keep for the next.
// withPointer: the stream's pictures show the pointer, where the desktop draws it into them.
bool OpenScreenStream(QString* restoreToken, QString* error, bool withPointer = false);
void CloseScreenStream();
// Why the open stream ended by itself (the user stopped sharing), or empty while it runs.
QString ScreenStreamEnded();
// Draws the pointer as the user sees it into dest, a picture of the screen whose top-left pixel
// is the screen point (x, y): on X11 the server's pointer image (XFixes) at its place. Where the
// screen comes as a stream that carries the pointer itself (OpenScreenStream with withPointer),
// and where the pointer lies outside dest or is hidden, nothing is drawn; false then.
bool DrawScreenPointer(QImage& dest, int x, int y);

// Makes every screen grab fail with the given reason until it is called with an empty one: a
// grab can fail for reasons a test cannot bring about on a live server (the connection lost, the
// screen changing between the size check and the read), and what the callers do then is tested.
void SetScreenGrabFailureForTesting(const QString& reason);
