#pragma once

#include "bytes/Bytes.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

// Where the sound player sends a sound: the speakers, or a fake in tests.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Starts playing `file` (the bytes of a whole WAV or AIFF file) from its beginning; the
    // sound's length in seconds, or none when nothing plays.
    virtual std::optional<double> start(const Bytes& file) = 0;
    // Ends what plays, if anything.
    virtual void stop() = 0;
};

// The speakers: the output the player makes on its first play when it was given none.
std::unique_ptr<AudioOutput> makeSpeakerOutput();

// The application's one player of preview sounds: one sound at a time, under a key that
// names it; pressing the playing sound's button again stops it, and it stops by itself
// a tenth of a second after the sound's length. The model stops it on every preview update.
class SoundPlayer : public QObject {
    Q_OBJECT
  public:
    // The one player, made on first use; its output is made on the first play.
    static SoundPlayer& shared();
    // Stops the shared player if it exists, without making it.
    static void stopShared();

    explicit SoundPlayer(std::unique_ptr<AudioOutput> output = {}, QObject* parent = nullptr);
    ~SoundPlayer() override;

    // Replaces the output (stopping what plays); none means the speakers, made when needed.
    void setOutput(std::unique_ptr<AudioOutput> output);

    // Plays `file` under `key`. True when it now plays, or when `key` was playing and is now
    // stopped; false when nothing could be played (what played before has been stopped).
    bool play(const QString& key, const Bytes& file);
    void stop();
    const std::optional<QString>& playing() const { return playing_; }
    // Ends the playback when the sound is over; exposed for tests, which fire it.
    QTimer& finishTimer() { return finish_; }

  signals:
    void playingChanged();

  private:
    void finished(const QString& key);

    std::unique_ptr<AudioOutput> output_;
    std::optional<QString> playing_;
    QTimer finish_;
    QMetaObject::Connection finishConnection_;
};

// Play keys: "System#-16000" for sound -16000 of a file named System; "aiff#" + the file
// name for an AIFF file.
QString soundKey(const QString& file, int id);
QString aiffKey(const QString& file);

} // namespace tamsel
