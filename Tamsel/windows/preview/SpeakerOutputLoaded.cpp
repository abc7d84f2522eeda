// The speakers of the program: the module morvane-audio, opened on the first play, so that
// starting the program loads neither Qt Multimedia nor the sound server's libraries.
#include "ModuleLoader.h"
#include "windows/preview/SpeakerOutputTable.h"

namespace tamsel {

namespace {

// Without the module nothing plays, as on a computer with no sound output.
class Silent final : public AudioOutput {
  public:
    std::optional<double> start(const Bytes&) override { return std::nullopt; }
    void stop() override {}
};

} // namespace

std::unique_ptr<AudioOutput> makeSpeakerOutput() {
    if (auto table = static_cast<const AudioOutputFactoryTable*>(morvane::moduleTable("morvane-audio")))
        return table->make();
    return std::make_unique<Silent>();
}

} // namespace tamsel
