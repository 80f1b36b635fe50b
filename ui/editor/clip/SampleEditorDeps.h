// SampleEditorDeps is everything the clip editor gets from the library
// editor: one sample's complete audio and format, its names and colour, and
// the five callbacks through which it plays, follows audition, hands an
// accepted edit back and asks to be closed. The clip editor knows nothing of
// the library model; the record is moved into it and dies with it.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tw6::ui::zovedit {

struct SampleEditorDeps {
    // Where audition is: frames since it started, counted at `playheadRate`.
    struct Playhead {
        bool playing = false;
        std::int32_t position = 0;
        std::int32_t length = 0;
    };

    std::string displayName;
    std::string detail;               // the name of the sample's dynamic group
    std::uint32_t accent = 0;         // ARGB
    std::vector<float> pcm;           // the complete audio, interleaved
    std::int32_t channels = 1;
    std::int32_t rate = 44100;
    std::int32_t bits = 16;
    std::int64_t playbackStart = 0;
    std::int64_t playbackEnd = 0;     // exclusive
    double playheadRate = 44100.0;
    std::function<void(std::span<const float>, int channels, int rate)> play;
    std::function<void()> stop;
    std::function<Playhead()> playhead;  // empty: playback is timed by the clock
    // Writes an accepted edit into the library; an empty pcm changes only
    // the playback range. False when the library refused it.
    std::function<bool(std::vector<float> pcm, int channels, int rate, std::int64_t start, std::int64_t end)> apply;
    std::function<void()> close;
    // Puts a text in the status line: a message whose box found no room.
    std::function<void(const juce::String& text)> showStatus;
};

}  // namespace tw6::ui::zovedit
