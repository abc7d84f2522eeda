// The bar's widget tests: offscreen, in US English, in the bundled DejaVu Sans Mono so text
// widths do not depend on the machine's fonts.
#include <QApplication>
#include <QFontDatabase>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(UPDATE_BANNER_TEST_FONT));
    if (id < 0) {
        fprintf(stderr, "cannot load the test font %s\n", UPDATE_BANNER_TEST_FONT);
        return 2;
    }
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(13);
    QApplication::setFont(font);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
