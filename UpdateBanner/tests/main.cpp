// The banner's tests run inside a QGuiApplication on the offscreen platform.
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("morvane"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Morvane"));
    QGuiApplication::setApplicationVersion(QStringLiteral("2.0"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
