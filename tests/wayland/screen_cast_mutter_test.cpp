// The screen stream on GNOME's compositor (mutter, headless) through xdg-desktop-portal-gnome,
// whose share dialog the session's answerer accepts as a user would, until the test stops it.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>

#include "platform/wayland/screen_cast.h"
#include "tests/wayland/cast_checks.h"

namespace {

constexpr QRgb kBackground = 0x2080C0;
constexpr QRgb kBox = 0xE0A030;
const QRect kBoxRect(300, 200, 400, 250);

// The painter, full screen on the one monitor, so where its colours are is known exactly.
class PainterWindow {
  public:
    PainterWindow() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.setInputChannelMode(QProcess::ManagedInputChannel);
        process_.start(QStringLiteral(TOVRIX_WAYLAND_PAINTER),
                       {QString::number(kBackground, 16), QString::number(kBox, 16),
                        QString::number(kBoxRect.x()), QString::number(kBoxRect.y()),
                        QString::number(kBoxRect.width()), QString::number(kBoxRect.height())});
    }
    ~PainterWindow() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    void Repaint(QRgb background) {
        process_.write(QString::number(background, 16).toLatin1() + '\n');
        process_.waitForBytesWritten(5000);
    }

  private:
    QProcess process_;
};

// Whether the copied screen shows the painter: the box exactly where it was put, the background
// all around it.
bool ShowsPainter(ScreenCast& cast, QImage& screen, QRgb background) {
    if (!cast.CopyLatest(screen, 0, 0, 0, 0, screen.width(), screen.height())) return false;
    return PixelsOtherThan(screen, kBoxRect, kBox) == 0 &&
           PixelsOtherThan(screen, QRect(kBoxRect.left() - 40, kBoxRect.top() - 40, 40, 300),
                           background) == 0 &&
           PixelsOtherThan(screen, QRect(kBoxRect.right() + 1, kBoxRect.top(), 40, 250),
                           background) == 0 &&
           PixelsOtherThan(screen, QRect(kBoxRect.left(), kBoxRect.bottom() + 1, 400, 40),
                           background) == 0;
}

TEST(MutterCast, CopiesShowTheScreenAndFollowItsChanges) {
    ScreenCast cast;
    QString token, error;
    ASSERT_TRUE(cast.Open(QString(), &token, &error, 60000)) << qPrintable(error);
    // Only now: a full-screen window would keep the keyboard from the share dialog.
    PainterWindow painter;
    EXPECT_EQ(cast.StreamSize(), QSize(1920, 1080));
    EXPECT_EQ(cast.StreamPosition(), QPoint(0, 0));

    QImage screen(1920, 1080, QImage::Format_RGB32);
    ASSERT_TRUE(WaitUntil([&] { return ShowsPainter(cast, screen, kBackground); }, 20000))
        << "the painter never showed in the stream; the corner is " << std::hex
        << screen.pixel(10, 10);
    for (const QRgb next : {0x40C020u, 0x102030u}) {
        painter.Repaint(next);
        EXPECT_TRUE(WaitUntil([&] { return ShowsPainter(cast, screen, next); }, 20000))
            << "the repainted screen (" << std::hex << next << ") never reached the copy";
    }
    EXPECT_TRUE(cast.Ended().isEmpty());
}

// A pointing device on the headless desktop, which has none of its own (and mutter shows no
// pointer without one): the virtual pointer of a remote-desktop session of mutter's, there for as
// long as this object lives. Absolute motion is relative to a screen-cast stream of that session,
// which only anchors the coordinates; nobody reads it.
class VirtualPointer {
  public:
    VirtualPointer() {
        const QDBusMessage created =
            Call(kRemoteDesktop, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kRemoteDesktop,
                 QStringLiteral("CreateSession"), {});
        if (!Path(created, &session_)) return;
        const QDBusMessage id =
            Call(kRemoteDesktop, session_, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {kRemoteSession, QStringLiteral("SessionId")});
        if (!Ok(id)) return;
        const QString sessionId = id.arguments().at(0).value<QDBusVariant>().variant().toString();
        QString cast;
        if (!Path(Call(kScreenCast, QStringLiteral("/org/gnome/Mutter/ScreenCast"), kScreenCast,
                       QStringLiteral("CreateSession"),
                       {QVariantMap{{QStringLiteral("remote-desktop-session-id"), sessionId}}}),
                  &cast) ||
            !Path(Call(kScreenCast, cast, QStringLiteral("org.gnome.Mutter.ScreenCast.Session"),
                       QStringLiteral("RecordMonitor"), {QString(), QVariantMap()}),
                  &stream_))
            return;
        started_ = Ok(Call(kRemoteDesktop, session_, kRemoteSession, QStringLiteral("Start"), {}));
    }
    ~VirtualPointer() {
        if (!session_.isEmpty())
            Call(kRemoteDesktop, session_, kRemoteSession, QStringLiteral("Stop"), {});
    }
    VirtualPointer(const VirtualPointer&) = delete;
    VirtualPointer& operator=(const VirtualPointer&) = delete;

