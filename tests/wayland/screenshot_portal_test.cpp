// Portal requests and the Screenshot portal against the stand-in portal of scripts/wlsession mock,
// each answer in a session of its own (see CMakeLists.txt), and against a bus with no portal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "platform/wayland/portal_request.h"
#include "platform/wayland/screenshot_portal.h"
#include "tests/wayland/wayland_waits.h"

namespace {

const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");

QString MockLog() {
    QFile log(qEnvironmentVariable("TOVRIX_WL_DIR") + QStringLiteral("/log/mock.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

QStringList LeftoverShots() {
    return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
        .entryList({QStringLiteral("screenshot-*.png")}, QDir::Files);
}

// A picture that a failed call must leave alone.
QImage Untouched() {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(0x123456);
    return image;
}

}  // namespace

TEST(MockPortalOk, TakesTheScreenAsRgb32AndRemovesOnlyThePortalsFile) {
    const QImage pattern(qEnvironmentVariable("TOVRIX_WL_DIR") + QStringLiteral("/pattern.png"));
    ASSERT_FALSE(pattern.isNull());
    for (int shot = 0; shot < 2;
         ++shot) {  // the second shows nothing of the first stays in the way
        QImage image;
        QString error;
        ASSERT_TRUE(TakePortalScreenshot(false, &image, &error, 10000)) << error.toStdString();
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(image, pattern.convertToFormat(QImage::Format_RGB32));
        EXPECT_TRUE(LeftoverShots().isEmpty()) << LeftoverShots().join(u' ').toStdString();
    }
    // Not interactive, as asked, and with the token the Response was awaited on.
    EXPECT_TRUE(MockLog().contains(QStringLiteral("'interactive': 0")));
    EXPECT_TRUE(MockLog().contains(QStringLiteral("'handle_token': 'tovrix")));
    EXPECT_EQ(PortalVersion(kScreenshot), 2u);
    EXPECT_FALSE(PortalHas(QStringLiteral("org.freedesktop.portal.NoSuchThing")));
}

TEST(MockPortalCancelled, SaysTheUserCancelled) {
    EXPECT_EQ(CallPortal(kScreenshot, QStringLiteral("Screenshot"), {QString()}, {}, 10000).code,
              PortalResult::Cancelled);
    QImage image = Untouched();
    QString error;
    EXPECT_FALSE(TakePortalScreenshot(false, &image, &error, 10000));
    EXPECT_EQ(error, QStringLiteral("截屏被用户取消了。"));
    EXPECT_EQ(image, Untouched());
}

TEST(MockPortalFailed, SaysTheDesktopRefused) {
    EXPECT_EQ(CallPortal(kScreenshot, QStringLiteral("Screenshot"), {QString()}, {}, 10000).code,
              PortalResult::Other);
    QImage image = Untouched();
    QString error;
    EXPECT_FALSE(TakePortalScreenshot(true, &image, &error, 10000));
    EXPECT_EQ(error, QStringLiteral("桌面拒绝了截屏请求，或截屏没有成功。"));
    EXPECT_EQ(image, Untouched());
}

TEST(MockPortalNever, TimesOutAndClosesTheRequest) {
    PortalRequest request;
    PortalResult result;
    bool finished = false;
    QObject::connect(&request, &PortalRequest::Finished, [&](const PortalResult& r) {
        result = r;
        finished = true;
    });
    ASSERT_TRUE(request.Start(kScreenshot, QStringLiteral("Screenshot"), {QString()}, {}, 300));
    ASSERT_TRUE(WaitUntil([&] { return finished; })) << "no time-out within 10 s";
    EXPECT_EQ(result.code, PortalResult::TimedOut);
    const QString closed = QStringLiteral("Request.Close ") + request.Path();
    EXPECT_TRUE(WaitUntil([&] { return MockLog().contains(closed); }))
        << "the portal never saw " << closed.toStdString() << "\n"
        << MockLog().toStdString();

    QString error;
    QImage image = Untouched();
    EXPECT_FALSE(TakePortalScreenshot(false, &image, &error, 300));
    EXPECT_EQ(error, QStringLiteral("桌面门户在 1 秒内没有回应截屏请求。"));
}

// The session's uri is not a file: --screenshot-uri https://....
TEST(MockPortalOddUri, RefusesAUriThatIsNoLocalFile) {
    QImage image = Untouched();
    QString error;
    EXPECT_FALSE(TakePortalScreenshot(false, &image, &error, 10000));
    EXPECT_EQ(error,
              QStringLiteral("桌面门户给出的截图位置“https://example.org/shot.png”不是本机上的"
                             "文件。"));
    EXPECT_EQ(image, Untouched());
}

// The session's uri is a file that is no picture (TOVRIX_TEST_NOT_A_PICTURE): it is named, and
// kept.
TEST(MockPortalOddUri, NamesAFileThatIsNoPictureAndKeepsIt) {
    const QString path = qEnvironmentVariable("TOVRIX_TEST_NOT_A_PICTURE");
    ASSERT_TRUE(QFile::exists(path));
    QImage image = Untouched();
    QString error;
    EXPECT_FALSE(TakePortalScreenshot(false, &image, &error, 10000));
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法读取桌面门户保存的截图文件“%1”").arg(path)))
        << error.toStdString();
    EXPECT_TRUE(QFile::exists(path));
}

// Run on a bus of its own with nothing on it (dbus-run-session).
TEST(NoPortal, SaysWhichPackagesProvideIt) {
    EXPECT_FALSE(PortalHas(kScreenshot));
    const PortalResult result =
        CallPortal(kScreenshot, QStringLiteral("Screenshot"), {QString()}, {}, 10000);
    EXPECT_EQ(result.code, PortalResult::CallFailed);
    EXPECT_FALSE(result.errorName.isEmpty());
    QImage image = Untouched();
    QString error;
    EXPECT_FALSE(TakePortalScreenshot(false, &image, &error, 10000));
    EXPECT_TRUE(error.startsWith(QStringLiteral("这个桌面没有可用的截屏门户")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("xdg-desktop-portal-wlr")));
    EXPECT_EQ(image, Untouched());
}

// Which files the shot may remove once read: the portal's own in a temporary folder, never a link
// (nor what it points to) and never a file among the user's own.
TEST(PortalTemporaryFile, OnlyTheRegularFilesInTemporaryFolders) {
    QTemporaryDir temp(QStringLiteral("/tmp/tovrix-shot-XXXXXX"));
    // The user's own folder stands for every folder that is not temporary: the build tree may
    // itself lie under /tmp (a clone made there), and what lies there counts as temporary.
    QTemporaryDir home(QDir::homePath() + QStringLiteral("/.tovrix-test-not-temporary-XXXXXX"));
    ASSERT_TRUE(temp.isValid() && home.isValid());
    const auto make = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    const QString plain = temp.filePath(QStringLiteral("out.png"));
    const QString users = home.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(make(plain) && make(users));
    ASSERT_TRUE(QFile::link(users, temp.filePath(QStringLiteral("link.png"))));
    ASSERT_TRUE(QFile::link(home.path(), temp.filePath(QStringLiteral("folder"))));
    ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(make(temp.filePath(QStringLiteral("sub/deep.png"))));

    const struct {
        QString path;
        bool temporary;
    } cases[] = {
        {plain, true},
        {temp.filePath(QStringLiteral("sub/deep.png")), true},
        {users, false},
        {temp.filePath(QStringLiteral("link.png")), false},
        {temp.filePath(QStringLiteral("folder/picture.png")), false},
        {temp.filePath(QStringLiteral("missing.png")), false},
        {temp.filePath(QStringLiteral("sub")), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPortalTemporaryFile(c.path), c.temporary) << c.path.toStdString();
    EXPECT_TRUE(QFile::exists(users));
}
