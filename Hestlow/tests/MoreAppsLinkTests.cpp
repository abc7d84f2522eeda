/*
 * Checks which web addresses an entry may point to and what is added to them. linkCases lists
 * addresses with their verdicts, and LinkTable puts each one to MoreAppsValidator::isAllowedURL.
 * The tests after it build entries through withURL, which takes unusable addresses too, so they
 * can also show what the host questions and taggedURL do with text that is no valid address.
 */
#include "feed/MoreAppsFeed.h"

#include <gtest/gtest.h>

using namespace hestlow;

namespace {

struct LinkCase {
    const char* title;
    QString url;
    bool allowed;
};

QString maker(const QString& rest = QStringLiteral("/app")) {
    return QStringLiteral("https://pellow4213.example") + rest;
}

std::vector<LinkCase> linkCases() {
    // The base is 27 characters long, so the two length rows append 173 and 174 letters to reach
    // exactly 200, which passes, and 201, which does not.
    const QString base = maker(QStringLiteral("/"));
    // The scheme has to be lower-case https, but the host is matched without regard to case. The
    // maker's domain passes bare or with www, so shop is refused, whereas apple.com also passes
    // with other subdomains. That match needs a dot with a label before it: notapple.com shares
    // the ending without the dot, and .apple.com has nothing in front of it. Delimiters count even
    // when they enclose nothing, so a lone ?, an empty port or an empty user is refused, and so is
    // port 443, although it is the default for https.
    return {
        {"maker page", maker(), true},
        {"maker with www", QStringLiteral("https://www.pellow4213.example/app"), true},
        {"maker without path", QStringLiteral("https://pellow4213.example"), true},
        {"app store", QStringLiteral("https://apps.apple.com/app/x/id123"), true},
        {"provider domain", QStringLiteral("https://apple.com/x"), true},
        {"provider subdomain", QStringLiteral("https://support.apple.com/x"), true},
        {"one letter before the dot", QStringLiteral("https://a.apple.com"), true},
        {"host in capitals", QStringLiteral("https://APPS.Apple.COM/x"), true},
        {"percent escapes in the path", maker(QStringLiteral("/a%20b/c")), true},
        {"200 characters", base + QString(200 - base.size(), u'p'), true},
        {"201 characters", base + QString(201 - base.size(), u'p'), false},
        {"http", QStringLiteral("http://pellow4213.example/app"), false},
        {"scheme in capitals", QStringLiteral("HTTPS://pellow4213.example/app"), false},
        {"port", QStringLiteral("https://pellow4213.example:443/app"), false},
        {"empty port", QStringLiteral("https://pellow4213.example:/app"), false},
        {"user", QStringLiteral("https://me@pellow4213.example/app"), false},
        {"empty user", QStringLiteral("https://@pellow4213.example/app"), false},
        {"user and password", QStringLiteral("https://me:pw@pellow4213.example/app"), false},
        {"empty query", maker() + QStringLiteral("?"), false},
        {"query", maker() + QStringLiteral("?a=b"), false},
        {"fragment", maker() + QStringLiteral("#top"), false},
        {"space in path", maker(QStringLiteral("/a b")), false},
        {"no-break space in path", maker(QStringLiteral("/a\u00A0b")), false},
        {"tab", maker(QStringLiteral("/a\tb")), false},
        {"line feed at the end", maker() + QStringLiteral("\n"), false},
        {"other subdomain of the maker", QStringLiteral("https://shop.pellow4213.example/app"), false},
        {"look-alike ending", QStringLiteral("https://notapple.com/x"), false},
        {"bare dot ending", QStringLiteral("https://.apple.com/x"), false},
        {"provider with trailing dot", QStringLiteral("https://apple.com./x"), false},
        {"other host", QStringLiteral("https://example.org/x"), false},
        {"address written as a number", QStringLiteral("https://2130706433/x"), false},
        {"dotted address", QStringLiteral("https://17.253.144.10/x"), false},
        {"IPv6 literal", QStringLiteral("https://[::1]/x"), false},
        {"host in another script", QStringLiteral("https://поддержка.apple.com/x"), false},
        {"look-alike letters", QStringLiteral("https://аpps.apple.com/x"), false},
        {"accented path", maker(QStringLiteral("/café")), false},
        {"no host", QStringLiteral("https:///app"), false},
        {"no slashes", QStringLiteral("https:pellow4213.example/app"), false},
        {"backslash", QStringLiteral("https://apple.com\\@evil.example/"), false},
        {"empty", QString(), false},
        {"not an address", QStringLiteral("pellow4213.example/app"), false},
        {"javascript", QStringLiteral("javascript:alert(1)"), false},
    };
}

class LinkTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTable, FollowsTheLinkRule) {
    EXPECT_EQ(MoreAppsValidator::isAllowedURL(GetParam().url), GetParam().allowed) << GetParam().url.toStdString();
}

