#pragma once

#include "bytes/Bytes.h"
#include "volumes/MacFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamsel {

// A decoded classic sound as plain PCM, in the layout WAV stores unchanged: frames in
// order, channels interleaved, 8-bit samples unsigned (128 is silence), 16-bit samples
// signed little-endian.
struct ClassicSound {
    double sampleRate = 0;
    int channels = 1;
    int bitsPerSample = 8;
    Bytes samples;
    // How it was stored: "8-bit", "16-bit" or "IMA 4:1".
    std::string encoding;

    // Sounds with more channels than this are refused: no classic Mac wrote them, and
    // the WAV header could not describe all that a corrupt count may claim.
    static constexpr int maxChannels = 8;

    std::int64_t frames() const;
    // In seconds; 0 for a rate that is not positive.
    double duration() const;
    // "1.5 s · 22 kHz · 8-bit mono"
    std::string summary() const;
    // The sound as a WAVE file.
    Bytes wav() const;

    bool operator==(const ClassicSound&) const = default;
};

// One `snd ` resource of a fork: exactly one of `sound` and `problem` is present.
struct NamedSound {
    std::int16_t id = 0;
    std::string name;
    std::optional<ClassicSound> sound;
    std::optional<std::string> problem; // the user-facing text of why it did not decode

    bool operator==(const NamedSound&) const = default;
};

namespace SoundResource {

// Decodes one `snd ` resource (format 1 or 2; standard, extended and compressed sound
// headers; PCM and IMA 4:1). Sounds are cut to their first 64 MiB of samples. Throws
// DiskError: truncated("data") for a structure past the end, truncated("sound") when no
// samples are present, unsupported with the sentence shown to the user otherwise.
ClassicSound decode(ByteSpan resource);

// Every `snd ` resource of the fork in map order, named by its resource name or
// "Sound <id>". Never throws: an unreadable fork has no sounds, and a sound that does
// not decode carries its problem.
std::vector<NamedSound> sounds(ByteSpan resourceFork);

// Whether the file is a System 7 sound file: type 'sfil' or 'snd ', or an untyped file
// with only a resource fork and only `snd ` resources in it.
bool isSoundFile(const MacFile& file);

// Whether the file is AIFF or AIFF-C, by type, name extension or FORM header.
bool isAIFF(const MacFile& file);

} // namespace SoundResource

} // namespace tamsel
