// Desktops that cannot share the screen: no portal at all, and the real xdg-desktop-portal with
// no backend that implements ScreenCast. Each runs on a private bus set up by its ctest entry.
#include <gtest/gtest.h>

#include "platform/wayland/screen_cast.h"

namespace {

TEST(NoPortal, SaysToInstallThePortal) {
    ScreenCast cast;
    QString token, error;
    EXPECT_FALSE(cast.Open(QString(), &token, &error, 20000));
    EXPECT_TRUE(error.startsWith(QStringLiteral("没有找到桌面门户（xdg-desktop-portal）")))
        << qPrintable(error);
}

TEST(PortalWithoutScreenCast, NamesTheBackendsToInstall) {
    ScreenCast cast;
    QString token, error;
    EXPECT_FALSE(cast.Open(QString(), &token, &error, 20000));
    EXPECT_TRUE(error.contains(QStringLiteral("GNOME 上请安装 xdg-desktop-portal-gnome")) &&
                error.contains(QStringLiteral("KDE 上请安装 xdg-desktop-portal-kde")))
        << qPrintable(error);
}

}  // namespace
