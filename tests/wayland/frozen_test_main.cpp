// The frozen picture's test programs run as native Wayland clients of the session their test
// command started, or, for what needs no compositor, on Qt's offscreen platform where
// QT_QPA_PLATFORM asks for it. Each has one application object, as the program does.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("offscreen")) {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            fprintf(stderr,
                    "These tests need a Wayland session; run them through "
                    "scripts/wlsession.\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "wayland");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
