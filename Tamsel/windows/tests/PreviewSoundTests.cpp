// Sounds in the preview: the sound list and AIFF row over a fake output, the player's
// keys and finish timer, saving through the fake panels, and the real output's reader
// checked against sox.
#include "media/WAV.h"
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "support/ModelFixtures.h"
#include "windows/Desktop.h"
#include "windows/preview/AudioFile.h"
#include "windows/preview/PreviewWidgets.h"
#include "windows/preview/QtAudioOutput.h"
#include "windows/preview/SoundPlayer.h"
#include "windows/preview/SoundViews.h"

#include <QAudioDevice>
#include <QFile>
#include <QLabel>
#include <QMediaDevices>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testing::FakeServices;

// Upper bound in milliseconds for a wait on a child process or on the event loop. A wait ends as
// soon as its condition holds, so the full 20 seconds pass only when a test is about to fail.
constexpr int waitMs = 20000;

// Plays nothing; says it did, for as long as the test tells it, or refuses.
class FakeOutput final : public AudioOutput {
  public:
    // Records the file before answering, so a refused start counts in `started` too. The answer is
    // whatever `length` holds at that moment: a number of seconds for a sound that plays,
    // std::nullopt for a refusal. Tests change `length` between plays to choose the outcome.
    std::optional<double> start(const Bytes& file) override {
        started.push_back(file);
        return length;
    }
    void stop() override { ++stops; }
    std::optional<double> length = 1.0;
    std::vector<Bytes> started;
    int stops = 0;
};

// Makes a mono sound of constant 0x80, the middle of the unsigned 8-bit range and so silence. The
// frame count is cut to a whole number: 0.5 s gives 5512 frames from 5512.5, and 0.25 s gives 2756
// from 2756.25. Equal arguments give equal sounds, which lets a test compare against a fresh
// tone().
ClassicSound tone(double seconds = 0.5) {
    ClassicSound sound;
    sound.sampleRate = 11025;
    sound.channels = 1;
    sound.bitsPerSample = 8;
    sound.encoding = "8-bit";
    sound.samples.assign(std::size_t(seconds * 11025), 0x80);
    return sound;
}

// Fills either the sound or the problem text, never both; the other stays std::nullopt.
NamedSound named(std::int16_t id, std::string name, bool decoded = true) {
    NamedSound sound{id, std::move(name), std::nullopt, std::nullopt};
    if (decoded) sound.sound = tone();
    else sound.problem = "This sound is compressed with MACE 3:1, which Morvane can’t decode.";
    return sound;
}

// The shared player over a fresh fake, and a model whose preview update stops it the way
// the desktop's services do.
struct Sounds {
    // The order of these members matters: `services` is built from `fakes` and `model` from
    // `services`, and C++ initialises members in the order of their declaration.
    FakeServices fakes;
    Services services = [this] {
        Services s = fakes.services();
        s.sounds = DesktopServices::make().sounds;
        return s;
    }();
    AppModel model{services};
    // Not owned here. The shared player holds the fake, so the pointer is good until setOutput is
    // called again, which the destructor does.
    FakeOutput* output;

    Sounds() {
        auto fake = std::make_unique<FakeOutput>();
        output = fake.get();
        SoundPlayer::shared().setOutput(std::move(fake));
    }
    // The shared player outlives the test, so the fake is taken out again; otherwise the next test
    // would start with this one's output still in place.
    ~Sounds() { SoundPlayer::shared().setOutput(nullptr); }
    const std::optional<QString>& playing() const { return SoundPlayer::shared().playing(); }
};

bool showsStop(QToolButton* button) { return button->accessibleName().startsWith(QStringLiteral("Stop ")); }

// Fires the player's finish timer the way the event loop would once its time is up.
void fireFinish() {
    // A failed ASSERT_TRUE leaves only this helper, not the calling test. The timer is stopped
    // first because a single-shot timer is already inactive when it emits, and the direct
    // connection means the player has reacted by the time this returns.
    QTimer& timer = SoundPlayer::shared().finishTimer();
    ASSERT_TRUE(timer.isActive());
    timer.stop();
    QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
}

