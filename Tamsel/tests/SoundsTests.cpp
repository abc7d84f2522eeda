// Saving the previewed file's sounds as WAV: one through the save panel, or all of them into
// a chosen folder under new names. soxi (sox) reads back what was written.
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "support/JobFixtures.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace tamsel {
namespace {

using namespace testing;

// Makes a sound with real sample bytes: frames times channels times bytes per sample, so 400
// frames of 16-bit stereo take 400 * 4 = 1600 bytes. The values step by 37 and wrap at 256 (0, 37,
// 74 and so on, with 259 becoming 3), which keeps the data from being constant.
NamedSound sound(std::string name, double rate = 22050, int channels = 1, int bits = 8,
                 std::size_t frames = 400) {
    ClassicSound s;
    s.sampleRate = rate;
    s.channels = channels;
    s.bitsPerSample = bits;
    s.samples.resize(frames * static_cast<std::size_t>(channels * bits / 8));
    for (std::size_t i = 0; i < s.samples.size(); ++i)
        s.samples[i] = static_cast<std::uint8_t>(i * 37);
    s.encoding = bits == 8 ? "8-bit" : "16-bit";
    return NamedSound{128, std::move(name), std::move(s), std::nullopt};
}

// The sound itself is absent and the reason takes its place, the reverse of what sound() fills in.
NamedSound undecoded(std::string name) {
    return NamedSound{129, std::move(name), std::nullopt, "This sound is compressed."};
}

// A sound whose samples no WAV header can describe (made by hand, never decoded), so its
// write fails.
NamedSound unwritable(std::string name) {
    NamedSound s = sound(std::move(name));
    // Cleared only after the samples were sized for one channel, so the sound still has its 400
    // bytes and just its description is impossible.
    s.sound->channels = 0;
    return s;
}

std::string readAll(const fs::path& path) {
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// soxi's rate and channels of a file, as "rate/channels".
std::string soxi(const fs::path& file) {
    // Each option prints a single value, so two runs are needed.
    ToolRun rate = runTool({"soxi", "-r", file.string()}, file.parent_path());
    ToolRun channels = runTool({"soxi", "-c", file.string()}, file.parent_path());
    // The error text is returned as the result, so a failed run shows up in the caller's
    // comparison along with its cause.
    if (!rate.ok || !channels.ok) return "unreadable: " + rate.err + channels.err;
    auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        return s;
    };
    return trim(rate.out) + "/" + trim(channels.out);
}

// The fakes come before the model because it is built from their services. Each harness has a
// temporary folder of its own.
struct Harness {
    FakeServices fakes;
    AppModel m{fakes.services()};
    TempFolder out;

