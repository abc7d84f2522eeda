#include "windows/preview/SoundPlayer.h"

#include "windows/preview/AudioFile.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>

#include <cmath>

namespace tamsel {

// --- QtAudioOutput --------------------------------------------------------------------------

namespace {

QAudioFormat::SampleFormat sinkFormat(AudioFile::SampleFormat format) {
    switch (format) {
    case AudioFile::SampleFormat::uint8: return QAudioFormat::UInt8;
    case AudioFile::SampleFormat::int16: return QAudioFormat::Int16;
    case AudioFile::SampleFormat::int32: return QAudioFormat::Int32;
    case AudioFile::SampleFormat::float32: return QAudioFormat::Float;
    }
    return QAudioFormat::Unknown;
}

} // namespace

QtAudioOutput::QtAudioOutput(DeviceSource device) : device_(std::move(device)) {
    if (!device_) device_ = [] { return QMediaDevices::defaultAudioOutput(); };
}

QtAudioOutput::~QtAudioOutput() { stop(); }

std::optional<double> QtAudioOutput::start(const Bytes& file) {
    stop();
    std::optional<AudioFile::Pcm> pcm = AudioFile::read(file);
    if (!pcm || pcm->frames() == 0) return std::nullopt;
    const QAudioDevice device = device_();
    if (device.isNull()) return std::nullopt;
    QAudioFormat format;
    format.setSampleRate(pcm->sampleRate);
    format.setChannelCount(pcm->channels);
    format.setSampleFormat(sinkFormat(pcm->format));
    if (!device.isFormatSupported(format)) return std::nullopt;

    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(reinterpret_cast<const char*>(pcm->samples.data()), qsizetype(pcm->samples.size()));
    if (!buffer->open(QIODevice::ReadOnly)) return std::nullopt;
    auto sink = std::make_unique<QAudioSink>(device, format);
    sink->start(buffer.get());
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) return std::nullopt;
    buffer_ = std::move(buffer);
    sink_ = std::move(sink);
    return pcm->duration();
}

void QtAudioOutput::stop() {
    if (sink_) sink_->stop();
    sink_.reset();
    buffer_.reset();
}

bool QtAudioOutput::active() const {
    return sink_ && sink_->state() == QAudio::ActiveState;
}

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
    stop();
    if (!output_) output_ = std::make_unique<QtAudioOutput>();
    const std::optional<double> length = output_->start(file);
    if (!length) return false;
    playing_ = key;
    // The timer carries its own key: should it ever fire for an older sound, it ends nothing.
    QObject::disconnect(finishConnection_);
    finishConnection_ = connect(&finish_, &QTimer::timeout, this, [this, key] { finished(key); });
    const double seconds = std::isfinite(*length) && *length > 0 ? *length : 0;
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
    if (playing_) {
        playing_.reset();
        emit playingChanged();
    }
}

QString soundKey(const QString& file, int id) { return file + QLatin1Char('#') + QString::number(id); }
QString aiffKey(const QString& file) { return QStringLiteral("aiff#") + file; }

} // namespace tamsel