TEST(SoundList, PlayTurnsToStopAndBack) {
    Sounds t;
    SoundList list(t.model, {named(1, "Beep"), named(2, "Quack")}, QStringLiteral("System"));
    QToolButton* beep = list.playButton(0);
    QToolButton* quack = list.playButton(1);
    ASSERT_TRUE(beep && quack);
    EXPECT_EQ(beep->accessibleName(), QStringLiteral("Play Beep"));

    beep->click();
    EXPECT_EQ(beep->accessibleName(), QStringLiteral("Stop Beep"));
    // The key joins the list's third argument and the sound's id with "#".
    EXPECT_EQ(t.playing(), QStringLiteral("System#1"));
    ASSERT_EQ(t.output->started.size(), 1u);
    EXPECT_EQ(t.output->started.front(), WAV::encode(tone())); // the sound as a WAV file

    // A second row takes over.
    quack->click();
    EXPECT_FALSE(showsStop(beep));
    EXPECT_TRUE(showsStop(quack));

    // Its own button stops it again, and nothing is reported.
    quack->click();
    EXPECT_FALSE(showsStop(quack));
    EXPECT_FALSE(t.playing());
    // Two starts for three clicks: the last click stopped Quack and did not start it again.
    EXPECT_EQ(t.output->started.size(), 2u);
    EXPECT_TRUE(t.model.problems().empty());
}

TEST(SoundPlayer, EndsByItselfAfterTheSound) {
    Sounds t;
    SoundList list(t.model, {named(1, "Short")}, QStringLiteral("File"));
    // Has to be set before the click, since the fake reads it when the play starts.
    t.output->length = 0.2;
    list.playButton(0)->click();
    // 0.2 s is 200 ms, and the timer gets 100 ms on top of the sound's length.
    EXPECT_EQ(SoundPlayer::shared().finishTimer().interval(), 300);
    fireFinish();
    EXPECT_FALSE(t.playing());
    EXPECT_FALSE(showsStop(list.playButton(0)));
}

TEST(SoundPlayer, TheFirstSoundsTimerNeverEndsTheSecond) {
    Sounds t;
    SoundPlayer& player = SoundPlayer::shared();
    t.output->length = 1.0;
    // One byte is no sound, but the fake takes any bytes; only the keys and the lengths matter in
    // this test.
    ASSERT_TRUE(player.play(QStringLiteral("A"), Bytes{1}));
    t.output->length = 5.0;
    ASSERT_TRUE(player.play(QStringLiteral("B"), Bytes{2}));
    // Only B's end is pending, at its own length.
    EXPECT_EQ(player.finishTimer().interval(), 5100);
    EXPECT_EQ(player.playing(), QStringLiteral("B"));
    fireFinish();
    EXPECT_FALSE(player.playing());
    EXPECT_FALSE(player.finishTimer().isActive());
}

TEST(SoundPlayer, ASelectionChangeStopsIt) {
    Sounds t;
    t.model.add(testing::imageOf("Disk", {testing::file("a", "Alpha", 10), testing::file("b", "Beta", 10)}),
                std::nullopt, false, std::nullopt);
    SoundList list(t.model, {named(1, "Beep")}, QStringLiteral("Alpha"));
    list.playButton(0)->click();
    ASSERT_TRUE(t.playing());
    // Counted after the play has begun, so that the later check sees a stop caused by the
    // selection change and not one made on the way to starting the sound.
    const int stops = t.output->stops;
    t.model.setSelection({"b"});
    EXPECT_FALSE(t.playing());
    EXPECT_GT(t.output->stops, stops);
    EXPECT_FALSE(showsStop(list.playButton(0)));
}

TEST(SoundList, AFailedPlayBecomesAProblem) {
    Sounds t;
    SoundList list(t.model, {named(1, "Beep"), named(2, "Quack")}, QStringLiteral("System"));
    list.playButton(1)->click(); // something plays, then the next play fails
    // The fake refuses from here on. Beep's click must then both end Quack and leave Beep silent,
    // which is why both buttons are checked at the end.
    t.output->length = std::nullopt;
    list.playButton(0)->click();
    ASSERT_EQ(t.model.problems().size(), 1u);
    const Problem& problem = t.model.problems().front();
    EXPECT_EQ(problem.title, QStringLiteral("\u201CBeep\u201D Can\u2019t Be Played"));
    EXPECT_EQ(problem.message, QStringLiteral("This computer couldn\u2019t play this sound."));
    EXPECT_FALSE(problem.offersHelp);
    EXPECT_FALSE(problem.offersSamples);
    EXPECT_FALSE(t.playing());
    EXPECT_FALSE(showsStop(list.playButton(0)));
    EXPECT_FALSE(showsStop(list.playButton(1)));
}

