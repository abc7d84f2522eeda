// The speakers of tests and tools that link Qt Multimedia.
#include "windows/preview/QtAudioOutput.h"

namespace tamsel {

std::unique_ptr<AudioOutput> makeSpeakerOutput() { return std::make_unique<QtAudioOutput>(); }

} // namespace tamsel
