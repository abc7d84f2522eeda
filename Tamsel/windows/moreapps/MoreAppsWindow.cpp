#include "windows/moreapps/MoreAppsWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace tamsel {

namespace {

QWidget* theWindow = nullptr;

hestlow::MoreAppsOpener& opener() {
    static hestlow::MoreAppsOpener slot = hestlow::defaultMoreAppsOpener();
    return slot;
}

std::optional<QString> desktopId() {
    QString id = QGuiApplication::desktopFileName();
    if (id.endsWith(QLatin1String(".desktop"))) id.chop(8);
    if (id.isEmpty()) return std::nullopt;
    return id;
}

QWidget* makeWindow() {
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("MoreAppsWindow"));
    window->setWindowTitle(hestlow::MoreAppsListView::windowTitle());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MoreAppsView(window));
    window->setFixedSize(440, 400);
    // Close Window (Ctrl+W) closes it as it closes the main window.
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    return window;
}

}  // namespace

MoreAppsView::MoreAppsView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The opener is looked up at each click, so one set later reaches the window made earlier.
    list_ = new hestlow::MoreAppsListView(config(), [](const QUrl& url) {
        if (opener()) opener()(url);
    });
    layout->addWidget(list_);
}

const hestlow::MoreAppsConfig& MoreAppsView::config() {
    static const hestlow::MoreAppsConfig made(QStringLiteral("morvane"), QStringLiteral("morvane"), true, desktopId(),
                                              false);
    return made;
}

void showMoreAppsWindow() {
    if (!theWindow) theWindow = makeWindow();
    theWindow->show();
    theWindow->raise();
    theWindow->activateWindow();
}

QWidget* moreAppsWindow() { return theWindow; }

void setMoreAppsOpener(hestlow::MoreAppsOpener value) {
    opener() = value ? std::move(value) : hestlow::defaultMoreAppsOpener();
}

MoreAppsFooter::MoreAppsFooter(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    caption_ = new QLabel(this);
    caption_->setTextFormat(Qt::PlainText);
    caption_->setText(hestlow::MoreAppsListView::makerCaption(QStringLiteral("Morvane")));
    QFont small = caption_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption_->setFont(small);
    QPalette palette = caption_->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    caption_->setPalette(palette);
    layout->addWidget(caption_);
    layout->addStretch(1);
    button_ = new QPushButton(hestlow::MoreAppsListView::menuTitle(), this);
    button_->setFont(small);
    connect(button_, &QPushButton::clicked, this, [] { showMoreAppsWindow(); });
    layout->addWidget(button_);
}

}  // namespace tamsel