    // Empty once the pointer is there; otherwise mutter's answer.
    QString Error() const { return started_ ? QString() : error_; }

    bool MoveTo(QPoint at) {
        return Ok(Call(kRemoteDesktop, session_, kRemoteSession,
                       QStringLiteral("NotifyPointerMotionAbsolute"),
                       {stream_, double(at.x()), double(at.y())}));
    }

  private:
    static inline const QString kRemoteDesktop = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
    static inline const QString kRemoteSession =
        QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
    static inline const QString kScreenCast = QStringLiteral("org.gnome.Mutter.ScreenCast");

    static QDBusMessage Call(const QString& service, const QString& path, const QString& iface,
                             const QString& method, const QVariantList& args) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, iface, method);
        call.setArguments(args);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    }
    bool Ok(const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
        error_ = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    bool Path(const QDBusMessage& reply, QString* path) {
        if (!Ok(reply) || reply.arguments().isEmpty()) return false;
        *path = reply.arguments().at(0).value<QDBusObjectPath>().path();
        return !path->isEmpty();
    }

    QString session_, stream_, error_;
    bool started_ = false;
};

// Where the copy of the flat background differs from it: the pointer, if anything. The area
// leaves the box and a margin around it out.
QRect MarksOnTheBackground(const QImage& screen, QRgb background) {
    const QRect area(kBoxRect.right() + 60, 60, screen.width() - kBoxRect.right() - 120,
                     screen.height() - 120);
    QRect marks;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((screen.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF))
                marks |= QRect(x, y, 1, 1);
    return marks;
}

std::string Where(const QRect& r) {
    return r.isEmpty() ? std::string("nowhere")
                       : QStringLiteral("%1,%2 %3x%4")
                             .arg(r.x())
                             .arg(r.y())
                             .arg(r.width())
                             .arg(r.height())
                             .toStdString();
}

