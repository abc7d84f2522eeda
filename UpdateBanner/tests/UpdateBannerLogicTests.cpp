/*
 * Checks the banner's decision functions as plain input-to-output tables: which buttons a stage
 * gets, when the badge may be taken or cleared, when the banner route is chosen, and the wording
 * of each button. The tests call static functions with literal arguments and share no state, so
 * they can run in any order. Where a table row or flag pattern could be hard to spot on failure,
 * the inputs are streamed into the message.
 */
#include "UpdateBannerLogic.h"
#include "UpdateBannerTexts.h"

#include <gtest/gtest.h>

using namespace tamsel;
using A = UpdateBannerAction;
using S = UpdateBannerStage;

TEST(UpdateBannerLogic, ActionsForEveryStageAndNotes) {
    struct Case {
        S stage;
        bool hasNotes;
        std::vector<A> expected;
    };
    // The vectors compare in order, so a reordered button row fails as well as a missing button.
    // Notes add whatsNew at the front; the installing stage drops skip and keeps the rest.
    const Case cases[] = {
        {S::notDownloaded, true, {A::whatsNew, A::skip, A::later, A::install}},
        {S::downloaded, true, {A::whatsNew, A::skip, A::later, A::install}},
        {S::notDownloaded, false, {A::skip, A::later, A::install}},
        {S::downloaded, false, {A::skip, A::later, A::install}},
        {S::installing, true, {A::whatsNew, A::later, A::install}},
        {S::installing, false, {A::later, A::install}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateBannerLogic::actions(c.stage, c.hasNotes), c.expected)
            << int(c.stage) << " notes " << c.hasNotes;
}

TEST(UpdateBannerLogic, BadgeLabelTakesOnlyAFreeOrOwnBadge) {
    struct Case {
        std::optional<QString> current;
        std::optional<QString> expected;
    };
    // A result of nullopt means the badge must be left as it is. An empty label counts as free,
    // just like no label, while a foreign "3" or "new" is not overwritten.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("1")},
        {QString(""), QStringLiteral("1")},
        {QStringLiteral("1"), QStringLiteral("1")},
        {QStringLiteral("3"), std::nullopt},
        {QStringLiteral("new"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateBannerLogic::badgeLabel(c.current, QStringLiteral("1")), c.expected)
            << c.current.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(UpdateBannerLogic, ShouldClearOnlyOurUnchangedBadge) {
    struct Case {
        std::optional<QString> current;
        bool badgeIsOurs;
        bool expected;
    };
    // Both conditions have to hold: the flag says the badge is ours, and the label still reads
    // what we wrote. With "2" showing, the flag alone is not enough, because something else has
    // replaced our "1".
    const Case cases[] = {
        {QStringLiteral("1"), true, true},
        {QStringLiteral("1"), false, false},
        {QStringLiteral("2"), true, false},
        {QString(""), true, false},
        {std::nullopt, true, false},
        {std::nullopt, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateBannerLogic::shouldClearBadge(c.current, QStringLiteral("1"),
                                                      c.badgeIsOurs),
                  c.expected)
            << c.current.value_or(QStringLiteral("<none>")).toStdString() << " "
            << c.badgeIsOurs;
}

TEST(UpdateBannerLogic, RouteOverAllThirtyTwoCombinations) {
    // Each of the five flags takes one bit of the counter. The banner is expected just once, at
    // bits = 24 (8 + 16): enabled and window set, user, critical and infoOnly clear.
    for (int bits = 0; bits < 32; ++bits) {
        bool user = bits & 1, critical = bits & 2, infoOnly = bits & 4, enabled = bits & 8,
             window = bits & 16;
        UpdateBannerRoute expected = (!user && !critical && !infoOnly && enabled && window)
                                         ? UpdateBannerRoute::banner
                                         : UpdateBannerRoute::standard;
        EXPECT_EQ(UpdateBannerLogic::route(user, critical, infoOnly, enabled, window), expected)
            << bits;
    }
    // Spells out the one banner case by hand, so that a slip in the formula for the expected value
    // cannot hide it.
    EXPECT_EQ(UpdateBannerLogic::route(false, false, false, true, true), UpdateBannerRoute::banner);
}

TEST(UpdateBannerLogic, Vocabulary) {
    struct Case {
        A action;
        const char* title;
        const char* help;
        const char* hint;
        UpdateBannerButtonStyle style;
    };
    const Case cases[] = {
        {A::whatsNew, "What’s New", "Ctrl+Alt+Shift+N", "Shows what changed in version 2.1.",
         UpdateBannerButtonStyle::link},
        {A::skip, "Skip This Version", "Ctrl+Alt+Shift+S",
         "Won’t offer version 2.1 again. Later versions still show here.",
         UpdateBannerButtonStyle::standard},
        {A::later, "Later", "Ctrl+Alt+Shift+L", "Hides this until the next check.",
         UpdateBannerButtonStyle::standard},
        {A::install, "Install", "Ctrl+Alt+Shift+I",
         "Opens the update’s download page in your browser.",
         UpdateBannerButtonStyle::borderedProminent},
    };
    for (const Case& c : cases) {
        // The expected texts hold typographic apostrophes, so they must be decoded as UTF-8;
        // reading them as Latin-1 would garble them and fail the comparison.
        EXPECT_EQ(UpdateBannerLogic::title(c.action, S::downloaded, u"en"), QString::fromUtf8(c.title));
        EXPECT_EQ(UpdateBannerLogic::help(c.action), QString::fromUtf8(c.help));
        // The version passed in has to turn up inside the hints for whatsNew and skip; the other
        // two hints do not mention it.
        EXPECT_EQ(UpdateBannerLogic::accessibilityHint(c.action, QStringLiteral("2.1"),
                                                       QStringLiteral("Morvane"), u"en"),
                  QString::fromUtf8(c.hint));
        EXPECT_EQ(UpdateBannerLogic::buttonStyle(c.action), c.style);
    }
    // The stage changes this title: the same action reads "Install" in the table above, where the
    // stage is downloaded.
    EXPECT_EQ(UpdateBannerLogic::title(A::install, S::installing, u"en"),
              QStringLiteral("Restart to Update"));
    EXPECT_EQ(UpdateBannerLogic::shortcut(A::skip),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_S));
    // A language the banner does not carry falls back to English.
    EXPECT_EQ(UpdateBannerLogic::title(A::later, S::downloaded, u"fr"), QStringLiteral("Later"));
    EXPECT_TRUE(UpdateBannerTexts::has("What’s New in %1 %2"));
}
