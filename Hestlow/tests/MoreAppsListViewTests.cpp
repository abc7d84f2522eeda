/*
 * Puts a MoreAppsListView over a hand-filled list and checks what a person sees and can open: row
 * texts, accessible names, icons, footers, links and focus order. Entries pass through ListFixture
 * into a MoreAppsList, the view builds its rows from that list, and an Opened object records the
 * URLs where a browser would be. The list reaches the view as a raw pointer, so the fixture is
 * declared before the view and is destroyed after it. The last tests turn to the choice of
 * language and the table of texts, which need no list for their basic rules.
 */
#include "views/MoreAppsListView.h"
#include "views/MoreAppsTexts.h"

#include "FakeTransport.h"

#include "MenuLanguage.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using namespace hestlow;

namespace {

// Expected links and texts are put together from makerHost, so they follow whatever value it has.
// This must stay above directFooter, which is initialised from it: constants in one file are set
// up in the order they are written.
const QString host = QString::fromLatin1(makerHost);

using Localized = std::map<QString, MoreAppsEntry::Localized>;

// The name and detail are derived from the id, so a test can predict them: "site" gives "site
// Name" and "site detail.". Without `localized` the entry keeps these texts in Spanish too.
MoreAppsEntry entry(const QString& id, const QString& url, const QString& symbol = QStringLiteral("externaldrive"),
                    const QString& tint = QStringLiteral("indigo"), std::optional<Localized> localized = {}) {
    return MoreAppsEntry(id, id + QStringLiteral(" Name"), id + QStringLiteral(" detail."), symbol, tint, url,
                         std::nullopt, std::move(localized));
}

// Three entries, one per kind of link, the first translated wholly, the second by name only.
std::vector<MoreAppsEntry> threeKinds() {
    // The order matters, since tests use positions 0, 1 and 2 for the maker's site, the App Store
    // and any other site. In a list that isn't direct, only the second one remains.
    return {entry(QStringLiteral("site"), QStringLiteral("https://") + host + QStringLiteral("/site"),
                  QStringLiteral("doc.text"), QStringLiteral("green"),
                  Localized{{QStringLiteral("es"), {QStringLiteral("Sitio"), QStringLiteral("Detalle del sitio.")}}}),
            entry(QStringLiteral("store"), QStringLiteral("https://apps.apple.com/app/id1"), QStringLiteral("music.note"),
                  QStringLiteral("pink"), Localized{{QStringLiteral("es"), {QStringLiteral("Tienda"), std::nullopt}}}),
            entry(QStringLiteral("other"), QStringLiteral("https://elsewhere.example/other"))};
}

// A list holding exactly `apps` (filtered as for display), reading no cache and no resources.
struct ListFixture {
    // Declared before the list so that it is destroyed after it; the loader's cache path lies
    // inside this folder.
    QTemporaryDir dir;
    std::shared_ptr<hestlow::testing::FakeTransport> transport = std::make_shared<hestlow::testing::FakeTransport>();
    std::unique_ptr<MoreAppsList> list;

