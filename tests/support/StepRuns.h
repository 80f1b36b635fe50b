// Helpers for tests of single recipe steps run through zovmaker: the result
// of one step in a run reply, a step wrapped so that the run shows the
// document before it, after it, after undo and after redo, and the audio files
// the steps read (drum hits written as 32-bit float WAV files, so that every
// value reads back exactly).
#pragma once

#include "tool/JsonValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tw6::test {

// The "result" of step `index` (0-based) of a run reply; a failed test and
// a null value when there is none.
const maker::json::Value& stepResult(const maker::json::Value& reply, std::size_t index);
// The failure of step `index` as "<error>: <message>".
std::string stepFailure(const maker::json::Value& reply, std::size_t index);

// The steps text (a JSON array without brackets) that runs `step` between
// describes and then undoes and redoes it:
// describe, step, describe, undo, describe, redo, describe.
std::string aroundUndoRedo(const std::string& step);
// Checks a reply whose steps start at `first` with aroundUndoRedo: the step
// changed the document, its undo is one transaction named `name` that gives
// the report before it back, and redo gives the report after it.
void expectOneTransaction(const maker::json::Value& reply, std::size_t first, const std::string& name);
// A document report without its "unsavedEdits" member, as text.
std::string reportText(const maker::json::Value& report);

// A drum hit: `onset` frames of silence, then a decaying tone with a little
// noise whose first value is `peak`; interleaved, every channel alike but for
// a small per-channel offset of the tone.
std::vector<float> drumHit(std::size_t frames, int channels, int rate, double peak, std::size_t onset,
                           std::uint32_t seed = 1);
// Writes interleaved floats as a 32-bit float WAV file.
void writeFloatWav(const std::string& path, const std::vector<float>& samples, int channels, int rate);

// The complete audio of the sample with this uid in a zov 6 file, decoded as
// the editor decodes it; empty (and a failed test) when it cannot be.
struct SavedAudio {
    std::vector<float> samples;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint64_t playbackStart = 0;
    std::uint64_t playbackEnd = 0;
};
SavedAudio savedAudio(const std::string& path, std::uint64_t uid);

}  // namespace tw6::test