TEST(SoundList, OnlyDecodedSoundsPlayOrSave) {
    Sounds t;
    // One decoded sound out of three gives no Save All button; the second list has two decoded
    // sounds and gets one.
    SoundList one(t.model, {named(1, "Good"), named(2, "Bad", false), named(3, "Worse", false)}, QStringLiteral("F"));
    EXPECT_TRUE(one.playButton(0) && one.saveButton(0));
    for (int row : {1, 2}) EXPECT_FALSE(one.playButton(row) || one.saveButton(row)) << row;
    EXPECT_FALSE(one.saveAllButton());
    QStringList texts;
    for (QLabel* label : one.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromStdString(tone().summary())));
    EXPECT_EQ(texts.count(QString::fromUtf8("This sound is compressed with MACE 3:1, which Morvane can’t decode.")), 2);
    EXPECT_EQ(one.saveButton(0)->toolTip(), QStringLiteral("Save as WAV\u2026"));
    EXPECT_EQ(one.saveButton(0)->accessibleName(), QStringLiteral("Save Good as WAV"));

    SoundList two(t.model, {named(1, "Good"), named(2, "Bad", false), named(3, "Fine")}, QStringLiteral("F"));
    ASSERT_TRUE(two.saveAllButton());
    EXPECT_EQ(two.saveAllButton()->text(), QStringLiteral("Save All as WAV\u2026"));
}

TEST(SoundList, KeysCarryTheSignOfTheId) {
    Sounds t;
    // Sound resource ids are signed 16-bit numbers, so the minus sign has to survive into the key,
    // or -16000 and 16000 would share one.
    SoundList list(t.model, {named(-16000, "Simple Beep")}, QStringLiteral("System"));
    list.playButton(0)->click();
    EXPECT_EQ(t.playing(), QStringLiteral("System#-16000"));
}

TEST(AudioRow, AFailureExplainsUntilAPlayWorks) {
    Sounds t;
    // These four bytes are just the start of an AIFF file. The fake does not parse them, and the
    // last check shows that the row hands them to the output unchanged.
    AudioRow row(Bytes{'F', 'O', 'R', 'M'}, QStringLiteral("Fanfare"));
    EXPECT_EQ(row.explanation(), QStringLiteral("AIFF sound \u00B7 converts as it is"));
    EXPECT_EQ(row.button()->text(), QStringLiteral("Play"));
    t.output->length = std::nullopt;
    row.button()->click();
    EXPECT_EQ(row.explanation(), QStringLiteral("Morvane can\u2019t play this AIFF file (it may be compressed with "
                                                "MACE). Convert keeps it as it is."));
    // The row is given no model, so its failure shows in its own explanation, unlike a SoundList,
    // which adds a problem to the model.
    EXPECT_TRUE(t.model.problems().empty());
    t.output->length = 2.0;
    row.button()->click();
    EXPECT_EQ(row.explanation(), QStringLiteral("AIFF sound \u00B7 converts as it is"));
    EXPECT_EQ(row.button()->text(), QStringLiteral("Stop"));
    EXPECT_EQ(t.playing(), QStringLiteral("aiff#Fanfare"));
    EXPECT_EQ(t.output->started.back(), (Bytes{'F', 'O', 'R', 'M'}));
}

// --- Saving -------------------------------------------------------------------------------------

struct Tool {
    bool ok = false;
    QByteArray out;
};
// A program that cannot be started or does not finish in time gives ok = false and no output. A
// crash or a non-zero exit code also gives ok = false but keeps the output, so callers check `ok`
// before they rely on `out`.
Tool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(waitMs)) return {};
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, process.readAllStandardOutput()};
}

TEST(SoundList, SaveAsWAVWritesWhatSoxiReads) {
    Sounds t;
    QTemporaryDir dir;
    SoundList list(t.model, {named(1, "Beep"), named(2, "Quack")}, QStringLiteral("System"));
    list.saveButton(0)->click();
    ASSERT_EQ(t.fakes.saves->asked.size(), 1u);
    EXPECT_EQ(t.fakes.saves->asked.front().request.suggestedName, QStringLiteral("Beep.wav"));
    // Differs from the suggested "Beep.wav", so the test shows that the file goes where the panel
    // answers. The fake keeps the panel's callback in `then`, and calling it plays the user's
    // choice.
    const fs::path chosen = fs::path(dir.path().toStdString()) / "Chosen.wav";
    t.fakes.saves->asked.front().then(chosen);
    // A plain PCM WAV header takes 44 bytes, so a file that so far holds just its header does not
    // end the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(chosen) && fs::file_size(chosen) > 44; }, waitMs));
    const Tool rate = run(QStringLiteral("soxi"), {QStringLiteral("-r"), QString::fromStdString(chosen.string())});
    const Tool samples = run(QStringLiteral("soxi"), {QStringLiteral("-s"), QString::fromStdString(chosen.string())});
    ASSERT_TRUE(rate.ok && samples.ok);
    EXPECT_EQ(rate.out.trimmed(), QByteArray("11025"));
    // soxi -s prints the samples per channel, which for this mono tone are its 5512 frames.
    EXPECT_EQ(samples.out.trimmed().toLongLong(), tone().frames());
}

