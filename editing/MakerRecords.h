// The plain records that the import, open and save flows of both programs
// hand between their front ends and the library core: a prepared import
// sample, the setup of a new library, an opened library and a library ready
// for writing. Values without behaviour, copied and moved freely; a record
// that holds a whole recording is moved, never copied, along its road.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/HitMeasurement.h"
#include "format/Checksums.h"
#include "format/Zov6Model.h"
#include "format/Zov6Writer.h"

namespace tw6::maker {

// One imported audio file, from decoding to the editor.
struct Sample {
    std::string name;            // the file's name without its extension
    std::string path;            // full path of the audio file
    std::vector<float> pcm;      // the whole decoded audio, channels interleaved
    std::uint32_t channels = 1;  // the imports accept 1 or 2
    std::uint32_t rate = 44100;  // Hz; the imports accept 8000 to 384000
    std::uint64_t playbackStart = 0;
    std::uint64_t playbackEnd = 0;  // exclusive; the whole length unless trimmed
    double rms = 0.0;               // root mean square of every value of `pcm`
    double peak = 0.0;              // largest absolute value of `pcm`
    lib::hitsort::Measurement measurement;  // the hit over the playback range
    // BLAKE2b-128 of `pcm`'s bytes, once an import measured it beside the
    // rest; whoever changes `pcm` clears it.
    std::optional<fmt::Hash128> plainHash;
};

// Below this peak an imported file counts as silent and is not imported.
inline constexpr double kSilentPeak = 1e-9;

// The trim settings of an import. The thresholds are dBFS choices of the
// silence trim; the defaults are what a new installation uses.
struct ImportSettings {
    bool trimSilence = true;
    std::int32_t startDb = -60;
    std::int32_t endDb = -90;
};

// The choices for a new library. Articulation names are not part of it: the
// callers put them on the built model.
struct Setup {
    std::string name;
    std::string collection;   // stored only when not empty
    std::string description;  // stored only when not empty
    std::int32_t dynamics = 0;       // dynamic groups, 1 to 127
    std::int32_t rooms = 0;          // room channels besides Direct, 0 to 3
    std::int32_t articulations = 0;  // 1 to 128
};

// A library that was opened or converted. Either flag makes the opened file a
// protected original: it is never written back over, only saved under a new
// name.
struct OpenedZov {
    fmt::Zov6Model model;
    bool legacySource = false;  // converted from a legacy file
    bool signedSource = false;  // a zov 6 file of factory or publisher provenance
};

// A library prepared for writing: written only when `notes` is empty.
struct Export {
    fmt::Zov6Model model;                    // projected, named and paired
    std::vector<fmt::PayloadBlob> payloads;  // one AUDI payload per row, under the row's `audi_uid`
    std::vector<std::string> notes;          // room-pairing notes, in row order
};

}  // namespace tw6::maker