    // Plays a whole batch save: ask for a folder, answer with the temporary one, wait for the
    // summary. Call it once per harness, as it expects exactly one folder request in total.
    QString saveAll(const std::vector<NamedSound>& sounds) {
        m.saveSoundsAsWAV(sounds);
        EXPECT_EQ(fakes.folders->asked.size(), 1u);
        // EXPECT does not stop the function, and back() on an empty list would be undefined.
        if (fakes.folders->asked.empty()) return {};
        EXPECT_EQ(fakes.folders->asked.back().request.prompt, "Save Here");
        fakes.folders->answer(out.path());
        // The wait keeps the event loop running, so results posted by the workers can arrive while
        // the test is held here.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m.jobSummary().has_value(); }, jobWaitMs));
        EXPECT_FALSE(m.job());
        // After a timeout this gives an empty string, so the caller's comparison fails instead of
        // an empty optional throwing.
        return m.jobSummary().value_or(QString());
    }
};

TEST(SaveSounds, EveryDecodedSoundUnderANewName) {
    const std::string longName(300, 'x');
    struct Case {
        const char* what;
        std::vector<NamedSound> sounds;
        QString summary;
        std::map<std::string, std::string> files; // name → soxi's "rate/channels"
    };
    // A slash becomes a colon, and a name already used gets " 2" before the extension. The rate is
    // rounded, 22254.5454 to 22255. The long name is cut to 251 bytes so that with ".wav" it comes
    // to 255. Summaries count the files written, not the sounds passed in.
    const Case cases[] = {
        {"same names, a slash, a stereo sound",
         {sound("Beep/Boop"), sound("Beep/Boop", 11025, 2, 16), undecoded("Quack"),
          sound("Wild Eep", 44100, 2, 8)},
         "3 sounds saved.",
         {{"Beep:Boop.wav", "22050/1"}, {"Beep:Boop 2.wav", "11025/2"}, {"Wild Eep.wav", "44100/2"}}},
        {"exactly one", {sound("Droplet", 22254.5454)}, "1 sound saved.",
         {{"Droplet.wav", "22255/1"}}},
        {"none decoded", {undecoded("A"), undecoded("B")}, "0 sounds saved.", {}},
        {"one of five cannot be written",
         {sound("1"), sound("2"), unwritable("3"), sound("4"), sound("5")}, "4 sounds saved.",
         {{"1.wav", "22050/1"}, {"2.wav", "22050/1"}, {"4.wav", "22050/1"}, {"5.wav", "22050/1"}}},
        {"a name of 300 bytes", {sound(longName)}, "1 sound saved.",
         {{std::string(251, 'x') + ".wav", "22050/1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness for each case gives an empty folder, so names from one case cannot push
        // another's to " 2".
        Harness h;
        EXPECT_EQ(h.saveAll(c.sounds), c.summary);
        // The folder is revealed once per batch, even when no sound was saved.
        EXPECT_EQ(h.fakes.revealer->revealed, std::vector<fs::path>{h.out.path()});
        // In a batch, a sound that cannot be written only lowers the count; it raises no problem,
        // unlike in a single save.
        EXPECT_TRUE(h.m.problems().empty());
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::directory_iterator(h.out.path()))
            found[entry.path().filename().string()] = soxi(entry.path());
        // Whole maps are compared, so an unexpected extra file fails the case just as a missing
        // one does.
        EXPECT_EQ(found, c.files);
    }
}

// A file already in the folder keeps its bytes; the sound goes beside it.
TEST(SaveSounds, NeverReplaces) {
    Harness h;
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // snapshot is taken.
    std::ofstream(h.out.path() / "Beep.wav") << "an older recording";
    auto before = snapshot(h.out.path());
    EXPECT_EQ(h.saveAll({sound("Beep")}), "1 sound saved.");
    auto after = snapshot(h.out.path());
    EXPECT_EQ(after["Beep.wav"], before["Beep.wav"]);
    EXPECT_EQ(soxi(h.out.path() / "Beep 2.wav"), "22050/1");
    EXPECT_TRUE(allInside(h.out.path()));
}

TEST(SaveSounds, NothingWithoutAFolder) {
    Harness h;
    h.m.saveSoundsAsWAV({sound("Beep")});
    ASSERT_EQ(h.fakes.folders->asked.size(), 1u); // never answered
    QCoreApplication::processEvents(); // deliver what the workers posted; nothing more may come
    EXPECT_FALSE(h.m.jobSummary());
    EXPECT_TRUE(h.fakes.revealer->revealed.empty());
}

TEST(SaveSound, PanelProposesASafeName) {
    Harness h;
    h.m.saveSoundAsWAV(sound("Up/Down\x01"));
    // ASSERT, because the first request is indexed next.
    ASSERT_EQ(h.fakes.saves->asked.size(), 1u);
    const SaveRequest& request = h.fakes.saves->asked[0].request;
    // In the file name the slash becomes a colon and the control character an underscore, while
    // the message keeps the sound's name unchanged.
    EXPECT_EQ(request.suggestedName, "Up:Down_.wav");
    EXPECT_EQ(request.message, "Save \u201CUp/Down\x01\u201D as a WAV sound.");
    ASSERT_EQ(request.nameFilters.size(), 1);
    EXPECT_TRUE(request.nameFilters[0].contains("*.wav"));

    h.m.saveSoundAsWAV(undecoded("Silent"));
    EXPECT_EQ(h.fakes.saves->asked.size(), 1u); // nothing to save, no panel
}

// After the panel's replace question the chosen file is replaced whole; a save that fails
// leaves the file as it was and becomes a problem.
TEST(SaveSound, ReplacesOnlyWhenTheWriteSucceeds) {
    struct Case {
        const char* what;
        NamedSound sound;
        bool replaced;
    };
    const Case cases[] = {
        {"a sound", sound("Bell", 11025, 2, 16), true},
        {"a sound no WAV can hold", unwritable("Bell"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        const fs::path chosen = h.out.path() / "Bell.wav";
        std::ofstream(chosen) << "kept until the new one is whole";
        const std::string old = readAll(chosen);
        h.m.saveSoundAsWAV(c.sound);
        ASSERT_EQ(h.fakes.saves->asked.size(), 1u);
        // Stands in for the user confirming the panel; the save starts only with this call.
        h.fakes.saves->asked[0].then(chosen);
        if (c.replaced) {
            // A successful single save gives no summary to wait for, so the test watches the
            // file's contents instead.
            ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(chosen) != old; }, jobWaitMs));
            EXPECT_EQ(soxi(chosen), "11025/2");
            QCoreApplication::processEvents(); // deliver what the workers posted; nothing more may come
            EXPECT_TRUE(h.m.problems().empty());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !h.m.problems().empty(); }, jobWaitMs));
            // The failure has been reported by now, so the old bytes are compared after the
            // attempt and not during it.
            EXPECT_EQ(readAll(chosen), old);
            const Problem& p = h.m.problems()[0];
            EXPECT_EQ(p.title, "\u201CBell\u201D Couldn\u2019t Be Saved");
            EXPECT_EQ(p.message, "This sound can\u2019t be written as a WAV file.");
            EXPECT_FALSE(p.offersHelp);
            EXPECT_FALSE(p.offersSamples);
        }
        // Only the chosen file is there: no temporary file is left behind.
        EXPECT_EQ(snapshot(h.out.path()).size(), 1u);
        // A single save ends without a summary or a reveal, whether it succeeds or not; those
        // belong to the batch save.
        EXPECT_FALSE(h.m.jobSummary());
        EXPECT_TRUE(h.fakes.revealer->revealed.empty());
    }
}

TEST(SaveSound, AFolderInTheWayIsAProblem) {
    Harness h;
    const fs::path chosen = h.out.path() / "Taken.wav";
    // A folder with something in it occupies the chosen path, so the finished file cannot take its
    // place.
    fs::create_directory(chosen);
    std::ofstream(chosen / "inside") << "stays";
    h.m.saveSoundAsWAV(sound("Taken"));
    h.fakes.saves->asked[0].then(chosen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.m.problems().empty(); }, jobWaitMs));
    EXPECT_TRUE(h.m.problems()[0].message.contains("Taken.wav")) << h.m.problems()[0].message.toStdString();
    EXPECT_EQ(readAll(chosen / "inside"), "stays");
    // The two entries are the folder and the file inside it; a leftover temporary file would make
    // three.
    EXPECT_EQ(snapshot(h.out.path()).size(), 2u);
}

} // namespace
} // namespace tamsel
