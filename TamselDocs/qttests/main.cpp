#include <QGuiApplication>

#include <gtest/gtest.h>

// The image class decodes through Qt's image plugins, which want an application object.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
