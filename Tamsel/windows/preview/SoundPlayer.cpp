/*
 * Runs one sound at a time and remembers it by key. play() stops the old sound, starts the output
 * and arms a timer from the returned length; stop() undoes all of it and is also where the timer
 * leads. Views follow through playingChanged, which fires after the key has been set or cleared.
 */
#include "windows/preview/SoundPlayer.h"

#include <QCoreApplication>

#include <cmath>

namespace tamsel {

// --- SoundPlayer ----------------------------------------------------------------------------

namespace {
SoundPlayer*& sharedSlot() {
    static SoundPlayer* player = nullptr;
    return player;
}
} // namespace

SoundPlayer& SoundPlayer::shared() {
    SoundPlayer*& player = sharedSlot();
    // Owned by the application object where there is one, so it ends before Qt does.
    if (!player) player = new SoundPlayer({}, QCoreApplication::instance());
    return *player;
}

void SoundPlayer::stopShared() {
    if (SoundPlayer* player = sharedSlot()) player->stop();
}

SoundPlayer::SoundPlayer(std::unique_ptr<AudioOutput> output, QObject* parent)
    : QObject(parent), output_(std::move(output)) {
    finish_.setSingleShot(true);
    finish_.setTimerType(Qt::PreciseTimer);
    finish_.setObjectName(QStringLiteral("soundFinish"));
}

SoundPlayer::~SoundPlayer() {
    // Clears the shared slot so that a later stopShared() does not reach a deleted player.
    if (sharedSlot() == this) sharedSlot() = nullptr;
    finish_.stop();
    if (output_) output_->stop();
}

void SoundPlayer::setOutput(std::unique_ptr<AudioOutput> output) {
    stop();
    output_ = std::move(output);
}

bool SoundPlayer::play(const QString& key, const Bytes& file) {
    if (playing_ == key) {
        stop();
        return true;
    }
    // Listeners hear of the old sound's end here, before the new one starts, so a switch signals
    // twice.
    stop();
    if (!output_) output_ = makeSpeakerOutput();
    const std::optional<double> length = output_->start(file);
    if (!length) return false;
    playing_ = key;
    // The timer carries its own key: should it ever fire for an older sound, it ends nothing.
    QObject::disconnect(finishConnection_);
    finishConnection_ = connect(&finish_, &QTimer::timeout, this, [this, key] { finished(key); });
    const double seconds = std::isfinite(*length) && *length > 0 ? *length : 0;
    // A length of 2.5 s gives 2600 ms. A non-finite or negative length counts as 0 and gives 100
    // ms; the cap of 24 hours, 86,400,000 ms, fits an int.
    finish_.start(int(std::min(std::round((seconds + 0.1) * 1000), 24.0 * 3600 * 1000)));
    emit playingChanged();
    return true;
}

void SoundPlayer::finished(const QString& key) {
    if (playing_ == key) stop();
}

void SoundPlayer::stop() {
    finish_.stop();
    QObject::disconnect(finishConnection_);
    if (output_) output_->stop();
    // Signals only when a sound had been playing, so repeated stops are silent.
    if (playing_) {
        playing_.reset();
        emit playingChanged();
    }
}

QString soundKey(const QString& file, int id) { return file + QLatin1Char('#') + QString::number(id); }
QString aiffKey(const QString& file) { return QStringLiteral("aiff#") + file; }

} // namespace tamsel
