#include "windows/moreapps/MoreAppsWindow.h"

#include "windows/MoreAppsCommand.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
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

const QKeySequence closeKeys(Qt::CTRL | Qt::Key_W);

// Whether a shown window other than `except` carries an enabled Ctrl+W for the whole
// application (the menu's Close Window), which then closes whatever window is active.
bool closeWindowElsewhere(const QWidget* except) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == except || !top->isVisible()) continue;
        for (QAction* action : top->findChildren<QAction*>()) {
            if (action->shortcut() == closeKeys && action->shortcutContext() == Qt::ApplicationShortcut &&
                action->isEnabled())
                return true;
        }
    }
    return false;
}

// Turns the window's own Ctrl+W on only while no menu item elsewhere answers it: checked as
// the window becomes active and before each key is matched with a shortcut.
class OwnCloseShortcut : public QObject {
public:
    OwnCloseShortcut(QShortcut* shortcut, QWidget* window) : QObject(window), shortcut_(shortcut), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::WindowActivate ||
                                   event->type() == QEvent::Show))
            shortcut_->setEnabled(!closeWindowElsewhere(window_));
        return false;
    }

private:
    QShortcut* shortcut_;
    QWidget* window_;
};

QWidget* makeWindow() {
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("MoreAppsWindow"));
    window->setWindowTitle(hestlow::MoreAppsListView::windowTitle());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MoreAppsView(window));
    window->setFixedSize(440, 400);
    // Close Window (Ctrl+W) closes it as it closes the main window: through the main window's
    // menu item while that window is open, else through a shortcut of its own. Both at once
    // would be an ambiguous shortcut that closes nothing.
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    window->installEventFilter(new OwnCloseShortcut(close, window));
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

void installMoreAppsCommand() {
    setMoreAppsCommand(MoreAppsCommand{hestlow::MoreAppsListView::menuTitle(), [] { showMoreAppsWindow(); }});
}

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
