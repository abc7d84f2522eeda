// The module morvane-audio: the speakers through Qt Multimedia and the sound server's
// libraries, which the program opens when it first plays a sound.
#include "ModuleLoader.h"
#include "windows/preview/SpeakerOutputTable.h"
#include "windows/preview/QtAudioOutput.h"

namespace {
AudioOutputFactoryTable speakers{[] { return std::unique_ptr<tamsel::AudioOutput>(new tamsel::QtAudioOutput); }};
}

MORVANE_MODULE_TABLE(speakers)
