/*
 * Builds the labels without a parent and styles them from their own default font or palette role,
 * so they follow the application's look; the caller owns a label until a layout or parent widget
 * adopts it.
 */
#include "windows/sheets/SheetParts.h"

#include <QLabel>

namespace tamsel::sheetparts {

QLabel* title(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* headline(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* secondary(const QString& text) {
    auto* label = new QLabel(text);
    // Plain text keeps names containing angle brackets from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace tamsel::sheetparts