    ListFixture(const std::vector<MoreAppsEntry>& apps, bool isDirect, const QString& source = QStringLiteral("morvane"),
                bool allowsNetwork = false) {
        MoreAppsLoader loader;
        // This subfolder is never filled by the fixture, so there is no cached feed to be found in
        // place of `apps`.
        loader.cacheDirectory = dir.filePath(QStringLiteral("MoreApps"));
        loader.bundled = [] { return std::optional<QByteArray>(); };
        loader.transport = transport;
        // A single address, so a refresh that is refused everywhere makes exactly one request. The
        // network test below counts on that number.
        loader.feeds = {{QUrl(QStringLiteral("https://") + host + QStringLiteral("/mac/more-apps-2.json")), 200}};
        list = std::make_unique<MoreAppsList>(
            MoreAppsConfig(QStringLiteral("morvane"), source, isDirect, QStringLiteral("com.pellow4213.tamsel"),
                           allowsNetwork),
            loader, false);
        MoreAppsFeed feed;
        feed.apps = apps;
        // The entries go straight into the list without being encoded, saved or decoded, so a test
        // can also pass one whose link doesn't form.
        list->apply(feed, MoreAppsSource::cache);
    }
};

// Stands in for the browser by keeping the URLs in the order they were opened. The callback holds
// a pointer to this object, so a test that activates a row must keep the object alive as long as
// the view.
struct Opened {
    std::vector<QUrl> urls;
    MoreAppsOpener opener() {
        return [this](const QUrl& url) { urls.push_back(url); };
    }
};

// Reads the names back from the labels rather than from the list, so it shows what was drawn and
// in what order. The cast is unchecked and relies on each app row holding a MoreAppsRow as its
// content.
QStringList rowNames(const MoreAppsListView& view) {
    QStringList names;
    for (MoreAppsLinkButton* row : view.appRows()) names << static_cast<MoreAppsRow*>(row->content())->nameLabel()->text();
    return names;
}

// --- Rows ---

struct LanguageCase {
    // The three lists run in parallel with the rows: index 1 in each belongs to the store entry.
    const char* language;
    QStringList names, details, labels;
};

class RowsInLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(RowsInLanguage, FollowTheListWithLocalizedNamesDetailsAndLabels) {
    const LanguageCase& c = GetParam();
    ListFixture fixture(threeKinds(), true);
    Opened opened;
    MoreAppsListView view(fixture.list.get(), opened.opener(), QString::fromLatin1(c.language));
    // Stops the test here when the count is wrong, because the loop below reads rows 0 to 2 by
    // index.
    ASSERT_EQ(view.appRows().size(), 3);
    EXPECT_EQ(rowNames(view), c.names);
    for (int i = 0; i < 3; ++i) {
        MoreAppsLinkButton* row = view.appRows()[i];
        const auto* content = static_cast<MoreAppsRow*>(row->content());
        EXPECT_EQ(content->detailLabel()->text(), c.details[i]);
        // One accessible element: a link named by the label, described by the detail.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
        // Has to end the test on null, since the checks that follow go through this pointer.
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Link);
        EXPECT_EQ(accessible->childCount(), 0);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.labels[i]);
        EXPECT_EQ(accessible->text(QAccessible::Description), c.details[i]);
    }
}

// The label's ending depends on the kind of link: the maker's host by name, the App Store's
// website, or just the browser. The sentence and the name are translated separately, so "other",
// which has no translation, gives "Abre other Name en tu navegador".
INSTANTIATE_TEST_SUITE_P(
    Languages, RowsInLanguage,
    ::testing::Values(
        LanguageCase{"en",
                     {"site Name", "store Name", "other Name"},
                     {"site detail.", "store detail.", "other detail."},
                     {"Opens site Name on " + host, "Opens store Name on the App Store’s website",
                      "Opens other Name in your browser"}},
        // The store entry has a Spanish name but no Spanish detail.
        LanguageCase{"es",
                     {"Sitio", "Tienda", "other Name"},
                     {"Detalle del sitio.", "store detail.", "other detail."},
                     {"Abre Sitio en " + host, "Abre Tienda en el sitio web de la App Store",
                      "Abre other Name en tu navegador"}}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.language); });

TEST(MoreAppsListView, AnEntryWhoseLinkDoesNotFormHasNoRow) {
    std::vector<MoreAppsEntry> apps = threeKinds();
    // Put in the middle on purpose: a view that stopped at the first bad link would also lose
    // "store" and "other".
    apps.insert(apps.begin() + 1, entry(QStringLiteral("broken"), QStringLiteral("https://exa mple.com/x")));
    // Makes sure the space in the host really prevents a link from forming. Otherwise the missing
    // row below could have some other cause.
    ASSERT_FALSE(apps[1].taggedURL(QStringLiteral("morvane")).has_value());
    ListFixture fixture(apps, true);
    MoreAppsListView view(fixture.list.get(), Opened().opener(), QStringLiteral("en"));
    EXPECT_EQ(rowNames(view), (QStringList{"site Name", "store Name", "other Name"}));
}

// --- Footer and see-all row ---

struct FooterCase {
    // `isDirect` and `withApps` are the inputs; the remaining fields are what the view should show
    // for them.
    const char* name;
    bool isDirect;
    bool withApps;
    int appRows;
    bool seeAll;
    QString footer;
};

