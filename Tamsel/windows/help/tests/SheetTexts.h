#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// Every text a user can see or hear in `root`: labels, buttons, titles, tooltips and
// accessible names and descriptions.
inline QStringList visibleTexts(const QWidget& root) {
    QStringList texts{root.windowTitle()};
    QList<const QWidget*> widgets{&root};
    for (const QWidget* w : root.findChildren<QWidget*>())
        widgets.append(w);
    for (const QWidget* w : widgets) {
        texts << w->toolTip() << w->accessibleName() << w->accessibleDescription();
        if (auto* label = qobject_cast<const QLabel*>(w))
            texts << label->text();
        if (auto* button = qobject_cast<const QAbstractButton*>(w))
            texts << button->text();
    }
    texts.removeAll(QString());
    return texts;
}

// Words that name the other platform's things.
inline const QStringList& foreignWords() {
    static const QStringList words{"macOS", "Finder", "Dock", "⌘", "this Mac", "your Mac"};
    return words;
}
