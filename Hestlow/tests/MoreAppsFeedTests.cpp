/*
 * Checks how feed documents are judged and how entries resolve their texts. Small string builders
 * assemble JSON by hand, so a test can write what no encoder would produce; decodeCases pairs such
 * documents with the error expected, and DecodeTable runs each pair through
 * MoreAppsValidator::decode. The tests after the table cover language fallback, the round trip
 * through encode, and the tint and character rules. Two of them start python3 as an independent
 * reader, so they need it on the path.
 */
#include "feed/MoreAppsFeed.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace hestlow;

namespace {

using Fields = std::map<std::string, std::string>;  // key -> raw JSON value; "" drops the key

// One app object; fields override the defaults of a valid entry.
std::string app(const Fields& overrides = {}) {
    // These defaults must stay valid and the id must stay "one": a case changes a field or two and
    // expects no other fault, and expected texts such as "name of one" quote this id.
    Fields fields = {{"id", R"("one")"},
                     {"name", R"("One")"},
                     {"detail", R"("The first application.")"},
                     {"symbol", R"("doc.text")"},
                     {"tint", R"("blue")"},
                     {"url", R"("https://pellow4213.example/one")"}};
    for (const auto& [key, value] : overrides) fields[key] = value;
    std::string text = "{";
    for (const auto& [key, value] : fields) {
        // An empty raw value means no key at all, while a pair of quotes is an empty JSON string:
        // {"url", ""} leaves url out, but {"id", R"("")"} writes an empty id.
        if (value.empty()) continue;
        // Length 1 means that just the brace has been written. Testing the text and not the loop
        // position keeps the commas right when the first key is dropped.
        if (text.size() > 1) text += ",";
        text += "\"" + key + "\":" + value;
    }
    return text + "}";
}

// Both arguments are pasted in raw. The schema can therefore be 1.5, 1e400 or a quoted "1", and
// empty apps give an empty array, not a missing key.
std::string feed(const std::string& apps, const std::string& schema = "1") {
    return R"({"schema":)" + schema + R"(,"apps":[)" + apps + "]}";
}

// The ids run from app0 to app(count - 1). They have to differ, or a feed meant to test the count
// could fail on a duplicate id instead.
std::string apps(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += ",";
        text += app({{"id", "\"app" + std::to_string(i) + "\""}});
    }
    return text;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A valid feed padded with spaces to exactly `size` bytes.
std::string padded(std::size_t size, char pad = ' ') {
    std::string text = feed(app());
    // The padding goes in before the closing brace, where JSON allows white space, so the length
    // changes and the content does not. The size must be at least that of the plain feed, as the
    // unsigned subtraction would wrap round otherwise.
    text.insert(text.size() - 1, size - text.size(), pad);
    return text;
}

struct DecodeCase {
    const char* title;
    std::string document;
    std::int64_t maxApps;
    std::optional<MoreAppsError> error;  // nothing: accepted
};

MoreAppsError invalid(const char* text) { return MoreAppsError::invalidField(QString::fromUtf8(text)); }

std::string name(const std::string& raw) { return app({{"name", quoted(raw)}}); }

// Limits are tested from both sides: 262,144 bytes pass and 262,145 do not, 60 apps pass and 61 do
// not, a name of 40 passes and one of 41 does not. Rows with two faults fix the order of the
// checks. An oversized document is too large before it is not JSON, a wrong schema is reported
// before a count of 0, and a bad tint in the first entry before a bad id in the second.
std::vector<DecodeCase> decodeCases() {
    const MoreAppsError notJSON = MoreAppsError::notJSON();
    // One over the id limit of 60. The error quotes at most 60 characters of the id, hence
    // substr(0, 60) in the expected text, while substr(1) yields the longest id that passes.
    const std::string id61(61, 'a');
    return {
        // Size is judged before anything is parsed.
        {"exactly the limit", padded(262'144), 60, std::nullopt},
        {"one byte over", padded(262'145), 60, MoreAppsError::tooLarge()},
        {"over and not JSON", std::string(262'145, 'x'), 60, MoreAppsError::tooLarge()},
        // Anything that is not a feed.
        {"empty", "", 60, notJSON},
        {"plain text", "hello", 60, notJSON},
        {"top level array", "[" + app() + "]", 60, notJSON},
        {"no apps", R"({"schema":1})", 60, notJSON},
        {"entry without url", feed(app({{"url", ""}})), 60, notJSON},
        {"name null", feed(app({{"name", "null"}})), 60, notJSON},
        {"name a number", feed(app({{"name", "5"}})), 60, notJSON},
        {"schema as text", feed(app(), R"("1")"), 60, notJSON},
        {"schema 1.5", feed(app(), "1.5"), 60, notJSON},
        {"schema 1e400", feed(app(), "1e400"), 60, notJSON},
        {"schema past 64 bits", feed(app(), "9223372036854775808"), 60, notJSON},
        {"invalid UTF-8", feed(app({{"name", "\"On\xff\""}})), 60, notJSON},
        {"trailing garbage", feed(app()) + "x", 60, notJSON},
        {"apps an object", R"({"schema":1,"apps":{}})", 60, notJSON},
        {"language object null", feed(app({{"localized", R"({"es":null})"}})), 60, notJSON},
        {"localized name a number", feed(app({{"localized", R"({"es":{"name":1}})"}})), 60, notJSON},
        {"bundleId a number", feed(app({{"bundleId", "7"}})), 60, notJSON},
        // Whole numbers within 64 bits are integers however written.
        {"schema 1.0", feed(app(), "1.0"), 60, std::nullopt},
        {"schema largest", feed(app(), "9223372036854775807"), 60,
         MoreAppsError::schemaFound(9223372036854775807)},
        // Extra keys are ignored; null optionals are absent.
        {"extra keys", R"({"schema":1,"x":[1],"apps":[)" + app({{"extra", R"({"a":1})"}}) + "]}", 60, std::nullopt},
        {"bundleId null", feed(app({{"bundleId", "null"}, {"localized", "null"}})), 60, std::nullopt},
        // Schema before count.
        {"schema 2 with no apps", feed("", "2"), 60, MoreAppsError::schemaFound(2)},
        {"no apps", feed(""), 60, MoreAppsError::countFound(0)},
        {"61 over 60", feed(apps(61)), 60, MoreAppsError::countFound(61)},
        {"60 of 60", feed(apps(60)), 60, std::nullopt},
        {"limit 0 acts as 1", feed(apps(1)), 0, std::nullopt},
        {"limit 0 with two", feed(apps(2)), 0, MoreAppsError::countFound(2)},
        {"negative limit", feed(apps(2)), -5, MoreAppsError::countFound(2)},
        // Ids.
        {"empty id", feed(app({{"id", R"("")"}})), 60, invalid("id ")},
        {"id of 61", feed(app({{"id", quoted(id61)}})), 60, invalid(("id " + id61.substr(0, 60)).c_str())},
        {"id of 60", feed(app({{"id", quoted(id61.substr(1))}})), 60, std::nullopt},
        {"id leading hyphen", feed(app({{"id", R"("-one")"}})), 60, invalid("id -one")},
        {"id capital", feed(app({{"id", R"("One")"}})), 60, invalid("id One")},
        {"id with emoji cut by characters", feed(app({{"id", quoted(std::string(59, 'a') + "\xF0\x9F\x91\x8D\xF0\x9F\x91\x8Dz")}})),
         60, invalid(("id " + std::string(59, 'a') + "\xF0\x9F\x91\x8D").c_str())},
        {"id trailing hyphen, double hyphen, digits", feed(app({{"id", R"("a-")"}}) + "," + app({{"id", R"("a--b")"}}) +
                                                     "," + app({{"id", R"("123")"}})), 60, std::nullopt},
        {"duplicate id", feed(app() + "," + app()), 60, invalid("duplicate id one")},
        // Bundle ids.
        {"bundleId empty", feed(app({{"bundleId", R"("")"}})), 60, invalid("bundleId of one")},
        {"bundleId underscore", feed(app({{"bundleId", R"("com.a_b")"}})), 60, invalid("bundleId of one")},
        {"bundleId of 100", feed(app({{"bundleId", quoted("com." + std::string(96, 'B'))}})), 60, std::nullopt},
        {"bundleId of 101", feed(app({{"bundleId", quoted("com." + std::string(97, 'B'))}})), 60, invalid("bundleId of one")},
        // Names: the text rule with 40.
        {"name of 40", feed(name(std::string(40, 'n'))), 60, std::nullopt},
        {"name of 41", feed(name(std::string(41, 'n'))), 60, invalid("name of one")},
        {"emoji counts one", feed(name(std::string(39, 'n') + "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")), 60, std::nullopt},
        {"flag counts one", feed(name(std::string(39, 'n') + "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7")), 60, std::nullopt},
        {"combining mark counts with its letter", feed(name(std::string(39, 'n') + "e\xCC\x81")), 60, std::nullopt},
        {"40 and an emoji", feed(name(std::string(40, 'n') + "\xF0\x9F\x91\x8D")), 60, invalid("name of one")},
        {"spaces only", feed(name("   ")), 60, invalid("name of one")},
        {"no-break and ideographic spaces only", feed(name("\xC2\xA0\xE3\x80\x80")), 60, invalid("name of one")},
        {"empty name", feed(name("")), 60, invalid("name of one")},
        {"spaces kept around", feed(name("  One  ")), 60, std::nullopt},
        {"tab", feed(name("a\\tb")), 60, invalid("name of one")},
        {"line feed", feed(name("a\\nb")), 60, invalid("name of one")},
        {"U+0085", feed(name("a\\u0085b")), 60, invalid("name of one")},
        {"U+00AD", feed(name("a\\u00adb")), 60, invalid("name of one")},
        {"U+200D", feed(name("a\\u200db")), 60, invalid("name of one")},
        {"joined emoji", feed(name("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9")), 60, invalid("name of one")},
        {"U+2028", feed(name("a\\u2028b")), 60, invalid("name of one")},
        {"U+E000", feed(name("a\\ue000b")), 60, invalid("name of one")},
        {"U+0378", feed(name("a\\u0378b")), 60, invalid("name of one")},
        {"lone surrogate", feed(name("a\\ud800b")), 60, invalid("name of one")},
        {"paired surrogates pass", feed(name("a\\ud83d\\udc4db")), 60, std::nullopt},
        {"detail of 120", feed(app({{"detail", quoted(std::string(120, 'd'))}})), 60, std::nullopt},
        {"detail of 121", feed(app({{"detail", quoted(std::string(121, 'd'))}})), 60, invalid("detail of one")},
        {"detail with a direction mark", feed(app({{"detail", R"("a\u200fb")"}})), 60, invalid("detail of one")},
        // Symbols and tints.
        {"symbol capital", feed(app({{"symbol", R"("Doc")"}})), 60, invalid("symbol of one")},
        {"symbol hyphen", feed(app({{"symbol", R"("doc-text")"}})), 60, invalid("symbol of one")},
        {"symbol empty", feed(app({{"symbol", R"("")"}})), 60, invalid("symbol of one")},
        {"symbol of dotted words", feed(app({{"symbol", R"("externaldrive.fill.badge.plus")"}})), 60, std::nullopt},
        {"tint capital", feed(app({{"tint", R"("Blue")"}})), 60, invalid("tint of one")},
        {"tint unknown", feed(app({{"tint", R"("black")"}})), 60, invalid("tint of one")},
        {"url http", feed(app({{"url", R"("http://pellow4213.example/one")"}})), 60, invalid("url of one")},
        // Languages.
        {"language in capitals", feed(app({{"localized", R"({"ES":{}})"}})), 60, invalid("language of one")},
        {"language of three", feed(app({{"localized", R"({"esp":{}})"}})), 60, invalid("language of one")},
        {"empty localized name", feed(app({{"localized", R"({"es":{"name":""}})"}})), 60, invalid("es name of one")},
        {"bad localized detail", feed(app({{"localized", R"({"es":{"detail":"a\tb"}})"}})), 60, invalid("es detail of one")},
        {"empty localized", feed(app({{"localized", "{}"}})), 60, std::nullopt},
        {"empty language", feed(app({{"localized", R"({"es":{}})"}})), 60, std::nullopt},
        // The first fault wins.
        {"first entry's tint before second's id",
         feed(app({{"tint", R"("black")"}}) + "," + app({{"id", R"("Two")"}})), 60, invalid("tint of one")},
        {"name hides url", feed(app({{"name", R"("")"}, {"url", R"("ftp://x")"}})), 60, invalid("name of one")},
    };
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, AcceptsOrNamesTheFirstFault) {
    const DecodeCase& c = GetParam();
    const QByteArray document = QByteArray::fromStdString(c.document);
    if (!c.error) {
        EXPECT_NO_THROW(MoreAppsValidator::decode(document, c.maxApps));
        return;
    }
    try {
        MoreAppsValidator::decode(document, c.maxApps);
        ADD_FAILURE() << "accepted";
    } catch (const MoreAppsError& error) {
        EXPECT_EQ(error, *c.error) << "kind " << static_cast<int>(error.kind()) << " number "
                                   << error.number() << " text " << error.text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(MoreAppsValidator, DecodeTable, ::testing::ValuesIn(decodeCases()),
                         [](const auto& info) {
                             std::string title;
                             // Other characters become underscores, as GoogleTest requires of
                             // parameter names, so "U+0085" turns into "U_0085". The cast is
                             // needed because isalnum is undefined for negative values of a signed
                             // char.
                             for (char c : std::string(info.param.title))
                                 title += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             // The index keeps the names apart where titles repeat, as "no apps"
                             // does.
                             return title + "_" + std::to_string(info.index);
                         });

// The two languages are incomplete in opposite ways, es without a detail and fr without a name, so
// that fallback can be seen for both fields.
MoreAppsEntry sampleEntry() {
    std::map<QString, MoreAppsEntry::Localized> localized;
    localized[QStringLiteral("es")] = {QStringLiteral("Uno"), std::nullopt};
    localized[QStringLiteral("fr")] = {std::nullopt, QStringLiteral("La première.")};
    return MoreAppsEntry(QStringLiteral("one"), QStringLiteral("One"), QStringLiteral("The first."),
                         QStringLiteral("doc.text"), QStringLiteral("blue"),
                         QStringLiteral("https://pellow4213.example/one"), QStringLiteral("com.example.One"),
                         localized);
}

TEST(MoreAppsEntry, LocalizedTextsFallBackToTheEntrysOwn) {
    const MoreAppsEntry entry = sampleEntry();
    EXPECT_EQ(entry.localizedName(QStringLiteral("es")), QStringLiteral("Uno"));
    EXPECT_EQ(entry.localizedDetail(QStringLiteral("es")), QStringLiteral("The first."));
    EXPECT_EQ(entry.localizedName(QStringLiteral("fr")), QStringLiteral("One"));
    EXPECT_EQ(entry.localizedDetail(QStringLiteral("fr")), QStringLiteral("La première."));
    EXPECT_EQ(entry.localizedName(QStringLiteral("de")), QStringLiteral("One"));
    // Language keys are matched with regard to case, so "ES" does not find "es" and falls back
    // like a language the entry lacks.
    EXPECT_EQ(entry.localizedName(QStringLiteral("ES")), QStringLiteral("One"));
    MoreAppsEntry plain = entry;
    plain.localized.reset();
    EXPECT_EQ(plain.localizedName(QStringLiteral("es")), QStringLiteral("One"));
}

TEST(MoreAppsEntry, NullOptionalsDecodeAsAbsent) {
    const auto withNulls = MoreAppsValidator::decode(
        QByteArray::fromStdString(feed(app({{"bundleId", "null"}, {"localized", R"({"es":{"name":null}})"}}))), 60);
    const auto without = MoreAppsValidator::decode(
        QByteArray::fromStdString(feed(app({{"localized", R"({"es":{}})"}}))), 60);
    EXPECT_EQ(withNulls, without);
    EXPECT_FALSE(withNulls.apps[0].bundleId);
}

TEST(MoreAppsValidator, EncodingDecodesToTheSameFeed) {
    MoreAppsFeed original;
    original.apps = {sampleEntry(),
                     MoreAppsEntry(QStringLiteral("two"), QStringLiteral("Two 👍"), QStringLiteral("Second."),
                                   QStringLiteral("music.note"), QStringLiteral("pink"),
                                   QStringLiteral("https://apps.apple.com/app/two/id1"))};
    const QByteArray encoded = MoreAppsValidator::encode(original);
    EXPECT_EQ(MoreAppsValidator::decode(encoded, 60), original);
    // Decoding treats null as absent, so the round trip above would not notice a null written for
    // the second entry; the bytes have to be searched.
    EXPECT_FALSE(encoded.contains("\"bundleId\":null")) << encoded.toStdString();
}

// Python's json module reads what encode writes, with absent fields left out.
TEST(MoreAppsValidator, EncodingReadsBackInPython) {
    MoreAppsFeed original;
    MoreAppsEntry entry = sampleEntry();
    original.apps = {entry};
    // Without a bundle id the key has to be missing from the sorted key list that Python prints,
    // not present with None.
    original.apps[0].bundleId.reset();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("feed.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(MoreAppsValidator::encode(original));
    file.close();
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys\n"
                                 "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                 "a=d['apps'][0]\n"
                                 "print(d['schema'], sorted(a), a['localized']['es'], a['localized']['fr']['detail'])"),
                  file.fileName()});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("1 ['detail', 'id', 'localized', 'name', 'symbol', 'tint', 'url'] "
                             "{'name': 'Uno'} La première."));
}

TEST(MoreAppsValidator, TintsAreTheThirteenNames) {
    EXPECT_EQ(MoreAppsValidator::tints().size(), 13u);
    EXPECT_TRUE(MoreAppsValidator::tints().contains(QStringLiteral("gray")));
    EXPECT_FALSE(MoreAppsValidator::tints().contains(QStringLiteral("grey")));
}

TEST(MoreAppsValidator, SlugCharacters) {
    EXPECT_FALSE(MoreAppsValidator::hasNonSlugCharacter(QStringLiteral("more-apps-2")));
    // An empty string has no offending character, so this check does not refuse it; the table's
    // "empty id" row covers that refusal. The same goes for a leading hyphen, a permitted
    // character in a forbidden place.
    EXPECT_FALSE(MoreAppsValidator::hasNonSlugCharacter(QString()));
    EXPECT_TRUE(MoreAppsValidator::hasNonSlugCharacter(QStringLiteral("More")));
    EXPECT_TRUE(MoreAppsValidator::hasNonSlugCharacter(QStringLiteral("a_b")));
    EXPECT_TRUE(MoreAppsValidator::hasNonSlugCharacter(QStringLiteral("ä")));
}

// The forbidden set agrees, scalar for scalar, with the general categories of Python's
// unicodedata, which carries the same Unicode version (14.0) as Qt 6.4.
TEST(MoreAppsValidator, ForbiddenCharactersMatchPythonsUnicodeData) {
    // The script prints the version on one line, then one digit for each code point from 0 to
    // 0x10FFFF, 1 meaning forbidden. Surrogates (Cs) and unassigned code points (Cn) are in the
    // set, so the whole range can be walked without gaps.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import unicodedata,sys\n"
                                 "print(unicodedata.unidata_version)\n"
                                 "bad={'Zl','Zp','Cc','Cf','Cs','Co','Cn'}\n"
                                 "sys.stdout.write(''.join('1' if unicodedata.category(chr(c)) in bad else '0'"
                                 " for c in range(0x110000)))")});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    ASSERT_EQ(lines.size(), 2);
    // Another Unicode version assigns code points that 14.0 leaves unassigned, or the reverse, so
    // a comparison would report differences that are no fault of the validator. Hence a skip, not
    // a failure.
    if (lines[0] != "14.0.0") GTEST_SKIP() << "python's Unicode is " << lines[0].toStdString();
    const QByteArray& expected = lines[1];
    ASSERT_EQ(expected.size(), 0x110000);
    int mismatches = 0;
    // Code points below 0x10000 become a single QChar, lone surrogates included; those above need
    // fromUcs4, which writes a surrogate pair.
    for (char32_t c = 0; c < 0x110000; ++c) {
        // fromUcs4 would drop U+FEFF as a byte order mark.
        const QString text = c < 0x10000 ? QString(QChar(char16_t(c))) : QString::fromUcs4(&c, 1);
        const bool forbidden = MoreAppsValidator::hasForbiddenCharacter(text);
        // The order of the operands matters. mismatches grows for each difference found, but just
        // the first five are printed, so a badly wrong set yields five lines and a total, not a
        // flood.
        if (forbidden != (expected[c] == '1') && ++mismatches <= 5)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
