/*
 * Plays a sound file by decoding it to PCM, wrapping the samples in a QBuffer and letting a
 * QAudioSink pull from it. start() ends the previous sound first and keeps the new sink and buffer
 * only once playback has begun, so a failure leaves the output silent. The buffer must outlive the
 * sink that reads it.
 */
#include "windows/preview/QtAudioOutput.h"

#include "windows/preview/AudioFile.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

namespace tamsel {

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

// Member destruction alone would free the buffer before the sink, so stop() takes them down in the
// right order.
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
    // setData copies the samples, so `pcm` may end with this call.
    buffer->setData(reinterpret_cast<const char*>(pcm->samples.data()), qsizetype(pcm->samples.size()));
    if (!buffer->open(QIODevice::ReadOnly)) return std::nullopt;
    auto sink = std::make_unique<QAudioSink>(device, format);
    sink->start(buffer.get());
    // On this return the local sink goes before the buffer, being declared after it.
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) return std::nullopt;
    buffer_ = std::move(buffer);
    sink_ = std::move(sink);
    return pcm->duration();
}

void QtAudioOutput::stop() {
    if (sink_) sink_->stop();
    // The sink holds a plain pointer to the buffer, so it goes first.
    sink_.reset();
    buffer_.reset();
}

bool QtAudioOutput::active() const {
    return sink_ && sink_->state() == QAudio::ActiveState;
}

} // namespace tamsel
