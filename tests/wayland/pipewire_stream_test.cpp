// The stream's receiving end against real PipeWire producers (GStreamer's pipewiresink) in each
// pixel layout it accepts, in the stand-in portal's session, which runs PipeWire and WirePlumber.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "platform/wayland/pipewire_stream.h"
#include "tests/wayland/cast_checks.h"

namespace {

// A test pattern published as a PipeWire video source until the object goes.
class Producer {
  public:
    Producer(const QString& name, const QString& format, int width, int height, QRgb colour) {
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(
            QStringLiteral("gst-launch-1.0"),
            {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("is-live=true"),
             QStringLiteral("pattern=solid-color"),
             QStringLiteral("foreground-color=0x%1").arg(colour, 8, 16, QLatin1Char('0')),
             QStringLiteral("!"),
             QStringLiteral("video/x-raw,format=%1,width=%2,height=%3,framerate=30/1")
                 .arg(format)
                 .arg(width)
                 .arg(height),
             QStringLiteral("!"), QStringLiteral("pipewiresink"), QStringLiteral("mode=provide"),
             QStringLiteral("stream-properties=props,node.name=%1").arg(name)});
    }
    ~Producer() { Stop(); }
    void Stop() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    bool Running() const { return process_.state() != QProcess::NotRunning; }

  private:
    QProcess process_;
};

// The id of the PipeWire node called `name`, once it is there; 0 when it never came.
uint32_t NodeNamed(const QString& name) {
    uint32_t id = 0;
    WaitUntil(
        [&] {
            QProcess dump;
            dump.start(QStringLiteral("pw-dump"), {});
            dump.waitForFinished(10000);
            for (const QJsonValue& object :
                 QJsonDocument::fromJson(dump.readAllStandardOutput()).array()) {
                const QJsonObject o = object.toObject();
                if (o[QStringLiteral("type")].toString().endsWith(QStringLiteral(":Node")) &&
                    o[QStringLiteral("info")][QStringLiteral("props")][QStringLiteral("node.name")]
                            .toString() == name)
                    id = uint32_t(o[QStringLiteral("id")].toInt());
            }
            return id != 0;
        },
        15000);
    return id;
}

// A connection to the session's PipeWire socket, as the portal would hand one out.
class Remote {
  public:
    Remote() {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/pipewire-0";
        strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Remote() {
        if (fd_ >= 0) close(fd_);
    }
    int Fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// Each layout gives the same opaque colour (alpha is not the screen's, so it is dropped), and
// a width whose rows are not a multiple of 16 bytes comes through unskewed.
TEST(PipeWireStream, EveryAcceptedLayoutGivesTheScreensColours) {
    for (const char* format : {"BGRx", "BGRA", "RGBx", "RGBA"}) {
        SCOPED_TRACE(format);
        const QString name = QStringLiteral("tovrix-test-%1").arg(QLatin1String(format));
        Producer producer(name, QLatin1String(format), 66, 40, 0xFF1F6FC8);
        const uint32_t node = NodeNamed(name);
        ASSERT_NE(node, 0u) << "the producer's node did not appear";
        Remote remote;
        ASSERT_GE(remote.Fd(), 0);
        PipeWireStream stream;
        QString error;
        ASSERT_TRUE(stream.Connect(remote.Fd(), node, &error)) << qPrintable(error);
        ASSERT_TRUE(stream.WaitForFirstFrame(15000)) << qPrintable(stream.Ended());
        EXPECT_EQ(stream.FrameSize(), QSize(66, 40));
        QImage frame(66, 40, QImage::Format_RGB32);
        ASSERT_TRUE(stream.CopyLatest(frame, 0, 0, 0, 0, 66, 40, 0, 0));
        EXPECT_EQ(PixelsOtherThan(frame, frame.rect(), 0x1F6FC8), 0);
        EXPECT_EQ(frame.pixel(65, 39), 0xFF1F6FC8);
    }
}

// The stream's origin on the desktop shifts every copy by as much.
TEST(PipeWireStream, CopiesAreInScreenCoordinates) {
    Producer producer(QStringLiteral("tovrix-test-origin"), QStringLiteral("BGRx"), 64, 48,
                      0xFF00FF00);
    const uint32_t node = NodeNamed(QStringLiteral("tovrix-test-origin"));
    ASSERT_NE(node, 0u);
    Remote remote;
    PipeWireStream stream;
    QString error;
    ASSERT_TRUE(stream.Connect(remote.Fd(), node, &error)) << qPrintable(error);
    ASSERT_TRUE(stream.WaitForFirstFrame(15000));
    // The monitor starts at (1920, 100): screen (1900, 90) is 20 left of it and 10 above.
    QImage frame(100, 100, QImage::Format_RGB32);
    ASSERT_TRUE(stream.CopyLatest(frame, 0, 0, 1900, 90, 100, 100, 1920, 100));
    EXPECT_EQ(PixelsOtherThan(frame, QRect(20, 10, 64, 48), 0x00FF00), 0);
    EXPECT_EQ(PixelsOtherThan(frame, QRect(0, 0, 100, 10), 0x000000), 0);
    EXPECT_EQ(PixelsOtherThan(frame, QRect(0, 0, 20, 100), 0x000000), 0);
    EXPECT_EQ(PixelsOtherThan(frame, QRect(84, 0, 16, 100), 0x000000), 0);
    EXPECT_EQ(PixelsOtherThan(frame, QRect(0, 58, 100, 42), 0x000000), 0);
}

// The producer goes away: the stream says the sharing stopped and keeps its last frame.
TEST(PipeWireStream, AProducerThatGoesEndsTheStream) {
    Producer producer(QStringLiteral("tovrix-test-end"), QStringLiteral("BGRx"), 32, 32,
                      0xFF804020);
    const uint32_t node = NodeNamed(QStringLiteral("tovrix-test-end"));
    ASSERT_NE(node, 0u);
    Remote remote;
    PipeWireStream stream;
    QString error;
    ASSERT_TRUE(stream.Connect(remote.Fd(), node, &error)) << qPrintable(error);
    ASSERT_TRUE(stream.WaitForFirstFrame(15000));
    EXPECT_TRUE(stream.Ended().isEmpty());
    producer.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !stream.Ended().isEmpty(); }, 10000))
        << "the end of the producer went unnoticed";
    EXPECT_EQ(stream.Ended(), QStringLiteral("桌面停止了屏幕共享。"));
    QImage frame(32, 32, QImage::Format_RGB32);
    EXPECT_TRUE(stream.CopyLatest(frame, 0, 0, 0, 0, 32, 32, 0, 0));
    EXPECT_EQ(frame.pixel(5, 5), 0xFF804020);
}

// A descriptor that leads nowhere is a clear failure, not a hang.
TEST(PipeWireStream, ABrokenRemoteIsReported) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    close(pair[1]);
    PipeWireStream stream;
    QString error;
    const bool connected = stream.Connect(pair[0], 1, &error);
    close(pair[0]);
    if (connected) {
        EXPECT_FALSE(stream.WaitForFirstFrame(10000));
        EXPECT_FALSE(stream.Ended().isEmpty());
    } else {
        EXPECT_FALSE(error.isEmpty());
    }
}

}  // namespace
