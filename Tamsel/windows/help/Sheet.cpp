/*
 * Builds the common frame of the help sheets and the labels they are filled with. The constructor
 * sets up the scroll area, divider and footer; a subclass then appends its widgets to column(),
 * whose spacing it chose. Widgets are created without a parent and get one when a layout or the
 * scroll area takes them in.
 */
#include "Sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tamsel {

Sheet::Sheet(int spacing, QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    // These are Sheet's own constants, which hide QWidget's width() and height() inside this
    // class.
    setFixedSize(width, height);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the text width the same whatever the content's length.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(28, 28, 28, 28);
    column_->setSpacing(spacing);
    scroll_->setWidget(content);
    // Only the scroll area has a stretch factor, so it takes the height the divider and footer
    // leave.
    outer->addWidget(scroll_, 1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    footer->addStretch(1);
    done_ = new QPushButton(tr("Done"));
    done_->setDefault(true);
    done_->setAutoDefault(true);
    // accept() hides the sheet and emits finished(), which presenters listen for.
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done_);
    outer->addLayout(footer);
}

QLabel* Sheet::title(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    // Scales the default font, so a 10 point font gives a 16 point title.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    label->setFont(font);
    // Plain text keeps characters such as < from being read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* Sheet::headline(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* Sheet::secondary(const QString& text, bool selectable) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace tamsel
