// The screen-stream tests run inside a Wayland test session (a compositor or the stand-in portal,
// with its own session bus and PipeWire); they need an event loop for the portal's answers, and
// no display of their own.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        fprintf(stderr, "These tests need a Wayland test session; run them through ctest.\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
