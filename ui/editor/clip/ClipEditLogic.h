// The clip editor's rules without its widgets: the edit it opens with, the
// clamp every recorded edit passes, what the typed fields read, the texts it
// shows, the view window and its clamps, the waveform's hit zones, snapping
// and display values, the overview strip's mapping, the key table and the
// playhead of a running audition. The panel (SampleEditor) only wires these
// to its controls, so each rule is testable on its own.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/SilenceTrim.h"
#include "editing/SampleEdit.h"

namespace tw6::ui::zovedit::logic {

// Fades are at most 2 s: longer would hide the sound itself.
inline constexpr double kMaxClipFadeMs = 2000.0;
// The gain slider's and the gain field's range.
inline constexpr double kMaxClipGainDb = 24.0;
// THR, the TRIM SILENCE floor: its range and the value a panel opens with.
inline constexpr double kMinThresholdDb = -120.0;
inline constexpr double kMaxThresholdDb = 0.0;
inline constexpr double kDefaultThresholdDb = -60.0;
// A Space press this soon after the previous one is key repeat, not a toggle.
inline constexpr double kSpaceRepeatMs = 80.0;
// Without a playhead from the player, playback counts as ended this long
// after its nominal duration (the player's start-up latency).
inline constexpr double kClockSlackMs = 40.0;

// ---- Opening ---------------------------------------------------------------

// Frames of interleaved audio: samples / channels, 0 for no channel.
std::int64_t framesOf(std::size_t samples, int channels);
// The largest magnitude of any sample; 0 for none.
float peakOf(std::span<const float> samples);
// The edit a panel opens with: the stored playback range fitted into the
// source (an end of 0 or less means the whole source), every setting off.
SampleEdit initialClipEdit(std::int64_t totalFrames, std::int64_t playbackStart, std::int64_t playbackEnd);
// "44.1 kHz  ·  24-bit  ·  stereo  ·  1000.0 ms  ·  <detail>".
std::string formatLine(int rate, int bits, int channels, std::int64_t totalFrames, const std::string& detail);

// ---- Recording an edit ----------------------------------------------------

// The clamp of every recorded and every live edit: start within
// [0, max(T, 1) - 1], end after the start and at most T, fades within
// [0, 2000] ms (a NaN fade reads 0). The other settings pass unchanged.
SampleEdit clampEdit(const SampleEdit& next, std::int64_t totalFrames);
// Whether applying the edit renders new audio: fades, gain or a process
// setting. The fade shape alone does not (it shapes no fade of 0 ms).
bool changesAudio(const SampleEdit& edit);
// The audio Apply hands the library: the whole source with the edited region
// rendered in place; empty (only the playback range changes) when the edit
// changes no audio or does not fit the source.
std::vector<float> appliedAudio(const SampleEdit& edit, const tw6::lib::trim::SampleSource& source);

// Why an edit stays open when rendering its audio ran out of memory: the
// sample is unchanged and the user may apply again once memory is free.
std::string outOfMemoryApplyText(const std::string& displayName);

// The question asked before a changed edit closes, and what is said when the
// library refuses the edited audio.
std::string closeQuestionText(const std::string& displayName);
std::string refusedApplyText(const std::string& displayName);
// What is said instead of handing the library applied audio that no save
// could write (values not finite, or too large to store); nothing when every
// value can be stored.
std::optional<std::string> unstorableAudioText(std::span<const float> applied, const std::string& displayName);

// ---- Actions ----------------------------------------------------------------

// TRIM SILENCE over the whole source at thresholdDb (lead-in 0, tail 10 ms).
SampleEdit trimSilenced(const SampleEdit& edit, const tw6::lib::trim::SampleSource& source, double thresholdDb);

// The PROCESS menu: item ids 1..4 with their texts and states.
struct MenuItem {
    int id = 0;  // 0: a separator
    std::string text;
    bool enabled = true;
    bool ticked = false;
};
std::vector<MenuItem> processMenuItems(const SampleEdit& edit, int sourceChannels);
// The edit a PROCESS result asks for and its undo name; nothing for a
// dismissed menu (0) or an unknown id.
struct NamedEdit {
    SampleEdit edit;
    const char* undoName = "";
};
std::optional<NamedEdit> processChoice(const SampleEdit& edit, int result);
// The SHAPE selector's segment for a fade shape, and back.
int shapeSegment(std::uint32_t fadeShape);
std::uint32_t shapeForSegment(int segment);
// A gain as the slider reports it, on the 0.1 dB grid.
double gainStep(double sliderValue);

// ---- Typed fields -----------------------------------------------------------

// A fade field: its digits and points read as a number (nothing readable: 0).
double parseFadeField(const std::string& text);
// A field that may hold a minus sign ("-" or the displayed U+2212).
double parseSignedField(const std::string& text);
// THR typed: limited to [-120, 0].
double thresholdFromField(const std::string& text);
// A gain typed: limited to [-24, +24] dB, not rounded.
double gainFromField(const std::string& text);

// ---- Texts ------------------------------------------------------------------

// "12.5 ms".
std::string fadeText(double ms);
// "+0.0 dB", "−6.5 dB" (U+2212).
std::string gainText(double gainDb);
// "−60 dB", "−40.5 dB", "0 dB": no fixed decimals.
std::string thresholdText(double thresholdDb);
// A linear level in dB: "−∞ dB" at or below 1e-9, else signed, one decimal.
std::string dbText(double linear);
// The gain the readouts and the displays apply: the gain setting, or with
// normalise on and a region peak above 1e-9, what brings the peak to -0.3 dBFS.
double effectiveGain(const SampleEdit& edit, double regionPeak);
// The readout line and whether it reports clipping.
struct Readout {
    std::string text;
    bool clips = false;
};
Readout readoutLine(const SampleEdit& edit, int rate, double peak, double rms);

// ---- The view window --------------------------------------------------------

struct ViewRange {
    double start = 0.0;
    double length = 1.0;
    bool operator==(const ViewRange&) const = default;
};
// The shortest view: an eighth of the waveform's pixels, at least 16 frames.
double minViewLength(int waveWidth);
// The clamp every view change passes: the length first, then the start.
ViewRange clampView(ViewRange requested, std::int64_t totalFrames, int waveWidth);
// Zoom by `factor` (above 1 zooms in) keeping `anchor` in its place; unclamped.
ViewRange zoomedView(ViewRange view, double factor, double anchor);
ViewRange fitAllView(std::int64_t totalFrames);
// The trimmed region with a 4 % margin on each side.
ViewRange fitSelectionView(const SampleEdit& edit);
// A wheel over the waveform: vertical without Shift zooms about the anchor
// frame, Shift or a mostly sideways wheel pans. Unclamped.
ViewRange waveWheelView(ViewRange view, float dx, float dy, bool shift, double anchorFrame);

// ---- The waveform -----------------------------------------------------------

enum class WaveZone : std::int32_t { None = 0, StartEdge = 1, EndEdge = 2, FadeInTab = 3, FadeOutTab = 4, Background = 5 };

inline constexpr int kRulerHeight = 18;  // the ruler band, y 0..17
inline constexpr double kGrabPx = 7.0;   // how near an edge or tab a press must be
inline constexpr double kTabInsetPx = 14.0;

// A fade's length in frames, rounded half away from zero.
std::int64_t fadeFrames(double ms, int rate);
double frameToX(double frame, ViewRange view, int w);
double xToFrame(double x, ViewRange view, int w);
// Where the two fade tabs stand, pulled 14 px in from the sides when in view.
struct TabPositions {
    double fadeIn = 0.0;
    double fadeOut = 0.0;
};
TabPositions fadeTabPositions(const SampleEdit& edit, int rate, ViewRange view, int w);
// The zone under a point of a waveform of width w.
WaveZone waveZoneAt(double x, double y, int w, const SampleEdit& edit, int rate, ViewRange view);
// The frame an edge lands on from frame s: the nearest zero crossing of the
// channels' sum within 2 ms and two pixels when snapping, else s.
std::int64_t snapTarget(std::int64_t s, const tw6::lib::trim::SampleSource& source, bool snapping, double viewLength,
                        int w);
// The live edit while an edge or a fade tab follows the pointer at x
// (normalised as clampEdit does). `snapping` is SNAP differing from Shift.
SampleEdit draggedEdit(const SampleEdit& live, WaveZone zone, double x, int w, ViewRange view,
                       const tw6::lib::trim::SampleSource& source, bool snapping);
// The fade curves: 0 smooth (raised cosine) and any unknown shape, 1 linear, 2 t².
double fadeCurve(std::uint32_t shape, double t);
// The gain the waveform draws the kept region with at frame f: 1 outside it.
double displayEnvelope(std::int64_t f, const SampleEdit& edit, double gain, int rate);
// The value the waveform draws for frame f in lane k (reverse inside the
// region, channel mode, DC offsets of channels 0..7 subtracted).
float displaySample(std::int64_t f, int lane, const SampleEdit& edit, const tw6::lib::trim::SampleSource& source,
                    const double* dcOffset);
// The per-channel means over the kept region while DC removal is on; zeros otherwise.
void regionDcOffsets(const SampleEdit& edit, const tw6::lib::trim::SampleSource& source, double* dcOffset);
// The ruler's major step in ms for a view of msPerPixel, and a tick's label.
double rulerMajorStep(double msPerPixel);
std::string rulerLabel(double ms, double majorStep);

// ---- The overview strip -----------------------------------------------------

// The view window's span [x0, x1] on a strip of width W.
std::pair<double, double> overviewWindow(ViewRange view, std::int64_t totalFrames, int W);
// A press at x: inside the window it grabs (nothing moves); outside it
// centres the view on x. Unclamped.
ViewRange overviewPressView(double x, ViewRange view, std::int64_t totalFrames, int W);
ViewRange overviewDragView(double pressViewStart, double dx, ViewRange view, std::int64_t totalFrames, int W);
ViewRange overviewWheelView(double x, float dy, ViewRange view, std::int64_t totalFrames, int W);
// The level bar of pixel column px: the largest displayed magnitude.
float overviewColumnLevel(int px, int W, const SampleEdit& edit, const tw6::lib::trim::SampleSource& source,
                          const double* dcOffset);

// ---- Keys and playback ------------------------------------------------------

enum class ClipKey {
    None, Undo, Redo, Close, Space, ToggleAll, ToggleLoop, NudgeLeft, NudgeRight,
    ZoomIn, ZoomOut, FitAll, FitSelection, TrimStartAtPlayhead, TrimEndAtPlayhead, Home, End,
    NextField, PreviousField,
};
ClipKey clipKeyFor(const juce::KeyPress& key);

// The typed value fields in the order Tab walks them, the order they read
// in: THR on the tool row, then FADE IN, FADE OUT and GAIN on the fade row.
enum class ValueField { Threshold, FadeIn, FadeOut, Gain };
inline constexpr int kValueFieldCount = 4;
// Where Tab (or Shift+Tab, `backwards`) goes from field `from`, or from the
// panel itself when `from` is empty: the next field, or empty for the panel.
// Walking past either end lands on the panel, so its own keys work again;
// from the panel Tab enters the first field and Shift+Tab the last.
std::optional<ValueField> fieldAfterTab(std::optional<ValueField> from, bool backwards);
// Whether a Space press at nowMs toggles playback after the press at lastMs.
bool spaceToggles(double nowMs, double lastMs);
// An arrow nudge of the start (edge 0) or end (edge 1) by `step` frames.
SampleEdit nudged(const SampleEdit& edit, std::uint32_t edge, std::int64_t step, std::int64_t totalFrames);
// A nudge step: one frame, with Shift 10 ms of frames.
std::int64_t nudgeStep(bool shift, int rate);
// [ and ]: the edge set at the playhead.
SampleEdit trimmedAtPlayhead(const SampleEdit& edit, bool startEdge, std::int64_t playhead, std::int64_t totalFrames);

// The player's report of where audition is, as the shell gives it.
struct ReportedPlayhead {
    bool playing = false;
    std::int32_t position = 0;
    std::int32_t length = 0;
};
struct PlayTick {
    bool ended = false;
    std::int64_t playhead = -1;
};
// One 33 ms tick of a running audition: where the playhead is and whether
// the span has been played. `reported` is empty without a playhead hook.
PlayTick playTick(const SampleEdit& edit, bool playAll, std::int64_t totalFrames, int rate, double playheadRate,
                  const std::optional<ReportedPlayhead>& reported, double elapsedMs);

}  // namespace tw6::ui::zovedit::logic
