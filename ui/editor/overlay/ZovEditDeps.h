// ZovEditDeps is everything the shell hands one library editor: what to
// open (a file, a model already in memory, or neither), the two objects it
// lends (the audition output and the animation service) and the nine hooks
// through which the editor hands program-level work back to the shell. The
// editor owns nothing the record points to; the shell keeps both lent
// objects alive until the editor is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/PreviewService.h"
#include "format/Zov6Model.h"

namespace juce {
class String;
class UndoManager;
}
namespace tw6::ui::viz {
class T6VizService;
}

namespace tw6::ui::zovedit {

struct ZovEditDeps {
    // The audition playhead, in frames at 44100 Hz whatever the device rate.
    struct PreviewPlayhead {
        bool playing = false;
        std::int32_t position = 0;
        std::int32_t length = 0;
    };

    bool importMode = true;
    std::function<void()> onNewLibrary;
    std::function<void()> onImport;
    std::function<void()> onReopen;
    // Saves, then runs the continuation only after a successful save.
    std::function<void(std::function<void()>)> onSave;
    std::string sourcePath;                          // empty: no file
    std::shared_ptr<const fmt::Zov6Model> model;     // converted or new library
    std::int32_t accentHue = 1;                      // Tok::hue0 .. hue5
    lib::PreviewService* preview = nullptr;          // lent, not owned
    std::vector<float> sessionHits;                  // velocities 0..1
    std::function<void()> onQuit;
    double captureRate = 44100.0;
    std::function<PreviewPlayhead()> previewPlayhead;
    std::function<void(juce::UndoManager*)> setUndoManager;
    // Plays the 1-based row `row` of the library file at `path`.
    std::function<void(const std::string& path, int row)> playHit;
    // Shows a text in the shell's status line (what a finished AUTO-SORT did).
    std::function<void(const juce::String& text)> showStatus;
    viz::T6VizService* vizService = nullptr;         // lent, not owned
};

// What the overlay opens for a record: the converted model (path and model),
// the zov 6 file (path only) or its placeholder library (no path).
enum class OpenKind { LegacyModel, File, Placeholder };
OpenKind openKindFor(const std::string& sourcePath, bool hasModel);

// The playhead of an output whose transport reads `nextReadPosition` of
// `totalLength` frames at `sampleRate`, converted to frames at 44100 Hz and
// truncated; 0 and 0 when the rate is not positive.
ZovEditDeps::PreviewPlayhead playheadAt44k(bool playing, std::int64_t nextReadPosition, std::int64_t totalLength,
                                          double sampleRate);

// The same from a transport that tells its position and length in seconds.
ZovEditDeps::PreviewPlayhead playheadFromSeconds(bool playing, double positionSeconds, double lengthSeconds);

// The session-hit histogram: one count per velocity 0..127 and the largest.
struct SessionHistogram {
    std::uint32_t counts[128] = {};
    std::uint32_t largest = 0;
};
SessionHistogram sessionHistogram(const std::vector<float>& velocities);

}  // namespace tw6::ui::zovedit