class Footers : public ::testing::TestWithParam<FooterCase> {};

TEST_P(Footers, SectionHoldsTheRowsTheSeeAllRowWhenDirectAndTheFooter) {
    const FooterCase& c = GetParam();
    // `isDirect` acts twice: it decides which entries the list keeps, and whether the view adds
    // the see-all row.
    ListFixture fixture(c.withApps ? threeKinds() : std::vector<MoreAppsEntry>{}, c.isDirect);
    MoreAppsListView view(fixture.list.get(), Opened().opener(), QStringLiteral("en"));
    EXPECT_EQ(view.appRows().size(), c.appRows);
    EXPECT_EQ(view.seeAllRow() != nullptr, c.seeAll);
    // The row is null in the cases that aren't direct, so its texts are checked only when it
    // exists. The comparison above has already settled whether it should.
    if (view.seeAllRow()) {
        EXPECT_EQ(view.seeAllRow()->titleLabel()->text(), QStringLiteral("See all Mac apps on ") + host);
        // The accessible name repeats the visible title, and with no description a screen reader
        // has nothing further to read out.
        EXPECT_EQ(view.seeAllRow()->accessibleName(), QStringLiteral("See all Mac apps on ") + host);
        EXPECT_TRUE(view.seeAllRow()->accessibleDescription().isEmpty());
    }
    EXPECT_EQ(view.footer()->text(), c.footer);
    EXPECT_EQ(view.footer()->textFormat(), Qt::PlainText);
}

const QString directFooter =
    QStringLiteral("App Store apps open on the App Store’s website; the others open on ") + host + QStringLiteral(".");
const QString storeFooter = QStringLiteral("Each one opens on the App Store’s website.");

// The footer follows `isDirect` alone, not the rows present. EmptyDirect has no app rows but still
// gets the direct footer and the see-all row, while NotDirect goes from three entries to one and
// gets the store footer.
INSTANTIATE_TEST_SUITE_P(
    Cases, Footers,
    ::testing::Values(FooterCase{"Direct", true, true, 3, true, directFooter},
                      // Not direct: the list keeps only App Store links.
                      FooterCase{"NotDirect", false, true, 1, false, storeFooter},
                      FooterCase{"EmptyNotDirect", false, false, 0, false, storeFooter},
                      FooterCase{"EmptyDirect", true, false, 0, true, directFooter}),
    [](const ::testing::TestParamInfo<FooterCase>& info) { return std::string(info.param.name); });

// `source` is what the application passes in, `tag` is what must end up as utm_source.
struct SourceCase {
    const char* name;
    QString source;
    QString tag;
};

class SeeAllLink : public ::testing::TestWithParam<SourceCase> {};

// An unusable source is replaced as a whole by "mac-app" rather than cleaned up: "Morvane" does
// not become "morvane". The link therefore stays valid whatever the source is.
TEST_P(SeeAllLink, CarriesTheSourceOnlyWhenItIsAValidTag) {
    const QUrl url = seeAllURL(GetParam().source);
    EXPECT_EQ(url.toString(), QStringLiteral("https://") + host + QStringLiteral("/mac?utm_source=") + GetParam().tag +
                                  QStringLiteral("&utm_medium=mac-app&utm_campaign=more-apps&utm_content=all"));
    EXPECT_TRUE(url.isValid());
}

