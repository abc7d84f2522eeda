/*
 * Tests how the language of the menu texts is chosen and how the texts are looked up in it. A
 * table of named cases feeds chooseLanguage, each with one set of inputs and the language it must
 * yield. The remaining tests cover the reduction of identifiers to a language code, the Spanish
 * texts with their English fallback, and the language kept for the process.
 */
#include "MenuLanguage.h"

#include <gtest/gtest.h>

using namespace ferrowin;

namespace {

struct LanguageCase {
    const char* name;
    // The rows fill this by position, so reordering the members of LanguageInputs would change
    // what the rows mean.
    LanguageInputs inputs;
    const char* expected;
};

QStringList list(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

class LanguageRule : public testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageRule, ChoosesTheLanguage) {
    // Converting to std::string compares contents with the const char* and lets a failure print
    // readable text.
    EXPECT_EQ(chooseLanguage(GetParam().inputs).toStdString(), GetParam().expected);
}

// In the Base-only rows the flag decides: when it is false, fr-FR is passed over and es-ES gives
// "es"; when it is true, es-ES in the third list is ignored and the result is "en". The lambda at
// the end makes each name part of the test name, so names must be unique and hold just letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageRule,
    testing::Values(
        LanguageCase{"SpanishApp", {list({"Base", "en", "es"}), list({"es"}), list({"fr-FR"}), true}, "es"},
        LanguageCase{"LatinAmericanSpanish", {list({"en", "es"}), list({"es-419"}), {}, false}, "es"},
        LanguageCase{"MexicanSpanishUnderscore", {list({"en", "es"}), list({"es_MX"}), {}, false}, "es"},
        LanguageCase{"FrenchAppShowsEnglish", {list({"en", "fr"}), list({"fr"}), list({"fr-FR"}), true}, "en"},
        LanguageCase{"TranslatedHostWithoutPreferenceIsEnglish", {list({"es"}), {}, list({"es-ES"}), false}, "en"},
        LanguageCase{"BaseOnlyToolFollowsTheUser", {list({"Base"}), list({"Base"}), list({"fr-FR", "es-ES"}), false}, "es"},
        LanguageCase{"BaseOnlyToolFrenchUserIsEnglish", {list({"Base"}), list({"Base"}), list({"fr-FR"}), false}, "en"},
        LanguageCase{"ToolWithNoLocalizationsFollowsTheUser", {{}, {}, list({"de-DE", "es-MX"}), false}, "es"},
        LanguageCase{"BaseOnlyAppTakesItsPreferredNotTheUsers", {list({"Base"}), list({"Base"}), list({"es-ES"}), true}, "en"},
        LanguageCase{"BaseOnlyAppWithSpanishPreferred", {list({"Base"}), list({"es"}), list({"fr-FR"}), true}, "es"}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

TEST(MenuLanguage, LanguageCodeKeepsAnIdentifierThatNamesNoLanguage) {
    EXPECT_EQ(languageCode("es-419").toStdString(), "es");
    EXPECT_EQ(languageCode("es_MX").toStdString(), "es");
    EXPECT_EQ(languageCode("Base").toStdString(), "Base");
}

TEST(MenuLanguage, SpanishTableHasBothTexts) {
    EXPECT_EQ(menuLibraryText("Close Window", "es").toStdString(), "Cerrar ventana");
    // The key is the English pattern with its placeholder, and the name is filled in after the
    // lookup because Spanish puts it last.
    EXPECT_EQ(menuLibraryText("%1 Help", "es").arg("Morvane").toStdString(), "Ayuda de Morvane");
}

TEST(MenuLanguage, MissingKeyOrTableShowsEnglish) {
    EXPECT_EQ(menuLibraryText("Minimize", "es").toStdString(), "Minimize");
    EXPECT_EQ(menuLibraryText("Close Window", "fr").toStdString(), "Close Window");
    EXPECT_EQ(menuLibraryText("Close Window", "en").toStdString(), "Close Window");
}

TEST(MenuLanguage, ProcessLanguageIsSupportedAndStable) {
    const QString first = menuLibraryLanguage();
    EXPECT_TRUE(supportedLanguages().contains(first));
    // The language is settled by the first call, so localizations set afterwards must not change
    // it.
    setHostLocalizations({"es"});
    EXPECT_EQ(menuLibraryLanguage(), first);
}

} // namespace
