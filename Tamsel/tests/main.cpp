// The model's tests run inside a QGuiApplication on the offscreen platform, with the
// locale and the name collation pinned so that orders and texts do not depend on the
// machine.
#include "volumes/NameOrder.h"

#include <QGuiApplication>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    tamsel::NameOrder::setLocaleForTesting("en_US");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
