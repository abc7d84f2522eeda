/*
 * Builds the acknowledgements sheet from top to bottom in one constructor: introduction, an entry
 * per credited library, the Mozilla section, the Boost text, then the other linked libraries. The
 * credits, versions and licence texts come from the functions of LibraryCredits.h, and the
 * constructor turns them into labels. Three file-local helpers make a link, a licence text and a
 * nested column. The sheet is filled once and keeps no fields of its own; afterwards the
 * disclosure button's handler alone changes what is shown.
 */
#include "AcknowledgementsView.h"

#include "LibraryCredits.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tamsel {

namespace {

// The label is made without a parent, so the caller has to add it to a layout, which then gives it
// an owner. The tooltip shows the full address, since the visible title may be shorter.
QLabel* link(const QString& address, const QString& title, const QString& accessibleName) {
    // Both values go into one arg() call, which fills the two places in a single pass. With
    // chained calls, an address containing %2F would have its %2 replaced by the title. Escaping
    // keeps an & or < in either value from being read as markup.
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), title.toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setObjectName(QStringLiteral("link"));
    label->setAccessibleName(accessibleName);
    label->setToolTip(address);
    return label;
}

// Plain text format keeps angle brackets and ampersands in a licence literal. The text can be
// selected with mouse or keyboard for copying, and its colour follows the palette through a role.
QLabel* licenseBlock(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("licenseBlock"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// Returns the inner layout, not the box around it. Callers reach the box with parentWidget() to
// name it, which works because the layout is constructed on the box. The zero margins keep nested
// entries aligned with their parent column.
QVBoxLayout* stack(QVBoxLayout* parent, int spacing) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    parent->addWidget(box);
    return layout;
}

} // namespace

AcknowledgementsView::AcknowledgementsView(QWidget* parent) : AcknowledgementsView(mozillaLicenseText(), parent) {}

AcknowledgementsView::AcknowledgementsView(const std::optional<QString>& mozillaLicense, QWidget* parent)
    : Sheet(20, parent) {
    setWindowTitle(tr("Acknowledgements"));
    column()->addWidget(title(tr("Acknowledgements")));
    column()->addWidget(secondary(tr("Morvane converts classic documents with the open-source libraries below. "
                                     "Its disk image, volume, picture and fork readers are its own, written from "
                                     "Apple’s Inside Macintosh and technical notes."),
                                  false));

    for (const LibraryCredit& credit : libraryCredits()) {
        QVBoxLayout* entry = stack(column(), 4);
        entry->parentWidget()->setObjectName(QStringLiteral("library"));
        entry->parentWidget()->setAccessibleName(credit.name);
        entry->parentWidget()->setAccessibleDescription(credit.description);
        entry->addWidget(headline(credit.name));
        entry->addWidget(secondary(credit.description, false));
        auto* license = new QLabel(tr("License: %1").arg(credit.license));
        license->setTextFormat(Qt::PlainText);
        license->setWordWrap(true);
        entry->addWidget(license);
        // An entry gets a link row when webAddress() yields a value; otherwise the row is left
        // out.
        if (auto page = webAddress(credit.projectPage))
            entry->addWidget(link(*page, linkTitle(*page), tr("%1 source code").arg(credit.name)));
        if (credit.exactSource) {
            if (auto source = webAddress(*credit.exactSource)) {
                // The last part of the path becomes the link text: a path ending in
                // /files/lib-1.2.tar.xz shows lib-1.2.tar.xz.
                const QString archive = QUrl(*source).fileName();
                entry->addWidget(link(*source, tr("Exact source: %1").arg(archive),
                                      tr("%1 exact source file").arg(credit.name)));
            }
        }
    }

    QVBoxLayout* mozilla = stack(column(), 6);
    mozilla->parentWidget()->setObjectName(QStringLiteral("mozillaSection"));
    mozilla->parentWidget()->setAccessibleName(tr("Mozilla Public License 2.0"));
    mozilla->addWidget(headline(tr("Mozilla Public License 2.0")));
    mozilla->addWidget(secondary(tr("The source code of libmwaw, libwpd and librevenge, exactly as built into "
                                    "Morvane, is available at the links above (the “exact source” links are the "
                                    "released files it was built from). The full license is below and at:"),
                                 false));
    mozilla->addWidget(link(QStringLiteral("https://www.mozilla.org/en-US/MPL/2.0/"), tr("mozilla.org/MPL/2.0"),
                            tr("mozilla.org/MPL/2.0")));
    // This tests whether a text was given, not whether it has content: an empty string still gets
    // a button.
    if (mozillaLicense) {
        auto* disclosure = new QToolButton;
        disclosure->setObjectName(QStringLiteral("mozillaDisclosure"));
        disclosure->setText(tr("Full text of the Mozilla Public License 2.0"));
        disclosure->setCheckable(true);
        disclosure->setChecked(false);
        disclosure->setAutoRaise(true);
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure->setArrowType(Qt::RightArrow);
        auto* block = licenseBlock(*mozillaLicense);
        block->setContentsMargins(0, 6, 0, 0);
        // Hidden explicitly, so showing the sheet does not reveal it. The toggled signal fires on
        // changes alone, so this and the right arrow must match the unchecked start by hand.
        block->setVisible(false);
        connect(disclosure, &QToolButton::toggled, block, [disclosure, block](bool open) {
            disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            block->setVisible(open);
        });
        mozilla->addWidget(disclosure);
        mozilla->addWidget(block);
    }

    QVBoxLayout* boost = stack(column(), 6);
    boost->parentWidget()->setAccessibleName(tr("Boost Software License 1.0"));
    boost->addWidget(headline(tr("Boost Software License 1.0")));
    boost->addWidget(licenseBlock(boostLicenseText()));

    // Every other library the programs link, each with the version this build found.
    QVBoxLayout* linked = stack(column(), 10);
    linked->parentWidget()->setObjectName(QStringLiteral("linkedSection"));
    linked->parentWidget()->setAccessibleName(tr("Libraries Morvane Is Built On"));
    linked->addWidget(headline(tr("Libraries Morvane Is Built On")));
    linked->addWidget(secondary(tr("Morvane, its preview program and its thumbnailer also link these libraries, as "
                                   "Debian ships them. Their licenses and copyright notices are installed with "
                                   "Morvane, in share/morvane/licenses."),
                                false));
    for (const LinkedLibrary& library : linkedLibraries()) {
        // The document libraries have their entries above.
        if (library.key == QLatin1String("libmwaw") || library.key == QLatin1String("libwpd") ||
            library.key == QLatin1String("librevenge"))
            continue;
        // Nested in the linked section's column, not the sheet's, so these entries sit under its
        // heading.
        QVBoxLayout* entry = stack(linked, 2);
        const QString name = QStringLiteral("%1 %2").arg(library.name, library.version);
        entry->parentWidget()->setObjectName(QStringLiteral("linkedLibrary"));
        entry->parentWidget()->setAccessibleName(name);
        auto* title = new QLabel(name);
        title->setTextFormat(Qt::PlainText);
        // Changing a copy of the label's own font keeps its family and size.
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        entry->addWidget(title);
        auto* license = new QLabel(tr("License: %1").arg(library.license));
        license->setTextFormat(Qt::PlainText);
        license->setWordWrap(true);
        entry->addWidget(license);
        if (auto page = webAddress(library.projectPage))
            entry->addWidget(link(*page, linkTitle(*page), tr("%1 source code").arg(library.name)));
    }
    // Must come last: the stretch takes spare height, so the entries stay together at the top.
    column()->addStretch(1);
}

} // namespace tamsel
