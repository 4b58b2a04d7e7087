// The icon in the notification area, with its pop-up menu and balloon notices.
#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QSystemTrayIcon;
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
    // user.
    void ShowBalloonHint();

  private:
    bool ShowDesktopNotification(int timeoutMs);
    void ShowOwnNotice(int timeoutMs);

    QSystemTrayIcon* icon_;
    QString balloonHint_;
    // The notice on screen now, so that the same text shown again while it is still up (a
    // recording's notice at every tick) keeps it up instead of building a new balloon each time.
    QString shownText_;
    QElapsedTimer shownAt_;
    int shownForMs_ = 0;
    QPointer<QWidget> ownNotice_;
};
