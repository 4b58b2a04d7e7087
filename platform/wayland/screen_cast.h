// The screen as a live stream, for recordings on Wayland: the desktop portal's ScreenCast shares
// one monitor after the user agrees (once: the restore token lets later recordings skip the
// dialog), and its frames arrive through PipeWire.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <memory>

class PipeWireStream;

class ScreenCast : public QObject {
    Q_OBJECT
  public:
    ScreenCast();
    ScreenCast(const ScreenCast&) = delete;
    ScreenCast& operator=(const ScreenCast&) = delete;
    ~ScreenCast() override;

    // Asks the portal for a monitor and waits, up to timeoutMs in all, until its first frame has
    // arrived. `restoreToken` (may be empty) is the one a previous Open handed back; the token to
    // keep for the next time goes to *newRestoreToken (empty when the portal gave none). False
    // with one sentence in Chinese in *error when there is no stream: no portal, the user
    // cancelled or the desktop refused, no answer in time, PipeWire out of reach, no frame.
    // Runs a local event loop while it waits for the portal. With withPointer the frames show the
    // pointer where the portal can draw it into them, and none otherwise.
    bool Open(const QString& restoreToken, QString* newRestoreToken, QString* error, int timeoutMs,
              bool withPointer = false);

    // Copies the screen rectangle (x, y, width, height), in screen coordinates, from the latest
    // frame into `dest` (QImage::Format_RGB32) at (destX, destY). What lies outside the shared
    // monitor comes out black. The screen sends frames only when it changes, so the same frame
    // may be copied many times. Allocates nothing unless `dest` shares its pixels with another
    // image. False before the first frame and for a destination of another format.
    bool CopyLatest(QImage& dest, int destX, int destY, int x, int y, int width, int height);

    // Empty while the stream runs; why it stopped, in Chinese, once it stopped by itself (the
    // user stopped sharing, the desktop closed the session, PipeWire went away).
    QString Ended();

    // Stops the stream and closes the portal's session; the destructor does the same.
    void Close();

    // The size of the frames and the monitor's top-left corner on the desktop.
    QSize StreamSize();
    QPoint StreamPosition() const { return position_; }

    // How many frames have arrived since Open; frames come only when the screen changes.
    quint64 FramesReceived();

  private slots:
    void OnSessionClosed(const QVariantMap& details);

  private:
    bool Fail(QString* error, const QString& message);

    QString session_;
    QPoint position_;
    QSize portalSize_;
    QString sessionEnded_;
    std::unique_ptr<PipeWireStream> stream_;
};
