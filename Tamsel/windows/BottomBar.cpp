/*
 * Shows a running job or the images being opened in a capsule laid over the window's content.
 * Model signals call `refresh()`, which picks the mode, fills the shared progress bar and label
 * for it, and places the bar. `mode_` then tells `cancel()` what the button stops. An event filter
 * on the parent calls `place()` when the parent changes size, as no layout holds the bar there.
 */
#include "windows/BottomBar.h"

#include "model/AppModel.h"
#include "windows/Kit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace tamsel {

namespace bartext {

// Counts the step under way: 2 done of 10 reads "3 of 10", and 10 done of 10 stays "10 of 10".
QString jobText(const QString& title, int done, int total) {
    return title + QLatin1Char(' ') + QString::number(std::min(done + 1, total)) + QStringLiteral(" of ") +
           QString::number(total) + QStringLiteral("\u2026");
}

QString jobAccessibleName(const QString& title, int done, int total) {
    return title + QStringLiteral(", ") + QString::number(done) + QStringLiteral(" of ") +
           QString::number(total) + QStringLiteral(" done");
}

// A total of zero counts as one, which avoids a division by zero. Adding 0.5 rounds to the nearest
// step: 2 of 3 gives 666.7 and so 667.
int jobProgress(int done, int total) {
    const double whole = std::max(total, 1);
    return static_cast<int>(std::clamp(done / whole, 0.0, 1.0) * 1000.0 + 0.5);
}

// `count` includes the image named, so 3 gives "and 2 more".
QString openingText(const QString& name, int count) {
    QString text = QStringLiteral("Opening \u201C") + name + QStringLiteral("\u201D");
    if (count > 1) text += QStringLiteral(" and ") + QString::number(count - 1) + QStringLiteral(" more");
    return text + QStringLiteral("\u2026");
}

QString openingAccessibleName(const QString& name, int count) {
    if (count == 1) return QStringLiteral("Opening ") + name;
    return QStringLiteral("Opening ") + QString::number(count) + QStringLiteral(" images");
}

} // namespace bartext

BottomBar::BottomBar(AppModel& model, QWidget* overlayParent)
    : QWidget(overlayParent), model_(model), progress_(new QProgressBar), text_(new kit::ElidedLabel),
      cancel_(new QPushButton(QStringLiteral("Cancel"))) {
    setObjectName(kit::names::bottomBar);
    // Lets the content below show around the rounded ends that `paintEvent()` leaves unpainted.
    setAttribute(Qt::WA_TranslucentBackground);
    progress_->setObjectName(kit::names::barProgress);
    progress_->setTextVisible(false);
    text_->setObjectName(kit::names::barText);
    cancel_->setObjectName(kit::names::barCancel);
    // The layout takes the three parentless widgets in as children of the bar, which then owns
    // them.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    layout->addWidget(progress_);
    layout->addWidget(text_, 1);
    layout->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, &BottomBar::cancel);
    for (auto signal : {&AppModel::jobChanged, &AppModel::showConvertChanged, &AppModel::openingImagesChanged})
        connect(&model_, signal, this, &BottomBar::refresh);
    overlayParent->installEventFilter(this);
    refresh();
}

void BottomBar::refresh() {
    // A job goes before opening images. While the convert sheet is up the job is passed over, and
    // the bar can still show images being opened.
    if (model_.job() && !model_.showConvert()) {
        const Job& job = *model_.job();
        mode_ = Mode::job;
        // The object name follows the mode, so a lookup by name finds the bar under what it shows
        // now.
        setObjectName(kit::names::jobBar);
        // Both modes use the same widgets, so each sets range and widths anew; this undoes the
        // endless spinning of the opening mode.
        progress_->setRange(0, 1000);
        progress_->setValue(bartext::jobProgress(job.done, job.total));
        progress_->setFixedWidth(220);
        text_->setMaximumWidth(QWIDGETSIZE_MAX);
        text_->setFullText(bartext::jobText(job.title, job.done, job.total));
        setAccessibleName(bartext::jobAccessibleName(job.title, job.done, job.total));
    } else if (!model_.openingImages().empty()) {
        mode_ = Mode::opening;
        setObjectName(kit::names::openingBar);
        const int count = static_cast<int>(model_.openingImages().size());
        const QString& name = model_.openingImages().front().name;
        progress_->setRange(0, 0); // spinning
        progress_->setFixedWidth(48);
        text_->setMaximumWidth(420);
        text_->setFullText(bartext::openingText(name, count));
        setAccessibleName(bartext::openingAccessibleName(name, count));
    } else {
        mode_ = Mode::none;
        setObjectName(kit::names::bottomBar);
    }
    setVisible(mode_ != Mode::none);
    if (mode_ != Mode::none) {
        // Resizes of the parent are ignored while the bar is hidden, so its place is worked out
        // again each time it shows.
        place();
        raise();
    }
}

// Acts on the mode on screen. A job is only asked to stop, and the bar stays until the model
// reports a change; opening images are taken off the list at once.
void BottomBar::cancel() {
    if (mode_ == Mode::job) {
        if (model_.jobTask()) model_.jobTask()->cancel();
    } else if (mode_ == Mode::opening) {
        model_.setOpeningImages({});
        if (model_.musicScanTask()) model_.musicScanTask()->cancel();
    }
}

// Centres the bar 16 pixels above the parent's lower edge, with at least 16 free on each side. In
// a parent of 800 by 600, a bar of 500 by 48 lands at 150, 536; its width may reach 768.
void BottomBar::place() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    adjustSize();
    const int width = std::min(sizeHint().width(), parent->width() - 32);
    const int height = sizeHint().height();
    setGeometry((parent->width() - width) / 2, parent->height() - height - 16, width, height);
}

bool BottomBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return QWidget::eventFilter(watched, event);
}

void BottomBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The larger inset below leaves room for the shadow, drawn 2 pixels lower: in a bar 48 high
    // the capsule spans 1 to 45 and its shadow 3 to 47.
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -3);
    QPainterPath capsule;
    capsule.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    painter.fillPath(capsule.translated(0, 2), QColor(0, 0, 0, 84));
    QColor fill = palette().color(QPalette::Window);
    fill.setAlpha(235);
    painter.fillPath(capsule, fill);
    painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
    painter.drawPath(capsule);
}

} // namespace tamsel
