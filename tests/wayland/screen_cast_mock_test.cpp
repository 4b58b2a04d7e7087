// The screen stream against the stand-in portal, whose monitor is a moving ball on black, 30
// frames a second, in buffers that leave their row stride 0. Each suite runs in a session whose
// portal answers as the suite's name says.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include "platform/wayland/screen_cast.h"
#include "tests/wayland/cast_checks.h"

namespace {

constexpr int kOpenMs = 20000;

// Copies the whole monitor; the two copies of CopyTwice come from one and the same frame.
bool CopyTwice(ScreenCast& cast, QImage& whole, QImage& part, int destX, int destY, int x, int y,
               int width, int height) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const quint64 before = cast.FramesReceived();
        if (!cast.CopyLatest(whole, 0, 0, 0, 0, whole.width(), whole.height()) ||
            !cast.CopyLatest(part, destX, destY, x, y, width, height))
            return false;
        if (cast.FramesReceived() == before) return true;
    }
    return false;
}

TEST(MockCast, TheMovingPatternArrivesWholeAndKeepsComing) {
    ScreenCast cast;
    QImage frame(1920, 1080, QImage::Format_RGB32);
    EXPECT_FALSE(cast.CopyLatest(frame, 0, 0, 0, 0, 10, 10)) << "a copy before any stream";

    QString token, error;
    ASSERT_TRUE(cast.Open(QString(), &token, &error, kOpenMs)) << qPrintable(error);
    EXPECT_EQ(cast.StreamSize(), QSize(1920, 1080));
    EXPECT_EQ(cast.StreamPosition(), QPoint(0, 0));
    EXPECT_FALSE(token.isEmpty()) << "a persistent share hands back a restore token";
    EXPECT_TRUE(cast.Ended().isEmpty());

    // Rows read with the wrong stride would smear the ball into stripes across the frame.
    ASSERT_TRUE(cast.CopyLatest(frame, 0, 0, 0, 0, 1920, 1080));
    const QRect ball = BoundsOfOtherThan(frame, 0x000000);
    ASSERT_FALSE(ball.isEmpty()) << "no ball in the frame";
    EXPECT_LT(ball.width(), 400);
    EXPECT_NEAR(ball.width(), ball.height(), ball.width() / 5 + 2);
    EXPECT_EQ(frame.pixel(ball.center()), 0xFFFFFFFFu) << "the ball's middle is opaque white";

    const quint64 seen = cast.FramesReceived();
    ASSERT_TRUE(WaitUntil([&] { return cast.FramesReceived() >= seen + 10; }, 10000))
        << "the moving pattern stopped arriving";
    ASSERT_TRUE(cast.CopyLatest(frame, 0, 0, 0, 0, 1920, 1080));
    EXPECT_NE(BoundsOfOtherThan(frame, 0x000000), ball) << "the copy did not follow the frames";

    QImage other(10, 10, QImage::Format_RGB888);
    EXPECT_FALSE(cast.CopyLatest(other, 0, 0, 0, 0, 10, 10)) << "a destination of 24-bit pixels";
}

// A rectangle half off the monitor into a destination it half overlaps: the off-screen part is
// black, the on-screen part is the frame's, and nothing outside the destination is written.
TEST(MockCast, PartsOffTheMonitorAreBlackAndTheDestinationIsClipped) {
    ScreenCast cast;
    QString token, error;
    ASSERT_TRUE(cast.Open(QString(), &token, &error, kOpenMs)) << qPrintable(error);

    struct Case {
        int destX, destY, x, y, width, height;
    };
    for (const Case& c : {Case{50, 40, -100, -60, 300, 200}, Case{-30, 0, 1800, 1000, 300, 200},
                          Case{0, 0, -5000, -5000, 200, 150}}) {
        SCOPED_TRACE(testing::Message()
                     << "copy of (" << c.x << "," << c.y << ") " << c.width << "x" << c.height
                     << " to (" << c.destX << "," << c.destY << ")");
        QImage whole(1920, 1080, QImage::Format_RGB32);
        QImage part(200, 150, QImage::Format_RGB32);
        part.fill(0xFFFF0000);
        ASSERT_TRUE(CopyTwice(cast, whole, part, c.destX, c.destY, c.x, c.y, c.width, c.height));
        for (int py = 0; py < part.height(); ++py)
            for (int px = 0; px < part.width(); ++px) {
                const bool written = px >= c.destX && px < c.destX + c.width && py >= c.destY &&
                                     py < c.destY + c.height;
                const QPoint screen(c.x + px - c.destX, c.y + py - c.destY);
                const QRgb expected = !written                        ? 0xFFFF0000
                                      : whole.rect().contains(screen) ? whole.pixel(screen)
                                                                      : 0xFF000000;
                ASSERT_EQ(part.pixel(px, py), expected) << "at " << px << "," << py;
            }
    }
}

