#include <QGuiApplication>

#include <gtest/gtest.h>

// The image class decodes through Qt's image plugins, which want an application object.
// ctest sets QT_QPA_PLATFORM=offscreen; a direct run (the ThreadSanitizer pass) gets it here.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
