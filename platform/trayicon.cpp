#include "platform/trayicon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

#include "platform/application.h"

TTrayIcon::TTrayIcon(QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(this)), shownFor_(new QTimer(this)) {
    if (Application) icon_->setToolTip(Application->Title);
    shownFor_->setSingleShot(true);
    connect(shownFor_, &QTimer::timeout, this, &TTrayIcon::EndBalloon);
}

TTrayIcon::~TTrayIcon() {
    icon_->hide();
    delete ownNotice_;
}

void TTrayIcon::SetIcon(const QIcon& icon) {
    icon_->setIcon(icon);
}
void TTrayIcon::SetPopupMenu(QMenu* menu) {
    icon_->setContextMenu(menu);
}
void TTrayIcon::SetVisible(bool visible) {
    icon_->setVisible(visible);
}
bool TTrayIcon::Visible() const {
    return icon_->isVisible();
}

bool TTrayIcon::HostShowsIcon() const {
    return icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetBalloonHint(const QString& text) {
    int length = std::min<int>(text.size(), kMaxBalloonChars);
    // Never keep half of a character that needs two UTF-16 units.
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) --length;
    balloonHint_ = text.left(length);
}

void TTrayIcon::ShowBalloonHint() {
    const int timeout = std::max(BalloonTimeout, kMinBalloonMs);
    const bool atIcon = HostShowsIcon();
    if (atIcon && balloonHint_ == shownText_ && Showing()) {
        shownFor_->start(timeout);
        return;
    }
    shownText_ = balloonHint_;
    if (atIcon) {
        icon_->showMessage(QString(), balloonHint_, QSystemTrayIcon::NoIcon, timeout);
        AdoptBalloon();
        shownFor_->start(timeout);
        return;
    }
    // A notification server replaces its notice in place and restarts its time-out; our own
    // notice does the same. Neither needs the check above.
    if (ShowDesktopNotification(timeout)) return;
    // A Wayland client cannot place a window or keep it from taking the focus: a tiling
    // compositor would make the notice a window beside the others and give it the keys.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        emit NoticeUnshown(balloonHint_, timeout);
    else
        ShowOwnNotice(timeout);
}

bool TTrayIcon::Showing() const {
    // Qt's balloon closes (and goes) when the user clicks it; only a balloon still on screen is
    // kept up.
    if (ownBalloon_) return balloon_ && balloon_->isVisible();
    // A notice shown by another process (a status-notifier host) cannot be seen from here: it
    // counts as showing for its time-out.
    return shownFor_->isActive();
}

void TTrayIcon::AdoptBalloon() {
    balloon_ = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QBalloonTip") && widget->isVisible()) {
            balloon_ = widget;
            widget->installEventFilter(this);
        }
    }
    ownBalloon_ = balloon_ != nullptr;
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    // The balloon's own timer would close it at the time-out it was first shown with; while the
    // same notice is being kept up, shownFor_ decides when it goes.
    if (watched == balloon_ && event->type() == QEvent::Timer && shownFor_->isActive()) return true;
    return QObject::eventFilter(watched, event);
}

void TTrayIcon::EndBalloon() {
    if (!balloon_ || !balloon_->isVisible()) return;
    // As the balloon itself does: not from under the pointer of a user who is reading it.
    if (balloon_->underMouse()) {
        shownFor_->start(1000);
        return;
    }
    balloon_->close();
}

bool TTrayIcon::ShowDesktopNotification(int timeoutMs) {
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                       service, QStringLiteral("Notify"));
    // No title of its own: the text is the notice's summary line.
    call << (Application ? Application->Title : QString()) << notificationId_ << QString()
         << balloonHint_ << QString() << QStringList() << QVariantMap() << timeoutMs;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint32_t> reply = *w;
        if (reply.isValid()) notificationId_ = reply.value();
        w->deleteLater();
    });
    return true;
}

void TTrayIcon::ShowOwnNotice(int timeoutMs) {
    if (!ownNotice_) {
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("TrayNotice"));
        label->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        label->setAttribute(Qt::WA_ShowWithoutActivating);
        label->setWordWrap(true);
        label->setMargin(10);
        label->setMaximumWidth(360);
        label->setStyleSheet(QStringLiteral(
            "QLabel { background: #ffffe1; color: black; border: 1px solid #767676; }"));
        ownNotice_ = label;
        auto* hideTimer = new QTimer(label);
        hideTimer->setObjectName(QStringLiteral("HideTimer"));
        hideTimer->setSingleShot(true);
        connect(hideTimer, &QTimer::timeout, label, &QWidget::hide);
    }
    auto* label = static_cast<QLabel*>(ownNotice_.data());
    label->setText(balloonHint_);
    label->adjustSize();
    // Where a notification area would be: the bottom-right corner of the primary screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        label->move(area.right() - label->width() - 12, area.bottom() - label->height() - 12);
    }
    label->show();
    label->raise();
    label->findChild<QTimer*>(QStringLiteral("HideTimer"))->start(timeoutMs);
}
