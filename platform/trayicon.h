// The icon in the notification area, with its pop-up menu and balloon notices.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

class TTrayIcon : public QObject {
    Q_OBJECT
  public:
    explicit TTrayIcon(QObject* parent = nullptr);
    // Takes the icon out of the notification area at once.
    ~TTrayIcon() override;

    void SetIcon(const QIcon& icon);
    void SetPopupMenu(QMenu* menu);
    void SetVisible(bool visible);
    bool Visible() const;
    // Whether a notification area shows the icon now (a tray host on X11, a status-notifier host
    // on the bus): where none does, a hidden window has no icon to come back by.
    bool HostShowsIcon() const;

    // The notification area keeps at most 255 characters of a balloon's text.
    static constexpr int kMaxBalloonChars = 255;
    QString BalloonHint() const { return balloonHint_; }
    void SetBalloonHint(const QString& text);
    // Milliseconds. Balloons stay at least kMinBalloonMs on screen, as desktop notification areas
    // do, whatever is set here; the value set is kept.
    int BalloonTimeout = 10000;
    static constexpr int kMinBalloonMs = 3000;

    // Shows BalloonHint with no title and no icon: at the icon where a tray host runs, else as a
    // desktop notification, else in a notice window of our own, so a notice always reaches the
    // user. The same text again while its notice still shows (a recording's at every tick) keeps
    // that notice up, for the time-out from now, instead of building it anew. On Wayland a window
    // of our own would be a top-level the compositor places and focuses like any other, so there
    // the last resort is NoticeUnshown, for the program to show in a window of its own.
    void ShowBalloonHint();

  signals:
    void NoticeUnshown(const QString& text, int timeoutMs);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool Showing() const;
    void AdoptBalloon();
    void EndBalloon();
    bool ShowDesktopNotification(int timeoutMs);
    void ShowOwnNotice(int timeoutMs);

    QSystemTrayIcon* icon_;
    QString balloonHint_;
    // The text of the notice last shown, and until when it is kept up.
    QString shownText_;
    QTimer* shownFor_;
    // Qt's own balloon while it exists; its own time-out is overruled by shownFor_.
    QPointer<QWidget> balloon_;
    bool ownBalloon_ = false;
    // The desktop notification last sent, which the next one replaces in place.
    uint32_t notificationId_ = 0;
    QPointer<QWidget> ownNotice_;
};
