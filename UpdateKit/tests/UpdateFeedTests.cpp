// The feed reader, checked against jq's reading of the same documents.
#include "Support.h"
#include "UpdateFeed.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace tamsel::testing;

namespace {

// `accepted` says whether decode() must return a feed; a refused file must also come with a
// reason.
struct FeedCase {
    const char* file;
    bool accepted;
};

TEST(UpdateFeedReaderTest, ReadsTheFixturesAsJqDoes) {
    const FeedCase cases[] = {
        {"newer.json", true},          {"equal.json", true},          {"older.json", true},
        {"critical.json", true},       {"malformed.json", false},     {"no-download.json", false},
        {"http-download.json", false}, {"bad-version.json", false},
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray document = fixture(c.file);
        // fixture() returns nothing for a file it cannot open. Without this check, a missing file
        // in the refused group would pass as correctly refused.
        ASSERT_FALSE(document.isEmpty());
        QString why;
        const std::optional<UpdateFeed> feed = UpdateFeedReader::decode(document, &why);
        ASSERT_EQ(feed.has_value(), c.accepted) << why.toStdString();
        if (!feed) {
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        // jq reads the same values; and what we write, jq reads back unchanged.
        const QString filter = QStringLiteral(
            "[.version, .downloadURL, .notes, .notesFormat, .notesURL, (.critical // false), "
            "(.informationOnly // false)]");
        // In jq, `// false` stands in for a member that is absent or null, so a feed that leaves
        // out "critical" equals one that writes false. The other members print as null when
        // absent, so encode() must not turn a missing one into an empty string.
        EXPECT_EQ(jq(filter, document), jq(filter, UpdateFeedReader::encode(*feed)));
        // When jq is missing or fails, the helper returns the same message for both sides and the
        // comparison above would pass. Real output is an array that starts with the version
        // string, hence the `["`.
        EXPECT_TRUE(jq(filter, document).startsWith("[\"")) << jq(filter, document).toStdString();
        EXPECT_EQ(UpdateFeedReader::decode(UpdateFeedReader::encode(*feed)), feed);
    }
}

TEST(UpdateFeedReaderTest, ReadsEveryMemberOfAFullFeed) {
    const std::optional<UpdateFeed> feed = UpdateFeedReader::decode(fixture("critical.json"));
    ASSERT_TRUE(feed);
    // Goes one step past decode(): the members must also arrive in the item under its own names,
    // with the text of the address turned into a QUrl.
    const UpdateItem item = UpdateFeedReader::item(*feed);
    EXPECT_EQ(item.displayVersionString, QStringLiteral("10.0.1"));
    EXPECT_EQ(item.itemDescription, QStringLiteral("Security fix"));
    EXPECT_EQ(item.itemDescriptionFormat, QStringLiteral("plain-text"));
    EXPECT_EQ(item.downloadURL, QUrl(QStringLiteral("https://pellow4213.example/morvane/download")));
    // A member the feed does not have stays unset in the item, not an empty address.
    EXPECT_FALSE(item.releaseNotesURL);
    EXPECT_TRUE(item.isCritical);
    EXPECT_TRUE(item.isInformationOnly);
}

TEST(UpdateFeedReaderTest, RefusesWrongTypesAndOversizedDocuments) {
    // Each document breaks one rule and is otherwise in order, so a failure points at that rule:
    // an array at the top, a member of the wrong type, an address without host or scheme, a
    // version of 17 parts, a part of ten digits, an empty part, half a surrogate pair.
    const char* documents[] = {
        R"([{"version": "2.1", "downloadURL": "https://a.example/d"}])",
        R"({"version": 2.1, "downloadURL": "https://a.example/d"})",
        R"({"version": "2.1", "downloadURL": "https://a.example/d", "critical": "yes"})",
        R"({"version": "2.1", "downloadURL": "https://a.example/d", "notes": 3})",
        R"({"version": "2.1", "downloadURL": "https:///nohost"})",
        R"({"version": "2.1", "downloadURL": "/relative"})",
        R"({"version": "2.1", "downloadURL": "https://a.example/d", "notesURL": {"a": 1}})",
        R"({"version": "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17", "downloadURL": "https://a.example/d"})",
        R"({"version": "1234567890", "downloadURL": "https://a.example/d"})",
        R"({"version": "1..2", "downloadURL": "https://a.example/d"})",
        R"({"version": "3", "downloadURL": "https://a.example/d", "notes": "\ud800 lone"})",
    };
    for (const char* document : documents) EXPECT_FALSE(UpdateFeedReader::decode(document)) << document;

    QByteArray padded = fixture("newer.json").trimmed();
    // trimmed() has removed any line end after the brace, so the last byte is the brace itself.
    // The spaces fill all but one of the remaining bytes, and the new brace takes that one, which
    // makes exactly maxBytes.
    padded.chop(1);  // the closing brace
    padded += QByteArray(UpdateFeedReader::maxBytes - padded.size() - 1, ' ') + '}';
    ASSERT_EQ(padded.size(), UpdateFeedReader::maxBytes);
    EXPECT_TRUE(UpdateFeedReader::decode(padded));
    // One more space before the brace is still valid JSON, so only the size, now maxBytes + 1, can
    // be the reason for refusing it.
    padded.insert(padded.size() - 1, ' ');
    EXPECT_FALSE(UpdateFeedReader::decode(padded));
}

// Parts compare as numbers from the left, so 1.10 is above 1.9, "010" equals "10", and 1.9.12 is
// below 2.0 by its first part alone. Missing parts count as zero: 1.2 equals 1.2.0 but is below
// 1.2.0.1.
TEST(UpdateFeedReaderTest, ComparesDottedVersionsByNumber) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"2.1", "2.0", 1},   {"2.0", "2.0", 0},     {"1.9.12", "2.0", -1}, {"1.10", "1.9", 1},
        {"1.2", "1.2.0", 0}, {"1.2.0.1", "1.2", 1}, {"010", "10", 0},      {"999999999", "1000", 1},
    };
    for (const auto& [a, b, expected] : cases)
        EXPECT_EQ(UpdateFeedReader::compareVersions(QString::fromLatin1(a), QString::fromLatin1(b)), expected)
            << a << " vs " << b;
}

}  // namespace
