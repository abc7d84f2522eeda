// The views of the more-apps library: the list of the maker's other applications that a host
// places in a window, one row per application, and a last row that links to the maker's
// whole catalogue. They show what a MoreAppsList holds and load nothing themselves. Every
// link goes to the view's opener, by default QDesktopServices::openUrl, whose result is not
// looked at. Texts are shown as written, never as rich text. GUI thread only, except the
// static text functions, which are safe from any thread.
#pragma once

#include "feed/MoreAppsFeed.h"
#include "list/MoreAppsConfig.h"
#include "list/MoreAppsList.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace hestlow {

using MoreAppsOpener = std::function<void(const QUrl&)>;
// QDesktopServices::openUrl, its answer ignored.
MoreAppsOpener defaultMoreAppsOpener();

// The catalogue link of the see-all row: "https://<maker host>/mac" with the tracking query;
// a source that is no valid tag becomes "mac-app".
QUrl seeAllURL(const QString& utmSource);
// The colour of a tint name, compared exactly; any name the table lacks is blue.
QColor tintColor(const QString& tint);

// The symbols the library draws; any other name draws as "app.fill".
bool isKnownSymbol(const QString& name);
// A symbol drawn white, centred on a light-to-full gradient of `tint` in a rounded square of
// `side` pixels.
QImage symbolTile(const QString& symbol, const QColor& tint, int side, qreal devicePixelRatio = 1.0);

// The label of one application: its icon on its tint, its name over its detail (both in
// `language`), and the outward arrow.
class MoreAppsRow : public QWidget {
    Q_OBJECT
public:
    MoreAppsRow(const MoreAppsEntry& app, const QString& language, QWidget* parent = nullptr);

    const MoreAppsEntry& app() const { return app_; }
    // The symbol drawn: the entry's when known, else "app.fill".
    QString shownSymbol() const { return shownSymbol_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* detailLabel() const { return detail_; }
    QLabel* iconLabel() const { return icon_; }

private:
    MoreAppsEntry app_;
    QString shownSymbol_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* detail_;
};

// A whole row that opens one link: one accessible element with the link role, reached with
// Tab and pressed with Space or a click.
class MoreAppsLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    MoreAppsLinkButton(QWidget* content, QUrl url, MoreAppsOpener opener, QWidget* parent = nullptr);

    const QUrl& url() const { return url_; }
    QWidget* content() const { return content_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* content_;
    QUrl url_;
    MoreAppsOpener opener_;
    bool hovered_ = false;
};

// The last row: "See all Mac apps on <host>", opening seeAllURL(utmSource).
class SeeAllMacAppsRow : public MoreAppsLinkButton {
    Q_OBJECT
public:
    SeeAllMacAppsRow(const QString& utmSource, MoreAppsOpener opener, const QString& language,
                     QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }

private:
    QLabel* title_ = nullptr;
};

// One grouped section of application rows (in the list's order), the see-all row when the
// configuration is direct, and a footer in caption size. Showing the view asks the list to
// refresh; a list that may not use the network returns at once.
class MoreAppsListView : public QWidget {
    Q_OBJECT
public:
    // A list over a loader with all its defaults, sharing the process's memo.
    explicit MoreAppsListView(const MoreAppsConfig& config, MoreAppsOpener opener = {}, QString language = {},
                              QWidget* parent = nullptr);
    // Shows an existing list, which the view does not take over.
    explicit MoreAppsListView(MoreAppsList* list, MoreAppsOpener opener = {}, QString language = {},
                              QWidget* parent = nullptr);

    MoreAppsList* list() const { return list_; }
    const QString& language() const { return language_; }
    // The application rows in display order, then the see-all row (null when not direct).
    QList<MoreAppsLinkButton*> appRows() const { return appRows_; }
    SeeAllMacAppsRow* seeAllRow() const { return seeAll_; }
    QLabel* footer() const { return footer_; }
    // Replaces the opener of every row, present and future.
    void setOpener(MoreAppsOpener opener);

    // The library's titles and caption, in the library language unless one is given.
    static QString windowTitle();
    static QString windowTitle(const QString& language);
    static QString menuTitle();
    static QString menuTitle(const QString& language);
    static QString makerCaption(const QString& appName);
    static QString makerCaption(const QString& appName, const QString& language);
    // The accessible name of an entry's row: by its untagged link, the App Store's website,
    // the maker's site, or the browser.
    static QString accessibilityLabel(const MoreAppsEntry& app, const QString& language);
    // The footer under the rows.
    static QString footerText(bool isDirect, const QString& language);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void rebuildRows();
    void open(const QUrl& url);

    QPointer<MoreAppsList> list_;
    MoreAppsOpener opener_;
    QString language_;
    QVBoxLayout* section_ = nullptr;
    QList<MoreAppsLinkButton*> appRows_;
    QList<QWidget*> separators_;
    SeeAllMacAppsRow* seeAll_ = nullptr;
    QLabel* footer_ = nullptr;
};

}  // namespace hestlow