TEST(SoundList, SaveAllWritesNewNamesBesideOldFiles) {
    Sounds t;
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    {
        // The block closes the file when `old` goes out of scope, so its three bytes are written
        // before the sounds are saved beside it.
        QFile old(QString::fromStdString((folder / "Beep.wav").string()));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    SoundList list(t.model, {named(1, "Beep"), named(2, "Bad", false), named(3, "Quack")}, QStringLiteral("System"));
    list.saveAllButton()->click();
    ASSERT_EQ(t.fakes.folders->asked.size(), 1u);
    t.fakes.folders->answer(folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.model.jobSummary().has_value(); }, waitMs));
    // Beep and Quack are counted; the undecoded Bad is passed over without being reported.
    EXPECT_EQ(*t.model.jobSummary(), QStringLiteral("2 sounds saved."));
    EXPECT_EQ(fs::file_size(folder / "Beep.wav"), 3u);
    EXPECT_TRUE(fs::exists(folder / "Beep 2.wav"));
    EXPECT_TRUE(fs::exists(folder / "Quack.wav"));
    EXPECT_FALSE(fs::exists(folder / "Bad.wav"));
}

// --- The real output ----------------------------------------------------------------------------

Bytes fixture(const char* name) {
    // A file that cannot be opened gives empty bytes, not a test failure, so the tests have to
    // notice it themselves.
    QFile file(QStringLiteral(MORVANE_WINDOWS_TEST_DATA "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    return Bytes(all.begin(), all.end());
}

// The samples sox decodes from `name`, as raw little-endian samples of the given kind.
QByteArray soxSamples(const char* name, const QString& encoding, int bits) {
    const Tool tool = run(QStringLiteral("sox"), {QStringLiteral(MORVANE_WINDOWS_TEST_DATA "/") + QLatin1String(name),
                                                  QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
                                                  encoding, QStringLiteral("-b"), QString::number(bits),
                                                  QStringLiteral("-L"), QStringLiteral("-")});
    // The marker keeps a failed sox run from comparing equal to an empty sample buffer.
    return tool.ok ? tool.out : QByteArray("sox failed");
}

TEST(AudioFile, ReadsWhatSoxReads) {
    struct Case {
        const char* file;
        int rate;
        int channels;
        AudioFile::SampleFormat format;
        const char* soxEncoding;
        int soxBits;
    };
    // The format columns say what the reader should deliver, not what the file stores: tone8.aiff
    // holds signed bytes but is compared as unsigned, and the 24-bit samples of tone24.wav are
    // compared widened to 32 bits.
    const std::vector<Case> cases{
        {"tone.aiff", 8000, 1, AudioFile::SampleFormat::int16, "signed", 16},   // AIFF, big-endian 16-bit
        {"tone8.aiff", 11025, 2, AudioFile::SampleFormat::uint8, "unsigned", 8}, // AIFF, signed 8-bit stereo
        {"sowt.aifc", 8000, 1, AudioFile::SampleFormat::int16, "signed", 16},   // AIFF-C, little-endian 'sowt'
        {"tone24.wav", 8000, 1, AudioFile::SampleFormat::int32, "signed", 32},  // WAVE, 24-bit
        {"ext3.wav", 8000, 3, AudioFile::SampleFormat::int16, "signed", 16},    // WAVE, extensible
        {"float.wav", 8000, 1, AudioFile::SampleFormat::float32, "floating-point", 32}, // WAVE, float
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<AudioFile::Pcm> pcm = AudioFile::read(fixture(c.file));
        ASSERT_TRUE(pcm);
        EXPECT_EQ(pcm->sampleRate, c.rate);
        EXPECT_EQ(pcm->channels, c.channels);
        EXPECT_EQ(pcm->format, c.format);
        const QByteArray expected = soxSamples(c.file, QString::fromLatin1(c.soxEncoding), c.soxBits);
        // Compares raw bytes, so the order matters too: sox is told to write little-endian, also
        // for the big-endian AIFF files.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pcm->samples.data()), qsizetype(pcm->samples.size())),
                  expected);
    }
}

TEST(AudioFile, ReadsOurOwnWAV) {
    ClassicSound sound = tone(0.25);
    // The two ends of the 8-bit range break up the constant samples, so a shift, clamp or sign
    // change in the data would show.
    sound.samples[10] = 0x00;
    sound.samples[11] = 0xFF;
    const std::optional<AudioFile::Pcm> pcm = AudioFile::read(WAV::encode(sound));
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->sampleRate, 11025);
    EXPECT_EQ(pcm->format, AudioFile::SampleFormat::uint8);
    EXPECT_EQ(pcm->samples, sound.samples);
    // 2756 frames at 11025 Hz last 0.24998 s, not quite a quarter, hence the tolerance.
    EXPECT_NEAR(pcm->duration(), 0.25, 0.001);
}

