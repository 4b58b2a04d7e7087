// The portal and sway tests run in a session of scripts/wlsession, where there may be no display
// Qt could open (the stand-in portal has none): a core application is all D-Bus needs.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