// With the pointer asked for, the frames show it where it is, and only there; without, nowhere.
// The first places come with a new background, so that the frame looked at was made after the
// move (the stream sends frames only when the screen changes, and a hidden pointer changes
// nothing); the last is on a still screen, where only the pointer drawn in makes new frames.
// The later shares restore the first one by its token, as a recording after the user changed the
// pointer option does: the choice must come from this Open, not from the share the token keeps.
// The answerer of the share dialog is stopped after the first, so that no later one is new.
TEST(MutterPointer, FramesShowThePointerOnlyWhenAskedFor) {
    const qint64 approver = qEnvironmentVariableIntValue("TOVRIX_WL_APPROVER_PID");
    ASSERT_GT(approver, 0) << "the session did not say which process answers its dialogs";
    // Both choices must be the portal's to make, or the frames would show its default.
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.freedesktop.portal.ScreenCast"),
                      QStringLiteral("AvailableCursorModes")});
    const QDBusMessage modes = QDBusConnection::sessionBus().call(get, QDBus::Block, 20000);
    ASSERT_EQ(modes.type(), QDBusMessage::ReplyMessage) << qPrintable(modes.errorMessage());
    const uint offered = modes.arguments().at(0).value<QDBusVariant>().variant().toUInt();
    ASSERT_EQ(offered & 3u, 3u) << "the portal offers cursor modes " << offered
                                << ", not both hidden (1) and embedded (2)";

    QString token;
    for (const bool withPointer : {true, false, true}) {
        SCOPED_TRACE(withPointer ? "with the pointer" : "without the pointer");
        SCOPED_TRACE(token.isEmpty() ? "a new share" : "a share restored by its token");
        ScreenCast cast;
        QString next, error;
        ASSERT_TRUE(cast.Open(token, &next, &error, token.isEmpty() ? 60000 : 20000, withPointer))
            << qPrintable(error);
        ASSERT_FALSE(next.isEmpty()) << "the share came without a restore token";
        if (token.isEmpty()) {
            ASSERT_EQ(kill(pid_t(approver), SIGTERM), 0);
            ASSERT_TRUE(WaitUntil([&] { return kill(pid_t(approver), 0) != 0; }, 10000));
        }
        token = next;
        // The pointer is there before the painter's window: one that comes while the pointer is
        // over a window already there enters it with serial 0, for which Qt sets no cursor, and
        // then mutter has none to draw.
        VirtualPointer pointer;
        ASSERT_TRUE(pointer.Error().isEmpty()) << qPrintable(pointer.Error());
        ASSERT_TRUE(pointer.MoveTo(QPoint(1000, 500)));
        PainterWindow painter;
        QImage screen(1920, 1080, QImage::Format_RGB32);
        ASSERT_TRUE(WaitUntil([&] { return ShowsPainter(cast, screen, kBackground); }, 20000));
        struct Step {
            QPoint at;
            QRgb background;
        };
        QRgb painted = kBackground;
        for (const Step step : {Step{{1200, 700}, 0x40C020}, Step{{1600, 250}, 0x102030},
                                Step{{900, 900}, 0x102030}}) {
            ASSERT_TRUE(pointer.MoveTo(step.at));
            if (step.background != painted) painter.Repaint(painted = step.background);
            // The pointer's picture: its tip at the position, shadow and outline a little around.
            // The move may reach the screen after the new background, so with the pointer asked
            // for this waits for a frame that shows it there.
            const QRect around(step.at - QPoint(8, 8), QSize(48, 48));
            QRect marks;
            const bool seen = WaitUntil(
                [&] {
                    if (!ShowsPainter(cast, screen, step.background)) return false;
                    marks = MarksOnTheBackground(screen, step.background);
                    return !withPointer || (!marks.isEmpty() && around.contains(marks));
                },
                20000);
            if (withPointer)
                EXPECT_TRUE(seen) << "the pointer, moved to " << step.at.x() << "," << step.at.y()
                                  << ", never showed there alone; the background is marked at "
                                  << Where(marks);
            else
                EXPECT_TRUE(seen && marks.isEmpty())
                    << (seen ? "a hidden pointer marks the background at " + Where(marks)
                             : std::string("the new background never reached the copy"));
        }
    }
}

// The token from a shared screen opens the next share without the dialog. The answerer is
// stopped for the second Open; a third one without the token then shows that the dialog would
// have waited for a user.
TEST(MutterCast, TheRestoreTokenSkipsTheDialog) {
    const qint64 approver = qEnvironmentVariableIntValue("TOVRIX_WL_APPROVER_PID");
    ASSERT_GT(approver, 0) << "the session did not say which process answers its dialogs";
    QString token, error;
    {
        ScreenCast cast;
        ASSERT_TRUE(cast.Open(QString(), &token, &error, 60000)) << qPrintable(error);
        ASSERT_FALSE(token.isEmpty()) << "the share came without a restore token";
    }
    ASSERT_EQ(kill(pid_t(approver), SIGTERM), 0);
    ASSERT_TRUE(WaitUntil([&] { return kill(pid_t(approver), 0) != 0; }, 10000));

    {
        ScreenCast cast;
        QString again;
        ASSERT_TRUE(cast.Open(token, &again, &error, 30000)) << qPrintable(error);
        EXPECT_FALSE(again.isEmpty()) << "the restored share gave no token for the next time";
        QImage screen(64, 64, QImage::Format_RGB32);
        EXPECT_TRUE(cast.CopyLatest(screen, 0, 0, 0, 0, 64, 64));
    }
    ScreenCast cast;
    QString unused;
    EXPECT_FALSE(cast.Open(QString(), &unused, &error, 5000));
    EXPECT_TRUE(error.contains(QStringLiteral("5 秒内没有应答"))) << qPrintable(error);
}

}  // namespace
