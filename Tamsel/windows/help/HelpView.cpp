/*
 * Fills the sheet's column with a title and one box per entry of helpSections(), in that order;
 * scrolling, footer and closing come from Sheet.
 */
#include "HelpView.h"

#include "HelpSections.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tamsel {

HelpView::HelpView(QWidget* parent) : Sheet(18, parent) {
    setWindowTitle(tr("Morvane Help"));
    column()->addWidget(title(tr("Morvane Help")));
    for (const HelpSection& section : helpSections()) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("helpSection"));
        box->setAccessibleName(section.heading);
        box->setAccessibleDescription(section.body);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(headline(section.heading));
        layout->addWidget(secondary(section.body, true));
        column()->addWidget(box);
    }
    // Spare height goes to this stretch, so the sections stay packed at the top.
    column()->addStretch(1);
}

} // namespace tamsel
