// About Morvane: the program's name, the version the program runs as, and one line of what it is.
#include "AppMenus.h"
#include "MorvaneVersion.h"
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "windows/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

TEST(AboutBox, NamesTheProgramItsVersionAndWhatItIs) {
    // The version is the application's, which the program sets from the project's.
    const QString before = QApplication::applicationVersion();
    QApplication::setApplicationVersion(QString::fromLatin1(morvane::version));
    testing::FakeServices fakes;
    AppModel model{fakes.services()};
    MainWindow window(model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAction* about = window.menus()->action(AppCommand::about);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("About Morvane"));
    about->trigger();
    auto* box = window.findChild<QMessageBox*>(QStringLiteral("aboutBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Morvane"));
    EXPECT_EQ(box->text(), QStringLiteral("<b>Morvane</b>"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Version ") + QString::fromLatin1(morvane::version) +
                  QStringLiteral("\n\nOpens classic Macintosh and early PC disk images, previews and converts the "
                                 "files inside, and copies the songs off old iPods."));
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.findChild<QMessageBox*>(QStringLiteral("aboutBox")); }));
    QApplication::setApplicationVersion(before);
}

// The version the build carries is dotted numbers, so the updater can compare it.
TEST(AboutBox, TheProgramsVersionIsDottedNumbers) {
    EXPECT_TRUE(morvane::isDottedVersion(morvane::version));
    for (const char* bad : {"", ".", "1.", ".1", "1..2", "1.2-beta", "v1"}) EXPECT_FALSE(morvane::isDottedVersion(bad)) << bad;
    for (const char* good : {"1", "0.1.0", "10.20.30"}) EXPECT_TRUE(morvane::isDottedVersion(good)) << good;
}

}  // namespace
}  // namespace tamsel