// Together the cases mark the edges of a valid tag: no capitals, no underscore, no dash in front,
// not empty, and at most 60 characters. Sixty letters pass unchanged; sixty-one give "mac-app".
INSTANTIATE_TEST_SUITE_P(
    Sources, SeeAllLink,
    ::testing::Values(SourceCase{"Slug", "morvane", "morvane"}, SourceCase{"Capital", "Morvane", "mac-app"},
                      SourceCase{"Underscore", "mor_vane", "mac-app"}, SourceCase{"Empty", "", "mac-app"},
                      SourceCase{"LeadingDash", "-morvane", "mac-app"},
                      SourceCase{"Sixty", QString(60, QLatin1Char('a')), QString(60, QLatin1Char('a'))},
                      SourceCase{"SixtyOne", QString(61, QLatin1Char('a')), "mac-app"}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// --- Icons and tints ---

QImage iconOf(const MoreAppsEntry& app) {
    MoreAppsRow row(app, QStringLiteral("en"));
    // One fixed pixel format makes whole images comparable with == and keeps the colour readings
    // independent of the pixmap's own format.
    return row.iconLabel()->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Below the symbol, at the bottom of the tile, the gradient has its full colour.
QColor tileBottom(const QImage& icon) {
    return icon.pixelColor(icon.width() / 2, icon.height() * 33 / 36);
}

TEST(MoreAppsRow, TintNamesAreExactAndUnknownOnesAreBlue) {
    const auto with = [](const QString& tint) {
        return iconOf(entry(QStringLiteral("x"), QStringLiteral("https://a.example"), QStringLiteral("app.fill"), tint));
    };
    // The two entries differ only in their tint, so equal images mean equal tints. A capital
    // letter is enough to make a name unknown.
    EXPECT_EQ(with(QStringLiteral("Red")), with(QStringLiteral("blue")));
    EXPECT_NE(with(QStringLiteral("red")), with(QStringLiteral("blue")));
    // Measured on the unknown name, to show that the fallback really looks blue and doesn't merely
    // match whatever "blue" draws.
    const QColor blue = tileBottom(with(QStringLiteral("Red")));
    EXPECT_GT(blue.blue(), blue.red() + 80);
    const QColor red = tileBottom(with(QStringLiteral("red")));
    EXPECT_GT(red.red(), red.blue() + 80);
    const QColor gray = tileBottom(with(QStringLiteral("gray")));
    // Gray is allowed channels up to 16 apart, far less than the gap of more than 80 asked of red
    // and blue.
    EXPECT_LE(std::abs(gray.red() - gray.blue()), 16);
    EXPECT_LE(std::abs(gray.red() - gray.green()), 16);
}

TEST(MoreAppsRow, AnUnknownSymbolShowsAppFillOnItsTint) {
    const auto with = [](const QString& symbol) {
        return iconOf(entry(QStringLiteral("x"), QStringLiteral("https://a.example"), symbol, QStringLiteral("green")));
    };
    // Built directly because iconOf returns only the picture, and the name of the symbol in use is
    // needed here.
    MoreAppsRow row(entry(QStringLiteral("x"), QStringLiteral("https://a.example"), QStringLiteral("no.such.symbol")),
                    QStringLiteral("en"));
    EXPECT_EQ(row.shownSymbol(), QStringLiteral("app.fill"));
    const QImage unknown = with(QStringLiteral("no.such.symbol"));
    EXPECT_EQ(unknown, with(QStringLiteral("app.fill")));
    // Without this the equalities around it would prove little: they would also hold if all
    // symbols were drawn alike.
    EXPECT_NE(unknown, with(QStringLiteral("externaldrive")));
    // A name that looks like a path is just another unknown name.
    EXPECT_EQ(unknown, with(QStringLiteral("../symbols/externaldrive")));
    // Falling back to another symbol must not reset the tint, so the tile has to stay green.
    const QColor green = tileBottom(unknown);
    EXPECT_GT(green.green(), green.red() + 60);
}

TEST(MoreAppsRow, EverySymbolOfTheBundledFeedIsDrawn) {
    const std::optional<QByteArray> bundled = resourceFeedData();
    ASSERT_TRUE(bundled.has_value());
    // Decoded under the same limit that applies offline, so the symbols checked are those of
    // entries the validator accepts.
    const MoreAppsFeed feed = MoreAppsValidator::decode(*bundled, MoreAppsLoader::offlineMaxApps);
    for (const MoreAppsEntry& app : feed.apps) EXPECT_TRUE(isKnownSymbol(app.symbol)) << app.symbol.toStdString();
    // These are checked by name because the feed need not use them. If app.fill itself were
    // unknown, there would be nothing to draw for an unknown symbol.
    for (const char* own : {"app.fill", "arrow.up.forward.app", "square.grid.2x2.fill"})
        EXPECT_TRUE(isKnownSymbol(QString::fromLatin1(own))) << own;
}

// --- Texts as written ---

TEST(MoreAppsRow, FeedTextsAndNamesShowAsWritten) {
    MoreAppsEntry app = entry(QStringLiteral("x"), QStringLiteral("https://a.example"));
    // Set after construction, since entry() would derive both texts from the id.
    app.name = QStringLiteral("<b>x</b>");
    // Each piece catches a different mistake: the entities would turn into "<i>" if read as rich
    // text, and "%1" would be replaced if the text were used as a pattern for QString::arg.
    app.detail = QStringLiteral("&lt;i&gt; 100% %1");
    ListFixture fixture({app}, true);
    MoreAppsListView view(fixture.list.get(), Opened().opener(), QStringLiteral("en"));
    ASSERT_EQ(view.appRows().size(), 1);
    const auto* row = static_cast<MoreAppsRow*>(view.appRows()[0]->content());
    EXPECT_EQ(row->nameLabel()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(row->detailLabel()->text(), QStringLiteral("&lt;i&gt; 100% %1"));
    // Goes through all labels in the view, the footer and see-all row included. Labels without
    // text are passed over, as the format means nothing for one that shows only a picture.
    for (QLabel* label : view.findChildren<QLabel*>())
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    EXPECT_EQ(view.appRows()[0]->accessibleName(), QStringLiteral("Opens <b>x</b> in your browser"));
    // The application's name contains the placeholder itself. Filling in "%1" a second time would
    // alter the name, so "A%1B" must come out untouched.
    EXPECT_EQ(MoreAppsListView::makerCaption(QStringLiteral("A%1B"), QStringLiteral("en")),
              QStringLiteral("A%1B is made by Pellowin, who also make other small Mac apps."));
    EXPECT_EQ(MoreAppsListView::makerCaption(QStringLiteral("A%1B"), QStringLiteral("es")),
              QStringLiteral("A%1B es obra de Pellowin, que también hace otras pequeñas apps para Mac."));
}

// --- Opening ---

class Opening : public ::testing::Test {
protected:
    void SetUp() override {
        // The opener points at the member `opened`, so tests read from there what the view opened.
        view = std::make_unique<MoreAppsListView>(fixture.list.get(), opened.opener(), QStringLiteral("en"));
        view->resize(440, 400);
        view->show();
        QApplication::setActiveWindow(view.get());
        // Keyboard focus needs an active window, so the tests wait for it. A failed assertion in
        // SetUp also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    // The member order is needed: destruction runs backwards, so the view goes first, while its
    // list and the target of its opener still exist.
    ListFixture fixture{threeKinds(), true};
    Opened opened;
    std::unique_ptr<MoreAppsListView> view;
};

TEST_F(Opening, AClickAndSpaceEachOpenTheTaggedLinkOnce) {
    MoreAppsLinkButton* site = view->appRows()[0];
    const QUrl tagged = *threeKinds()[0].taggedURL(QStringLiteral("morvane"));
    // Checks the expected value itself. If the tag were missing from it, comparing the opened link
    // with it would not show that links are tagged.
    ASSERT_EQ(QUrlQuery(tagged).queryItemValue(QStringLiteral("utm_source")), QStringLiteral("morvane"));

    QTest::mouseClick(site, Qt::LeftButton, {}, site->rect().center());
    ASSERT_EQ(opened.urls, std::vector<QUrl>{tagged});
    // A click on the row's text lands on the row.
    auto* content = static_cast<MoreAppsRow*>(site->content());
    // The click position is counted from the row's corner, so the centre of the label has to be
    // translated from the label's own coordinates.
    const QPoint onName = content->nameLabel()->mapTo(site, content->nameLabel()->rect().center());
    QTest::mouseClick(site, Qt::LeftButton, {}, onName);
    // One more than after the first click: two would mean a click was ignored or counted twice if
    // the total were anything else.
    ASSERT_EQ(opened.urls.size(), 2u);

    opened.urls.clear();
    MoreAppsLinkButton* store = view->appRows()[1];
    store->setFocus(Qt::TabFocusReason);
    QTest::keyClick(store, Qt::Key_Space);
    // An App Store link opens exactly as the feed gives it, with no utm values added.
    EXPECT_EQ(opened.urls, std::vector<QUrl>{QUrl(QStringLiteral("https://apps.apple.com/app/id1"))});

    opened.urls.clear();
    QTest::mouseClick(view->seeAllRow(), Qt::LeftButton, {}, view->seeAllRow()->rect().center());
    EXPECT_EQ(opened.urls, std::vector<QUrl>{seeAllURL(QStringLiteral("morvane"))});
}

TEST_F(Opening, TabGoesFromRowToRowDownToTheSeeAllRow) {
    view->appRows()[0]->setFocus(Qt::TabFocusReason);
    for (QWidget* next : {static_cast<QWidget*>(view->appRows()[1]), static_cast<QWidget*>(view->appRows()[2]),
                          static_cast<QWidget*>(view->seeAllRow())}) {
        // Sent to whichever widget has the focus now, so each step starts where the last one ended
        // and a wrong turn shows at once.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    // Reaching the row isn't enough; it must also react to the keyboard once it has the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(opened.urls, std::vector<QUrl>{seeAllURL(QStringLiteral("morvane"))});
}

TEST(MoreAppsListView, ShowingTheViewRefreshesTheListOnlyWhenItMayUseTheNetwork) {
    for (const bool network : {false, true}) {
        ListFixture fixture(threeKinds(), true, QStringLiteral("morvane"), network);
        MoreAppsListView view(fixture.list.get(), Opened().opener(), QStringLiteral("en"));
        // Building the view must not ask for anything yet; it is showing it that starts the
        // refresh.
        EXPECT_TRUE(fixture.transport->requests.empty());
        view.show();
        EXPECT_EQ(fixture.transport->requests.size(), network ? 1u : 0u) << network;
        // Let the refused reply come back before the list goes.
        for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    }
}

// --- Language ---

struct InputsCase {
    const char* name;
    ferrowin::LanguageInputs inputs;
    const char* language;
};

class LibraryLanguageRule : public ::testing::TestWithParam<InputsCase> {};

// Tests the rule on given inputs, so the result doesn't depend on the settings of the machine
// running the test.
TEST_P(LibraryLanguageRule, PicksEnglishOrSpanish) {
    EXPECT_EQ(ferrowin::chooseLanguage(GetParam().inputs), QString::fromLatin1(GetParam().language));
}

// Regional forms count as their language, so "es-419" gives "es", and a language other than these
// two gives English. In the last case the third list decides: "de" is passed over and "es-ES"
// comes before "en-US", so the result is "es".
INSTANTIATE_TEST_SUITE_P(
    Inputs, LibraryLanguageRule,
    ::testing::Values(InputsCase{"LatinAmericanSpanish", {{"en", "es"}, {"es-419"}, {}, true}, "es"},
                      InputsCase{"French", {{"en", "fr"}, {"fr"}, {"fr-FR"}, true}, "en"},
                      InputsCase{"BrazilianPortuguese", {{"en", "pt-BR"}, {"pt-BR"}, {}, true}, "en"},
                      InputsCase{"ToolFollowsTheUser", {{"Base"}, {"Base"}, {"de", "es-ES", "en-US"}, false}, "es"}),
    [](const ::testing::TestParamInfo<InputsCase>& info) { return std::string(info.param.name); });

TEST(MoreAppsTexts, EveryKeyHasASpanishTextAndAMissingOneShowsEnglish) {
    for (const QString& key : moreAppsTextKeys()) {
        const QString spanish = moreAppsText(key, QStringLiteral("es"));
        // The keys are the English texts themselves, so getting the key back means the Spanish
        // text is missing.
        EXPECT_NE(spanish, key) << key.toStdString();
        // A translation that lost its "%1" would drop the name meant to go there, and an extra one
        // would stay visible.
        EXPECT_EQ(spanish.count(QStringLiteral("%1")), key.count(QStringLiteral("%1"))) << key.toStdString();
        EXPECT_EQ(moreAppsText(key, QStringLiteral("en")), key);
        EXPECT_EQ(moreAppsText(key, QStringLiteral("fr")), key);
    }
    EXPECT_EQ(moreAppsText(QStringLiteral("Not a key"), QStringLiteral("es")), QStringLiteral("Not a key"));
    // The answer depends on the surroundings of the test, so only its membership in the supported
    // set is checked.
    EXPECT_TRUE(ferrowin::supportedLanguages().contains(libraryLanguage()));
}

// Every text a Spanish view and the library's titles look up is the Spanish one.
TEST(MoreAppsTexts, ASpanishViewShowsOnlySpanishTexts) {
    // Takes the language from the chooser instead of writing "es", so the test covers the way from
    // system settings to the texts shown.
    const QString es = ferrowin::chooseLanguage({{"en", "es"}, {"es-419"}, {}, true});
    ASSERT_EQ(es, QStringLiteral("es"));
    ListFixture fixture(threeKinds(), true);
    MoreAppsListView view(fixture.list.get(), Opened().opener(), es);
    QStringList shown{view.footer()->text(), view.seeAllRow()->titleLabel()->text(), view.seeAllRow()->accessibleName(),
                      MoreAppsListView::windowTitle(es), MoreAppsListView::menuTitle(es),
                      MoreAppsListView::makerCaption(QStringLiteral("Morvane"), es)};
    for (MoreAppsLinkButton* row : view.appRows()) shown << row->accessibleName();
    QStringList spanish;
    // Keeps what comes before the placeholder, as the rest varies with the name: "Abre %1 en tu
    // navegador" would give "Abre ".
    for (const QString& key : moreAppsTextKeys()) spanish << moreAppsText(key, es).section(QStringLiteral("%1"), 0, 0);
    for (const QString& text : shown) {
        // A text that begins with its placeholder has an empty start, which would match anything,
        // so it is left out. The maker's caption begins with the application's name and is
        // recognised by its middle words instead.
        const bool fromTable = std::any_of(spanish.begin(), spanish.end(), [&](const QString& start) {
            return !start.isEmpty() && text.startsWith(start);
        }) || text.contains(QStringLiteral(" es obra de Pellowin"));
        EXPECT_TRUE(fromTable) << text.toStdString();
    }
    // The test by first words is loose, so these texts are also compared whole.
    EXPECT_EQ(MoreAppsListView::windowTitle(es), QStringLiteral("Más apps para Mac"));
    EXPECT_EQ(MoreAppsListView::menuTitle(es), QStringLiteral("Más apps para Mac…"));
    EXPECT_EQ(view.footer()->text(),
              QStringLiteral("Las apps de la App Store se abren en el sitio web de la App Store; las demás, en ") + host +
                  QStringLiteral("."));
    EXPECT_EQ(MoreAppsListView::footerText(false, es), QStringLiteral("Cada una se abre en el sitio web de la App Store."));
}

// --- A look at the list ---

// Saves the list in both languages for a person to look at, and checks that no row is cut short
// or runs past the window's edge.
TEST(MoreAppsListView, Screenshots) {
    // Without this variable the string is empty: the layout is still checked, but no picture is
    // saved.
    const QString shots = qEnvironmentVariable("HESTLOW_SHOTS_DIR");
    for (const char* language : {"en", "es"}) {
        ListFixture fixture(threeKinds(), true);
        MoreAppsListView view(fixture.list.get(), Opened().opener(), QString::fromLatin1(language));
        view.resize(440, 400);
        view.show();
        // Rows get their final sizes when the pending layout events run, so measuring has to wait
        // for them.
        QApplication::processEvents();
        // The see-all row can be used without a null check because this fixture is direct.
        for (MoreAppsLinkButton* row : view.appRows() + QList<MoreAppsLinkButton*>{view.seeAllRow()}) {
            EXPECT_GE(row->height(), row->content()->minimumSizeHint().height());
            EXPECT_TRUE(row->isVisible());
            // Maps the row's right edge into the view. A row 400 wide starting at 20 would end at
            // 420, within the width of 440.
            EXPECT_LE(row->mapTo(&view, QPoint(row->width(), 0)).x(), view.width()) << language;
        }
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            view.grab().save(QDir(shots).filePath(QStringLiteral("more-apps-list-%1.png").arg(language)));
        }
    }
}

}  // namespace
