/*
 * Supports step tests from both ends: it composes step text and audio input, then picks results,
 * failures and saved samples out of what a run produced. aroundUndoRedo and expectOneTransaction
 * form a pair, the second relying on the exact positions the first lays out. Lookup problems are
 * reported with ADD_FAILURE, which lets the test continue, so those helpers still return an empty
 * value the caller can use.
 */
#include "support/StepRuns.h"

#include "analysis/HitDecode.h"
#include "format/Zov6Reader.h"
#include "support/AudioFiles.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tw6::test {

using maker::json::Value;

// The reference points into reply, which must outlive it, so do not pass a temporary and keep the
// result. The fallback is static for the same reason.
const Value& stepResult(const Value& reply, std::size_t index) {
    static const Value kNull;
    const Value* steps = reply.find("steps");
    if (steps == nullptr || index >= steps->items.size()) {
        ADD_FAILURE() << "no step " << index + 1 << " in " << reply.dump();
        return kNull;
    }
    const Value* result = steps->items[index].find("result");
    if (result == nullptr) {
        ADD_FAILURE() << "step " << index + 1 << " has no result: " << steps->items[index].dump();
        return kNull;
    }
    return *result;
}

// Does not fail the test itself: a missing step or an unexpected success comes back as text, so
// the caller's comparison fails and shows what happened.
std::string stepFailure(const Value& reply, std::size_t index) {
    const Value* steps = reply.find("steps");
    if (steps == nullptr || index >= steps->items.size()) return "no step " + std::to_string(index + 1);
    const Value& step = steps->items[index];
    const Value* error = step.find("error");
    const Value* message = step.find("message");
    if (error == nullptr || message == nullptr) return "step succeeded: " + step.dump();
    return error->text + ": " + message->text;
}

std::string aroundUndoRedo(const std::string& step) {
    const std::string describe = "{\"do\": \"describe\"}";
    return describe + ", " + step + ", " + describe + ", {\"do\": \"undo\"}, " + describe + ", {\"do\": \"redo\"}, " +
           describe;
}

// Works on a copy and drops the member at the top level only, so reports that differ just in that
// member compare equal.
std::string reportText(const Value& report) {
    Value copy = report;
    std::erase_if(copy.members, [](const auto& m) { return m.first == "unsavedEdits"; });
    return copy.dump();
}

// Offsets from first follow aroundUndoRedo: reports at 0, 2, 4 and 6, the undo at 3 and the redo
// at 5. The step's own result at 1 is not examined.
void expectOneTransaction(const Value& reply, std::size_t first, const std::string& name) {
    const std::string before = reportText(stepResult(reply, first));
    const std::string after = reportText(stepResult(reply, first + 2));
    EXPECT_NE(before, after) << "the step changed nothing";
    // Comparing the whole dump makes the single name binding: a step that split into two
    // transactions, or used another name, would not match.
    EXPECT_EQ(stepResult(reply, first + 3).dump(), "{\n  \"undone\": [\n    \"" + name + "\"\n  ]\n}\n");
    EXPECT_EQ(reportText(stepResult(reply, first + 4)), before);
    EXPECT_EQ(stepResult(reply, first + 5).dump(), "{\n  \"redone\": [\n    \"" + name + "\"\n  ]\n}\n");
    EXPECT_EQ(reportText(stepResult(reply, first + 6)), after);
}

std::vector<float> drumHit(std::size_t frames, int channels, int rate, double peak, std::size_t onset,
                           std::uint32_t seed) {
    std::vector<float> out(frames * static_cast<std::size_t>(channels), 0.0f);
    // The noise generator relies on 32-bit unsigned wrap-around and depends on the seed alone, so
    // equal arguments give equal audio.
    std::uint32_t state = seed * 2654435761u + 1;
    // The envelope falls to 1/e after 0.05 seconds, which is 2400 frames at a rate of 48000.
    const double decay = 1.0 / (0.05 * rate);  // about 50 ms
    // An onset at or past the end skips the loop and leaves pure silence.
    for (std::size_t f = onset; f < frames; ++f) {
        const double t = static_cast<double>(f - onset);
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state are scaled to the range -0.05 up to 0.05. The tone is 1 at
        // the onset, so the first sounding value lies between 0.85 and 0.95 of peak. The noise is
        // drawn once per frame and shared by all channels.
        const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.1;
        const double envelope = peak * std::exp(-t * decay);
        for (int c = 0; c < channels; ++c) {
            // The tone is 180 Hz on channel 0 and 20 Hz higher on each following one, so swapped
            // or mixed channels can be told apart.
            const double tone = std::cos(2.0 * std::numbers::pi * (180.0 + 20.0 * c) * t / rate);
            out[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(envelope * (0.9 * tone + noise));
        }
    }
    return out;
}

void writeFloatWav(const std::string& path, const std::vector<float>& samples, int channels, int rate) {
    std::vector<std::uint8_t> packed(samples.size() * 4);
    // Copies the bit patterns without conversion, four bytes per sample, so no value is rounded on
    // the way into the file.
    std::memcpy(packed.data(), samples.data(), packed.size());
    PcmFileLayout fileLayout;
    fileLayout.bits = 32;
    fileLayout.floatingPoint = true;
    fileLayout.channels = channels;
    fileLayout.sampleRate = static_cast<std::uint32_t>(rate);
    const auto bytes = wavFile(packed, fileLayout);
    writeFile(path, Bytes(bytes.begin(), bytes.end()));
}

SavedAudio savedAudio(const std::string& path, std::uint64_t uid) {
    SavedAudio out;
    auto file = fmt::Zov6File::open(path);
    if (!file.ok()) {
        ADD_FAILURE() << path << ": " << file.error().message;
        return out;
    }
    const auto& rows = file.value().model.samples;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].uid != uid) continue;
        // The decoder is addressed by the row's position counted from 1, not by uid: the row at
        // index 0 is asked for as 1.
        auto hit = lib::decodeHit(path, {-1, static_cast<std::int32_t>(i + 1)}, lib::SampleDecodePurpose::Edit);
        if (!hit.ok()) {
            ADD_FAILURE() << "sample " << uid << ": " << hit.error().message;
            return out;
        }
        out.samples = std::move(hit.value().samples);
        out.channels = hit.value().channels;
        out.rate = hit.value().rate;
        out.playbackStart = rows[i].playback_start.value_or(0);
        // Without a stored end, playback runs to the last frame: 9600 interleaved samples in 2
        // channels give 4800. The default is computed even when an end is stored, so the max
        // guards the division in both cases. It reads out.samples because the decoded vector has
        // been moved from.
        out.playbackEnd = rows[i].playback_end.value_or(out.samples.size() / std::max<std::uint32_t>(out.channels, 1));
        return out;
    }
    ADD_FAILURE() << "no sample " << uid << " in " << path;
    return out;
}

}  // namespace tw6::test
