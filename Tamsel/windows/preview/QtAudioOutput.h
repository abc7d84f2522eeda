#pragma once

#include "windows/preview/SoundPlayer.h"

#include <QAudioDevice>

#include <functional>
#include <memory>
#include <optional>

class QAudioSink;
class QBuffer;

namespace tamsel {

// The speakers through Qt Multimedia: the file is read here (AudioFile) and its samples
// fed to a QAudioSink. Nothing is asked of the audio back end before the first start().
class QtAudioOutput final : public AudioOutput {
  public:
    // The device to play on; by default the desktop's default output, which is a null
    // device when there is none (no sound server).
    using DeviceSource = std::function<QAudioDevice()>;
    explicit QtAudioOutput(DeviceSource device = {});
    ~QtAudioOutput() override;

    std::optional<double> start(const Bytes& file) override;
    void stop() override;
    // Whether the sink is still playing (not yet at the end of the samples).
    bool active() const;

  private:
    DeviceSource device_;
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QBuffer> buffer_;
};

} // namespace tamsel