// The cursor mode the pointer option asks for, among those a desktop offers: the pointer drawn
// in when it can be, hidden otherwise, and never a mode the portal did not offer, which it refuses
// (the share would not start). -1: no cursor_mode at all, the portal's own default.
TEST(MockCast, AsksForTheCursorModeThePointerOptionWantsAmongThoseOffered) {
    const QString offeredFile =
        qEnvironmentVariable("TOVRIX_WL_DIR") + QStringLiteral("/cursor-modes");
    const auto cleanup = qScopeGuard([&] { QFile::remove(offeredFile); });
    const QString log = qEnvironmentVariable("TOVRIX_WL_DIR") + QStringLiteral("/log/mock.log");
    struct Case {
        uint offered;
        bool withPointer;
        int asked;
    };
    for (const Case& c :
         {Case{3, true, 2}, Case{3, false, 1}, Case{7, true, 2}, Case{5, true, 1}, Case{1, true, 1},
          Case{2, false, -1}, Case{6, false, -1}, Case{0, true, -1}}) {
        SCOPED_TRACE(testing::Message() << "offered " << c.offered << ", "
                                        << (c.withPointer ? "with" : "without") << " the pointer");
        QFile offered(offeredFile);
        ASSERT_TRUE(offered.open(QIODevice::WriteOnly | QIODevice::Truncate));
        offered.write(QByteArray::number(c.offered));
        offered.close();

        ScreenCast cast;
        QString token, error;
        ASSERT_TRUE(cast.Open(QString(), &token, &error, kOpenMs, c.withPointer))
            << qPrintable(error);
        QFile mockLog(log);
        ASSERT_TRUE(mockLog.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(mockLog.readAll());
        const qsizetype at = text.lastIndexOf(QStringLiteral("SelectSources"));
        ASSERT_GE(at, 0) << "the portal got no SelectSources";
        const QString select = text.mid(at);
        const QRegularExpressionMatch mode =
            QRegularExpression(QStringLiteral("'cursor_mode': (\\d+)"))
                .match(select.section(u'\n', 0, 0));
        EXPECT_EQ(mode.hasMatch() ? mode.captured(1).toInt() : -1, c.asked)
            << qPrintable(select.section(u'\n', 0, 0));
    }
}

TEST(MockCastCancelled, SaysSoInChinese) {
    ScreenCast cast;
    QString token = QStringLiteral("stale"), error;
    EXPECT_FALSE(cast.Open(QString(), &token, &error, kOpenMs));
    EXPECT_EQ(error, QStringLiteral("屏幕共享已取消，录制没有开始。"));
    EXPECT_TRUE(token.isEmpty());
    QImage frame(10, 10, QImage::Format_RGB32);
    EXPECT_FALSE(cast.CopyLatest(frame, 0, 0, 0, 0, 10, 10));
}

TEST(MockCastFailed, SaysTheDesktopRefused) {
    ScreenCast cast;
    QString token, error;
    EXPECT_FALSE(cast.Open(QString(), &token, &error, kOpenMs));
    EXPECT_TRUE(error.contains(QStringLiteral("拒绝了屏幕共享"))) << qPrintable(error);
}

// A dialog nobody answers: Open gives up when its time is up, and says how long it waited.
TEST(MockCastSilent, GivesUpAtItsTimeOut) {
    ScreenCast cast;
    QString token, error;
    QDeadlineTimer limit(15000);
    EXPECT_FALSE(cast.Open(QString(), &token, &error, 3000));
    EXPECT_FALSE(limit.hasExpired()) << "Open waited far past its time-out";
    EXPECT_TRUE(error.contains(QStringLiteral("3 秒内没有应答"))) << qPrintable(error);
}

// The desktop stops sharing mid-recording: the stream says why, and the last frame stays.
TEST(MockCastEnding, EndedSaysWhyAndTheLastFrameStays) {
    ScreenCast cast;
    QString token, error;
    ASSERT_TRUE(cast.Open(QString(), &token, &error, kOpenMs)) << qPrintable(error);
    ASSERT_TRUE(WaitUntil([&] { return !cast.Ended().isEmpty(); }, 20000))
        << "the stream never reported its end; frames received: " << cast.FramesReceived();
    QImage frame(1920, 1080, QImage::Format_RGB32);
    EXPECT_TRUE(cast.CopyLatest(frame, 0, 0, 0, 0, 1920, 1080));
    EXPECT_FALSE(BoundsOfOtherThan(frame, 0x000000).isEmpty()) << "the last frame is gone";
    cast.Close();
    cast.Close();
}

}  // namespace