TEST(AudioFile, RefusesCompressedAndDamagedFiles) {
    const Bytes aiff = fixture("tone.aiff");
    // Needed before end() - 100 below, which would point before the start of an empty vector.
    ASSERT_FALSE(aiff.empty());
    Bytes truncated(aiff.begin(), aiff.end() - 100);
    Bytes longChunk = aiff;
    // The first chunk's size is made larger than the file.
    for (std::size_t i = 16; i < 20; ++i) longChunk[i] = 0x7F;
    Bytes noRate = aiff;
    // COMM's sample rate (after id, size, channels, frames, bits) set to zero.
    const auto comm = std::search(noRate.begin(), noRate.end(), std::begin("COMM"), std::end("COMM") - 1);
    ASSERT_NE(comm, noRate.end());
    // The fields before the rate take 4 + 4 + 2 + 4 + 2 = 16 bytes, and the rate is a 10-byte
    // extended float, which ends at 26.
    std::fill(comm + 16, comm + 26, 0);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const std::vector<Case> cases{
        {"IMA 4:1 AIFF-C from ffmpeg", fixture("ima4.aifc")},
        {"truncated", truncated},
        {"chunk longer than the file", longChunk},
        {"no sample rate", noRate},
        {"empty", {}},
        {"header only", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
    };
    for (const Case& c : cases) EXPECT_FALSE(AudioFile::read(c.bytes)) << c.what;
}

TEST(QtAudioOutput, WithoutADeviceNothingPlays) {
    // The constructor takes a function that supplies the device; a default-made QAudioDevice is
    // null, which stands for a computer without sound.
    auto output = std::make_unique<QtAudioOutput>([] { return QAudioDevice(); });
    EXPECT_FALSE(output->start(WAV::encode(tone())));
    // The same output moves into a player of its own, so this test does not touch the shared one.
    SoundPlayer player(std::move(output));
    EXPECT_FALSE(player.play(QStringLiteral("k"), WAV::encode(tone())));
    EXPECT_FALSE(player.playing());
}

TEST(QtAudioOutput, RefusesWhatItCannotRead) {
    // Whatever device there is (none on CI), a compressed file is refused before it.
    QtAudioOutput output;
    EXPECT_FALSE(output.start(fixture("ima4.aifc")));
    EXPECT_FALSE(output.start(Bytes{1, 2, 3}));
}

// Plays a sound to its end on the desktop's default output. Needs a sound server: run with
// a PulseAudio null sink as described in docs/architecture.md ("Preview sounds"). Skipped
// unless MORVANE_AUDIO_TESTS is set.
TEST(QtAudioOutputOnADevice, PlaysToTheEnd) {
    if (qEnvironmentVariableIsEmpty("MORVANE_AUDIO_TESTS")) GTEST_SKIP() << "MORVANE_AUDIO_TESTS is not set";
    ASSERT_FALSE(QMediaDevices::defaultAudioOutput().isNull()) << "no audio output device";
    QtAudioOutput output;
    const std::optional<double> length = output.start(fixture("tone.aiff"));
    ASSERT_TRUE(length);
    EXPECT_NEAR(*length, 0.05, 0.001);
    EXPECT_TRUE(output.active());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !output.active(); }, waitMs));
    // This half waits for the player's finish timer instead of the output: about 100 ms of sound
    // and the extra 100 ms.
    SoundPlayer player(std::make_unique<QtAudioOutput>());
    ASSERT_TRUE(player.play(QStringLiteral("k"), WAV::encode(tone(0.1))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.playing(); }, waitMs));
}

} // namespace
} // namespace tamsel