// The names carry the index, counted from 0, and not the title: case_9 is the row of 200
// characters. A row inserted higher up shifts the names after it.
INSTANTIATE_TEST_SUITE_P(MoreAppsValidator, LinkTable, ::testing::ValuesIn(linkCases()),
                         [](const auto& info) { return "case_" + std::to_string(info.index); });

MoreAppsEntry withURL(const QString& url) {
    return MoreAppsEntry(QStringLiteral("one"), QStringLiteral("One"), QStringLiteral("First."),
                         QStringLiteral("doc"), QStringLiteral("blue"), url);
}

TEST(MoreAppsEntry, HostTests) {
    struct Case {
        QString url;
        bool appStore;
        bool makerSite;
    };
    // The two answers are about exact hosts, not about what is allowed: apple.com and
    // support.apple.com may be linked to, yet they are neither the store nor the maker's site.
    // Text that is no address gives false twice.
    const Case cases[] = {
        {maker(), false, true},
        {QStringLiteral("https://www.pellow4213.example/app"), false, true},
        {QStringLiteral("https://WWW.Pellow4213.Example/app"), false, true},
        {QStringLiteral("https://apps.apple.com/app/x"), true, false},
        {QStringLiteral("https://APPS.APPLE.COM/app/x"), true, false},
        {QStringLiteral("https://apple.com/x"), false, false},
        {QStringLiteral("https://support.apple.com/x"), false, false},
        {QStringLiteral("https://shop.pellow4213.example/x"), false, false},
        {QStringLiteral("not a url at all"), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withURL(c.url).isAppStoreLink(), c.appStore) << c.url.toStdString();
        EXPECT_EQ(withURL(c.url).isMakerSiteLink(), c.makerSite) << c.url.toStdString();
    }
}

TEST(MoreAppsEntry, TaggedURLTagsOnlyMakerLinksWithAValidSource) {
    const QString tagged = maker() + QStringLiteral("?utm_source=morvane&utm_medium=mac-app&utm_campaign=more-apps");
    EXPECT_EQ(withURL(maker()).taggedURL(QStringLiteral("morvane")), QUrl(tagged));
    // The line above compares parsed addresses; this one pins the text itself, with the order of
    // the parameters and their spelling.
    EXPECT_EQ(withURL(maker()).taggedURL(QStringLiteral("morvane"))->toString(QUrl::FullyEncoded), tagged);
    EXPECT_EQ(withURL(QStringLiteral("https://www.pellow4213.example")).taggedURL(QStringLiteral("a-1"))->query(),
              QStringLiteral("utm_source=a-1&utm_medium=mac-app&utm_campaign=more-apps"));
    // A source must keep to the rule for ids: 1 to 60 characters, no capitals, no leading hyphen.
    // A refused source yields the plain link, not an empty result. Without the rule "a&b=c" could
    // add a parameter of its own.
    const QString unchangedSources[] = {QString(), QString(61, u'a'), QStringLiteral("Morvane"),
                                        QStringLiteral("-morvane"), QStringLiteral("mor vane"),
                                        QStringLiteral("a&b=c")};
    for (const QString& source : unchangedSources)
        EXPECT_EQ(withURL(maker()).taggedURL(source), QUrl(maker())) << source.toStdString();
    EXPECT_EQ(withURL(maker()).taggedURL(QString(60, u'a'))->query(),
              QStringLiteral("utm_source=") + QString(60, u'a') +
                  QStringLiteral("&utm_medium=mac-app&utm_campaign=more-apps"));
    const QString store = QStringLiteral("https://apps.apple.com/app/x/id1");
    EXPECT_EQ(withURL(store).taggedURL(QStringLiteral("morvane")), QUrl(store));
    const QString provider = QStringLiteral("https://support.apple.com/x");
    EXPECT_EQ(withURL(provider).taggedURL(QStringLiteral("morvane")), QUrl(provider));
    // An address that does not parse has no QUrl to return, so the result is empty, in contrast to
    // the unchanged links above.
    EXPECT_FALSE(withURL(QStringLiteral("https://a b/")).taggedURL(QStringLiteral("morvane")));
}

}  // namespace
