// The window that lists the maker's other applications: the more-apps library's list with the
// application's configuration, in one small window made on first use and kept for the rest
// of the run. GUI thread only.
#pragma once

#include "list/MoreAppsConfig.h"
#include "views/MoreAppsListView.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tamsel {

// The window's content: the library's list over MoreAppsView::config().
class MoreAppsView : public QWidget {
    Q_OBJECT
public:
    explicit MoreAppsView(QWidget* parent = nullptr);

    // "morvane" as the application's own entry and link source, sold directly, the desktop id
    // as bundle id (absent when the application has none), no network. Made on first use.
    static const hestlow::MoreAppsConfig& config();

    hestlow::MoreAppsListView* listView() const { return list_; }

private:
    hestlow::MoreAppsListView* list_;
};

// Shows the more-apps window, making it on first use: 440 by 400, a title and a close button
// only, centred; closing it only hides it. Then raises and activates it.
void showMoreAppsWindow();
// The window once made, else null; never cleared.
QWidget* moreAppsWindow();
// Gives windows made from now on the "More Mac Apps…" command that shows this window; a
// program built with a maker site calls it at start.
void installMoreAppsCommand();
// Where the window's links go; by default the browser.
void setMoreAppsOpener(hestlow::MoreAppsOpener opener);

// A one-line strip that names the maker and offers the more-apps window. The application
// places it nowhere.
class MoreAppsFooter : public QWidget {
    Q_OBJECT
public:
    explicit MoreAppsFooter(QWidget* parent = nullptr);

    QLabel* caption() const { return caption_; }
    QPushButton* button() const { return button_; }

private:
    QLabel* caption_;
    QPushButton* button_;
};

}  // namespace tamsel
