// The screen stream on GNOME's compositor (mutter, headless) through xdg-desktop-portal-gnome,
// whose share dialog the session's answerer accepts as a user would, until the test stops it.
#include <gtest/gtest.h>
#include <signal.h>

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
