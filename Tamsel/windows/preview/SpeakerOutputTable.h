#pragma once

#include "windows/preview/SoundPlayer.h"

#include <memory>

// What the module morvane-audio offers: the speakers' output.
struct AudioOutputFactoryTable {
    std::unique_ptr<tamsel::AudioOutput> (*make)();
};
