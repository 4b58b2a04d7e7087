// Test programs run inside the private X session; each has one application object, as the
// program does.
#include <gtest/gtest.h>

#include "platform/application.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fprintf(stderr, "These tests need an X display; run them through scripts/xsession.\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    TApplication app(argc, argv);
    app.Title = QStringLiteral("Tovrix屏幕捕捉软件");
    return RUN_ALL_TESTS();
}
