/*
 * Lays out and paints a radio-style row, and turns mouse, keyboard and assistive input into the
 * clicked signal. These paths meet at that signal and leave selected_ alone; the owner answers by
 * calling setSelected, which repaints the row and notifies accessibility clients. The two labels
 * are the sole store of the texts, so title(), detail() and the accessible interface read them
 * back from there. Rows find one another through their parent widget, so a group must be direct
 * children of one parent for the arrow keys to work.
 */
#include "windows/sheets/OptionRow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tamsel {

namespace {

constexpr int padding = 10;
constexpr int indicatorSize = 18;

class OptionRowAccessible : public QAccessibleWidget {
  public:
    explicit OptionRowAccessible(OptionRow* row) : QAccessibleWidget(row, QAccessible::RadioButton) {
        addControllingSignal(QStringLiteral("clicked()"));
    }
    OptionRow* row() const { return static_cast<OptionRow*>(widget()); }
    // Name and description are read from the row at each query, so nothing is cached here; other
    // text kinds keep the base widget's answer.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row()->title();
        if (t == QAccessible::Description) return row()->detail();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = row()->isSelected();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // A press from an assistive tool emits the same signal as a mouse click, so the owner needs no
    // separate handling for it.
    void doAction(const QString& name) override {
        if (name == pressAction()) emit row()->clicked();
    }
};

// Qt offers this factory objects of other classes too, so it matches the full meta-object name,
// namespace included, and returns null to let other factories try. Renaming the class or namespace
// means changing this string.
QAccessibleInterface* rowFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("tamsel::OptionRow") && object && object->isWidgetType())
        return new OptionRowAccessible(static_cast<OptionRow*>(object));
    return nullptr;
}

} // namespace

OptionRow::OptionRow(const QString& title, const QString& detail, QWidget* parent) : QWidget(parent) {
    // The static initializer runs once per process, so building many rows still installs a single
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(rowFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    title_ = new QLabel(title);
    title_->setTextFormat(Qt::PlainText);
    detail_ = new QLabel(detail);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    detail_->setForegroundRole(QPalette::PlaceholderText);
    QFont small = detail_->font();
    small.setPointSizeF(small.pointSizeF() * 0.92);
    detail_->setFont(small);
    // Presses on the text must reach the row itself, since the click logic lives in the row's own
    // mouse handlers.
    for (QLabel* label : {title_, detail_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(title_);
    text->addWidget(detail_);
    auto* row = new QHBoxLayout(this);
    // The left margin leaves room for the painted indicator, which is not a widget in the layout:
    // 10 + 18 + 10 = 38 pixels.
    row->setContentsMargins(padding + indicatorSize + 10, padding, padding, padding);
    row->setSpacing(0);
    row->addLayout(text, 1);
}

QString OptionRow::title() const { return title_->text(); }
QString OptionRow::detail() const { return detail_->text(); }

void OptionRow::setSelected(bool selected) {
    // An owner may set the same value repeatedly; the early return spares a repaint and a false
    // change event.
    if (selected == selected_) return;
    selected_ = selected;
    update();
    // The event carries which state bit changed, not its new value. Clients read that through
    // state(), so selected_ has to be updated before this point.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QRect OptionRow::indicatorRect() const {
    // Level with the title's first line, whatever the detail's height.
    const int line = title_->fontMetrics().height();
    // Centres the square on the title line. A 24-pixel line gives y = 10 + 3 = 13; a 16-pixel line
    // gives 10 - 1 = 9, slightly above the padding.
    return QRect(padding, padding + (line - indicatorSize) / 2, indicatorSize, indicatorSize);
}

void OptionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    if (selected_) {
        QColor fill = accent;
        fill.setAlphaF(0.10);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(shape, fill);
    }
    if (hasFocus()) {
        QPen focus(accent, 1.5);
        p.setPen(focus);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
    // The one-pixel inset keeps the 1.5-pixel outline inside the square: 18 becomes a 16-pixel
    // circle.
    const QRectF circle = QRectF(indicatorRect()).adjusted(1, 1, -1, -1);
    const QColor ring = selected_ ? accent : palette().color(QPalette::PlaceholderText);
    p.setPen(QPen(ring, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        // A quarter of the width on both sides leaves a dot half as wide as the ring: 16 - 2 * 4 =
        // 8 pixels.
        const qreal inset = circle.width() * 0.25;
        p.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
    }
}

void OptionRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    else QWidget::mousePressEvent(event);
}

void OptionRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        // Cleared before the signal goes out, and also when the release lands outside the row,
        // which cancels the click.
        pressed_ = false;
        if (rect().contains(event->position().toPoint())) emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

OptionRow* OptionRow::neighbour(int step) const {
    if (!parentWidget()) return nullptr;
    QList<OptionRow*> rows = parentWidget()->findChildren<OptionRow*>(Qt::FindDirectChildrenOnly);
    // The position comes from the parent's child list, not from screen geometry, so rows should be
    // created in the order they are shown.
    const qsizetype at = rows.indexOf(const_cast<OptionRow*>(this));
    const qsizetype next = at + step;
    // There is no wrap-around: step -1 from the first row or +1 from the last gives null.
    if (at < 0 || next < 0 || next >= rows.size()) return nullptr;
    return rows[next];
}

void OptionRow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
        emit clicked();
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Right: {
        const int step = event->key() == Qt::Key_Up || event->key() == Qt::Key_Left ? -1 : 1;
        if (OptionRow* other = neighbour(step)) {
            other->setFocus(Qt::TabFocusReason);
            emit other->clicked();
        }
        // The key is consumed even at either end of the group, so it does not travel on to the
        // parent.
        return;
    }
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace tamsel
