#include "platform/trayicon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

#include "platform/application.h"

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), icon_(new QSystemTrayIcon(this)) {
    if (Application) icon_->setToolTip(Application->Title);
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

void TTrayIcon::SetBalloonHint(const QString& text) {
    int length = std::min<int>(text.size(), kMaxBalloonChars);
    // Never keep half of a character that needs two UTF-16 units.
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate()) --length;
    balloonHint_ = text.left(length);
}

void TTrayIcon::ShowBalloonHint() {
    int timeout = std::max(BalloonTimeout, kMinBalloonMs);
    if (balloonHint_ == shownText_ && shownAt_.isValid() && shownAt_.elapsed() < shownForMs_ - 1000)
        return;
    shownText_ = balloonHint_;
    shownAt_.start();
    shownForMs_ = timeout;
    if (icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_->showMessage(QString(), balloonHint_, QSystemTrayIcon::NoIcon, timeout);
        return;
    }
    if (!ShowDesktopNotification(timeout)) ShowOwnNotice(timeout);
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
    call << (Application ? Application->Title : QString()) << 0u << QString() << balloonHint_
         << QString() << QStringList() << QVariantMap() << timeoutMs;
    return bus.send(call);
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
