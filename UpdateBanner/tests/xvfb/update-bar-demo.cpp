// A window with a bar slot and an update offered on the bar, for the Xvfb run: it prints the
// user's choice and renames its window once the bar has gone.
#include "views/UpdateBannerWidgetHost.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    // The default host factory is read by banners created later, so this comes before the banner
    // below. The empty opener keeps the run from starting a browser.
    tamsel::installUpdateBannerWidgetHost([](const QUrl&) {});

    QWidget window;
    window.setWindowTitle(QStringLiteral("Update Bar Demo"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* slot = new QWidget;
    // The host takes the slot only if a child has this name and a QVBoxLayout; otherwise the bar
    // would become an overlay.
    slot->setObjectName(QLatin1String(tamsel::UpdateBannerWidgetHost::slotName));
    new QVBoxLayout(slot);
    slot->layout()->setContentsMargins(0, 0, 0, 0);
    slot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(slot);
    layout->addWidget(new QLabel(QStringLiteral("The window's content")), 1, Qt::AlignCenter);
    window.resize(900, 400);
    window.show();

    tamsel::UpdateBanner banner;
    banner.usesDockBadge = false;
    // The signal is also handled while an offer is present, so only an empty offer renames the
    // window.
    QObject::connect(&banner, &tamsel::UpdateBanner::offerChanged, &window, [&] {
        if (!banner.offer()) window.setWindowTitle(QStringLiteral("Update Bar Demo: bar gone"));
    });
    // The zero timer fires once exec() is running, after the window was shown.
    QTimer::singleShot(0, &window, [&banner] {
        tamsel::UpdateBanner::Offer offer;
        offer.appName = QStringLiteral("Morvane");
        offer.version = QStringLiteral("2.1");
        offer.currentVersion = QStringLiteral("2.0");
        offer.notes = QStringLiteral("• Faster");
        banner.present(offer, [](tamsel::UpdateBannerChoice choice) {
            // Indexed by the enum's value, so the order must match UpdateBannerChoice.
            static const char* names[] = {"install", "later", "skip", "showFullWindow"};
            std::printf("choice %s\n", names[static_cast<int>(choice)]);
            // Output to a pipe is buffered in blocks; flushing lets a waiting script read the
            // choice at once.
            std::fflush(stdout);
        });
    });
    return QApplication::exec();
}
