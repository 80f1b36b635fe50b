/*
 * Turns a clip edit (a frame range, fades, gain and channel switches) and the user's input into
 * new edits, display texts, view windows, drawn samples and playback ticks. Nothing is kept
 * between calls: functions take values and return new ones, except regionDcOffsets, which fills
 * the caller's array. A pointer position goes through waveZoneAt to draggedEdit, which snaps and
 * clamps it. The zoom, scroll and overview functions return raw view requests that may reach
 * outside the source, and clampView brings them into range. For drawing, regionDcOffsets must run
 * before displaySample can subtract its result, and displayEnvelope supplies the gain and fades
 * separately.
 */
#include "ui/editor/clip/ClipEditLogic.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editing/AudioValues.h"
#include "editing/FailureTexts.h"
#include "editing/RetainedEdit.h"

namespace tw6::ui::zovedit::logic {

namespace {

using tw6::lib::trim::SampleSource;

// Three bytes in UTF-8; readNumber compares and skips exactly that many, so another sign here
// needs the same change there.
constexpr const char* kMinus = "\xe2\x88\x92";   // U+2212, the minus sign the fields display
constexpr const char* kDot = "\xc2\xb7";         // U+00B7
constexpr const char* kSeparator = "  \xc2\xb7  ";
constexpr double kPi = 3.14159265358979323846;
// The trim silence tail and the Shift nudge, in seconds.
constexpr double kTenMs = 0.01;
// Snapping looks at most 2 ms and two pixels away from the pointer.
constexpr double kSnapSeconds = 0.002;
constexpr double kSnapPixels = 2.0;
// The ruler wants major ticks at least this far apart.
constexpr double kMajorTickPx = 72.0;
// In milliseconds and ascending, because rulerMajorStep takes the first step that is wide enough.
constexpr double kMajorSteps[] = {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
constexpr double kLargestMajorStep = 10000.0;

std::string printf1(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The shortest general form, six significant digits at most.
std::string general(double v) {
    // From a million up this form switches to an exponent, so 1500000 gives "1.5e+06", while 0.05
    // stays "0.05".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// The text's digits and points (and minus signs when `minus`), read as a decimal number; 0 when
// nothing at its start reads as one.
double readNumber(const std::string& text, bool minus) {
    // Other characters are dropped, not treated as an end: "1,200 ms" reads as 1200. Without
    // `minus` the sign is dropped too, so "-5" reads as 5.
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (minus && text.compare(i, 3, kMinus) == 0) {
            kept += '-';
            // Two bytes here and one from the loop step past the whole sign.
            i += 2;
        } else if ((c >= '0' && c <= '9') || c == '.' || (minus && c == '-')) {
            kept += c;
        }
    }
    if (kept.empty()) return 0.0;
    char* endp = nullptr;
    const double v = std::strtod(kept.c_str(), &endp);
    // strtod stops at the first character that no longer fits, so "1.2.3" gives 1.2; a lone minus
    // sign or point converts nothing and gives 0.
    return endp == kept.c_str() ? 0.0 : v;
}

double clampFade(double ms) {
    // NaN needs its own test: it is not below zero, and std::min would hand it back unchanged.
    if (std::isnan(ms) || ms < 0.0) return 0.0;
    return std::min(ms, kMaxClipFadeMs);
}

// The sum is not divided by the channel count because snapTarget only looks at its sign. The
// caller must keep `f` within the source.
float frameSum(const SampleSource& s, std::int64_t f) {
    const float* x = s.data + static_cast<std::size_t>(f) * static_cast<std::size_t>(s.channels);
    float sum = 0.0f;
    for (int c = 0; c < s.channels; ++c) sum += x[c];
    return sum;
}

}  // namespace

// ---- Opening ---------------------------------------------------------------

std::int64_t framesOf(std::size_t samples, int channels) {
    // Integer division drops an incomplete last frame: 7 samples in 2 channels are 3 frames.
    return channels <= 0 ? 0 : static_cast<std::int64_t>(samples / static_cast<std::size_t>(channels));
}

float peakOf(std::span<const float> samples) {
    // Starting from zero makes an empty span peak at 0. A NaN sample is passed over, since
    // std::max keeps its first argument when the comparison fails.
    float peak = 0.0f;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    return peak;
}

// An end of 0 or less stands for the whole source. The end is settled first because the start is
// held one frame before it: 1000 frames with start 900 and end 400 open as 399 to 400.
SampleEdit initialClipEdit(std::int64_t totalFrames, std::int64_t playbackStart, std::int64_t playbackEnd) {
    SampleEdit e;
    e.end = totalFrames;
    if (playbackEnd > 0) e.end = std::min(totalFrames, playbackEnd);
    e.start = playbackStart < 0 ? 0 : std::min(playbackStart, std::max<std::int64_t>(e.end - 1, 0));
    return e;
}

std::string formatLine(int rate, int bits, int channels, std::int64_t totalFrames, const std::string& detail) {
    // Whole kilohertz are written without a decimal, so 48000 gives "48" and 44100 gives "44.1".
    std::string s = rate % 1000 == 0 ? std::to_string(rate / 1000) : printf1(rate / 1000.0);
    s += " kHz";
    s += kSeparator;
    s += std::to_string(bits) + "-bit";
    s += kSeparator;
    s += channels == 1 ? std::string("mono") : channels == 2 ? std::string("stereo") : std::to_string(channels) + " ch";
    s += kSeparator;
    s += printf1(rate > 0 ? static_cast<double>(totalFrames) / rate * 1000.0 : 0.0) + " ms";
    if (!detail.empty()) s += kSeparator + detail;
    return s;
}

// ---- Recording an edit ----------------------------------------------------

SampleEdit clampEdit(const SampleEdit& next, std::int64_t totalFrames) {
    // The start is clamped first, since the end is then measured against the clamped start. With
    // 100 frames, a request of 150 to 120 becomes 99 to 100. Gain, shape and the switches pass
    // through unchanged.
    SampleEdit e = next;
    e.start = next.start < 0 ? 0 : std::min(next.start, std::max<std::int64_t>(totalFrames, 1) - 1);
    e.end = next.end <= e.start ? e.start + 1 : std::min(next.end, totalFrames);
    e.fadeInMs = clampFade(next.fadeInMs);
    e.fadeOutMs = clampFade(next.fadeOutMs);
    return e;
}

// The range and the fade shape are left out on purpose of the test: a trim alone needs no new
// audio, and a shape has no effect while both fades are 0.
bool changesAudio(const SampleEdit& e) {
    return e.fadeInMs != 0.0 || e.fadeOutMs != 0.0 || e.gainDb != 0.0 || e.normalize || e.reverse || e.removeDc ||
           e.channelMode != kChannelsAsIs;
}

std::vector<float> appliedAudio(const SampleEdit& edit, const SampleSource& source) {
    if (!changesAudio(edit)) return {};
    // renderRetainedEdit is reached only with a non-empty range inside the source. A range that
    // fails here gives the same empty vector as an edit that changes no audio.
    const bool usable = source.data != nullptr && source.channels > 0 && edit.start >= 0 && edit.start < edit.end &&
                        edit.end <= source.frames;
    if (!usable) return {};
    return renderRetainedEdit(edit, source);
}

std::string closeQuestionText(const std::string& displayName) {
    return "Apply the changes to \"" + displayName + "\"? (Undo in the zov editor can still take them back.)";
}

std::string outOfMemoryApplyText(const std::string& displayName) {
    return "The edited audio of \"" + displayName +
           "\" could not be made because the memory ran out, so the sample is unchanged. The edit stays open: close "
           "other programs and apply again, or close and discard it.";
}

std::string refusedApplyText(const std::string& displayName) {
    return "The zov did not take the edited audio of \"" + displayName +
           "\": it could not be stored as the sample's new audio, so the sample is unchanged. The edit stays open: "
           "change it and apply again, or close and discard it.";
}

// An empty optional means that the audio values can be stored; otherwise the text distinguishes
// values that are not finite from the other fault.
std::optional<std::string> unstorableAudioText(std::span<const float> applied, const std::string& displayName) {
    const maker::AudioValueFault fault = maker::audioValueFault(applied);
    if (fault == maker::AudioValueFault::None) return std::nullopt;
    return core::usertext::editTooLoudText("\"" + displayName + "\"", fault == maker::AudioValueFault::NotFinite) +
           " The edit stays open: change it and apply again, or close and discard it.";
}

// ---- Actions ----------------------------------------------------------------

SampleEdit trimSilenced(const SampleEdit& edit, const SampleSource& source, double thresholdDb) {
    // Only the source and the threshold go in, so the current range does not limit the search and
    // an earlier trim can widen again. Fades, gain and switches are kept.
    const auto range = tw6::lib::trim::trimSilence(source, thresholdDb);
    SampleEdit next = edit;
    next.start = range.start;
    next.end = range.end;
    return next;
}

// The leading number of each entry is what processChoice switches on, so the two must change
// together.
std::vector<MenuItem> processMenuItems(const SampleEdit& edit, int sourceChannels) {
    const bool stereo = sourceChannels >= 2;
    return {
        {1, "Reverse", true, edit.reverse},
        {2, "Remove DC offset", true, edit.removeDc},
        {0, "", true, false},
        {3, "Swap L / R", stereo, edit.channelMode == kChannelsSwap},
        {4, "Sum to mono", stereo, edit.channelMode == kChannelsMono},
    };
}

// Each choice toggles its setting and carries the name for the undo step. A number without a case
// gives no edit, so there is nothing to record.
std::optional<NamedEdit> processChoice(const SampleEdit& edit, int result) {
    NamedEdit n{edit, ""};
    switch (result) {
        case 1:
            n.edit.reverse = !edit.reverse;
            n.undoName = "Reverse";
            return n;
        case 2:
            n.edit.removeDc = !edit.removeDc;
            n.undoName = "Remove DC offset";
            return n;
        case 3:
            // Swap and mono share one field and therefore exclude each other: choosing swap while
            // mono is on replaces mono, and choosing swap again returns to the channels as they
            // are.
            n.edit.channelMode = edit.channelMode == kChannelsSwap ? kChannelsAsIs : kChannelsSwap;
            n.undoName = "Swap L/R";
            return n;
        case 4:
            n.edit.channelMode = edit.channelMode == kChannelsMono ? kChannelsAsIs : kChannelsMono;
            n.undoName = "Sum to mono";
            return n;
        default:
            return std::nullopt;
    }
}

// A shape that is neither exponential nor linear lands on segment 0, matching the smooth fallback
// in shapeForSegment and fadeCurve.
int shapeSegment(std::uint32_t fadeShape) {
    return fadeShape == kFadeExponential ? 2 : fadeShape == kFadeLinear ? 1 : 0;
}

std::uint32_t shapeForSegment(int segment) {
    return segment == 1 ? kFadeLinear : segment == 2 ? kFadeExponential : kFadeSmooth;
}

// Rounds to tenths of a decibel, so a slider resting at 0.04 gives 0, which changesAudio counts as
// no gain.
double gainStep(double sliderValue) { return std::round(sliderValue * 10.0) / 10.0; }

// ---- Typed fields -----------------------------------------------------------

double parseFadeField(const std::string& text) { return readNumber(text, false); }
double parseSignedField(const std::string& text) { return readNumber(text, true); }

// Text without a number reads as 0 and is then clamped like a typed 0.
double thresholdFromField(const std::string& text) {
    return std::clamp(parseSignedField(text), kMinThresholdDb, kMaxThresholdDb);
}

double gainFromField(const std::string& text) {
    return std::clamp(parseSignedField(text), -kMaxClipGainDb, kMaxClipGainDb);
}

// ---- Texts ------------------------------------------------------------------

std::string fadeText(double ms) { return printf1(ms) + " ms"; }

std::string gainText(double gainDb) {
    // The sign is chosen separately and the magnitude printed, so that the typographic minus
    // replaces the ASCII one. Zero shows as "+0.0 dB".
    return std::string(gainDb < 0.0 ? kMinus : "+") + printf1(std::fabs(gainDb)) + " dB";
}

std::string thresholdText(double thresholdDb) {
    return std::string(thresholdDb < 0.0 ? kMinus : "") + general(std::fabs(thresholdDb)) + " dB";
}

std::string dbText(double v) {
    // Written as a negated comparison so that NaN also ends up here, and the logarithm below never
    // sees zero or a negative level.
    if (!(v > kNormalizePeakFloor)) return std::string(kMinus) + "\xe2\x88\x9e dB";
    // The level is a linear amplitude: 0.5 shows as 6.0 dB below zero.
    const double d = 20.0 * std::log10(v);
    return std::string(d < 0.0 ? kMinus : "+") + printf1(std::fabs(d)) + " dB";
}

double effectiveGain(const SampleEdit& edit, double regionPeak) {
    // Normalizing replaces the typed gain instead of adding to it. A region at or below the floor
    // falls back to the typed gain, which avoids dividing by a peak near zero.
    if (edit.normalize && regionPeak > kNormalizePeakFloor) return kNormalizeTargetPeak / regionPeak;
    return std::pow(10.0, edit.gainDb / 20.0);
}

// `peak` and `rms` are linear levels before gain; one factor from effectiveGain scales both, so
// the line follows the gain without measuring the audio again.
Readout readoutLine(const SampleEdit& edit, int rate, double peak, double rms) {
    const auto ms = [rate](double frames) { return printf1(frames * 1000.0 / std::max(rate, 1)); };
    const double g = effectiveGain(edit, peak);
    Readout r;
    r.text = "START " + ms(static_cast<double>(edit.start)) + " ms";
    r.text += "   END " + ms(static_cast<double>(edit.end)) + " ms";
    const std::int64_t length = edit.end - edit.start;
    r.text += "   LENGTH " + ms(static_cast<double>(length)) + " ms (" + std::to_string(length) + " smp)";
    r.text += "   PEAK " + dbText(peak * g);
    r.text += "   RMS " + dbText(rms * g);
    // A peak of exactly 1.0 does not count as clipping.
    r.clips = peak * g > 1.0;
    if (r.clips) r.text += "   CLIPS";
    std::vector<std::string> flags;
    if (edit.reverse) flags.emplace_back("REVERSED");
    if (edit.removeDc) flags.emplace_back("DC REMOVED");
    if (edit.channelMode == kChannelsSwap) flags.emplace_back("L/R SWAPPED");
    if (edit.channelMode == kChannelsMono) flags.emplace_back("MONO");
    // The first flag is set off by spaces and later ones by a dot, as in "REVERSED · MONO".
    for (std::size_t i = 0; i < flags.size(); ++i) r.text += (i == 0 ? "   " : std::string(" ") + kDot + " ") + flags[i];
    return r;
}

// ---- The view window --------------------------------------------------------

double minViewLength(int waveWidth) { return std::max(0.125 * waveWidth, 16.0); }

ViewRange clampView(ViewRange req, std::int64_t totalFrames, int waveWidth) {
    // The floor is an eighth of a frame per pixel: a wave 800 pixels wide shows at least 100
    // frames.
    const double minimum = minViewLength(waveWidth);
    const double maximum = static_cast<double>(std::max<std::int64_t>(totalFrames, 1));
    ViewRange v;
    v.length = req.length < minimum ? minimum : std::min(req.length, maximum);
    // Uses the length already clamped above, so the view's end stays within the source: 1000
    // frames with a request at 950 for 200 gives a start of 800.
    v.start = req.start < 0.0 ? 0.0 : std::min(req.start, std::max(static_cast<double>(totalFrames) - v.length, 0.0));
    return v;
}

ViewRange zoomedView(ViewRange view, double factor, double anchor) {
    ViewRange v;
    v.length = view.length / factor;
    // Keeps the anchor at the same fraction of the view. Zooming 0 to 1000 by 2 around 250 gives
    // 125 to 625, with 250 a quarter of the way in both times. A view without length is centred on
    // the anchor instead.
    v.start = view.length > 0.0 ? anchor - (anchor - view.start) / view.length * v.length : anchor - 0.5 * v.length;
    return v;
}

ViewRange fitAllView(std::int64_t totalFrames) { return {0.0, static_cast<double>(totalFrames)}; }

// Leaves 4 percent of the selection free on each side: 1000 to 2000 gives a start of 960 and a
// length of 1080. The start can be negative until clampView has run.
ViewRange fitSelectionView(const SampleEdit& edit) {
    const double length = static_cast<double>(edit.end - edit.start);
    return {static_cast<double>(edit.start) - 0.04 * length, 1.08 * length};
}

ViewRange waveWheelView(ViewRange view, float dx, float dy, bool shift, double anchorFrame) {
    // A mainly vertical movement zooms, and a third of a wheel unit doubles the zoom. Shift, or a
    // larger horizontal movement, pans.
    if (!shift && std::fabs(dx) <= std::fabs(dy)) return zoomedView(view, std::pow(2.0, 3.0 * dy), anchorFrame);
    const double d = std::fabs(dx) > std::fabs(dy) ? dx : dy;
    // Panning scales with the view: a movement of 0.1 shifts it by 5 percent of its length, and
    // positive values move towards the start.
    return {view.start - 0.5 * d * view.length, view.length};
}

// ---- The waveform -----------------------------------------------------------

std::int64_t fadeFrames(double ms, int rate) { return std::llround(ms * 0.001 * rate); }

// The view length must not be zero. With a view from 1000 of length 400 on 200 pixels, frame 1100
// sits at 50, and xToFrame turns 50 back into 1100.
double frameToX(double frame, ViewRange view, int w) { return (frame - view.start) / view.length * w; }

double xToFrame(double x, ViewRange view, int w) { return x / std::max(w, 1) * view.length + view.start; }

TabPositions fadeTabPositions(const SampleEdit& edit, int rate, ViewRange view, int w) {
    // A tab close to the border is moved inwards so that it can still be grabbed. One outside the
    // view keeps its real position, so it does not appear at an edge where it does not belong.
    const auto pull = [w](double x) {
        if (x < 0.0 || x > w) return x;
        if (x < kTabInsetPx) return kTabInsetPx;
        if (x > w - kTabInsetPx) return w - kTabInsetPx;
        return x;
    };
    // Neither tab may leave the region, even when its fade is longer: the fade-in tab stops at the
    // end and the fade-out tab at the start.
    const std::int64_t in = std::min(edit.start + fadeFrames(edit.fadeInMs, rate), edit.end);
    const std::int64_t out = std::max(edit.end - fadeFrames(edit.fadeOutMs, rate), edit.start);
    return {pull(frameToX(static_cast<double>(in), view, w)), pull(frameToX(static_cast<double>(out), view, w))};
}

WaveZone waveZoneAt(double x, double y, int w, const SampleEdit& edit, int rate, ViewRange view) {
    if (y < kRulerHeight) {
        const TabPositions tabs = fadeTabPositions(edit, rate, view, w);
        // When both tabs are within reach, the fade-in tab wins.
        if (std::fabs(x - tabs.fadeIn) <= kGrabPx) return WaveZone::FadeInTab;
        if (std::fabs(x - tabs.fadeOut) <= kGrabPx) return WaveZone::FadeOutTab;
        return WaveZone::Background;
    }
    const double dS = std::fabs(x - frameToX(static_cast<double>(edit.start), view, w));
    const double dE = std::fabs(x - frameToX(static_cast<double>(edit.end), view, w));
    // The nearer edge wins when both are in reach, and a tie goes to the start.
    if (dS <= kGrabPx && dS <= dE) return WaveZone::StartEdge;
    if (dE <= kGrabPx) return WaveZone::EndEdge;
    return WaveZone::Background;
}

// Finds the nearest frame where the sum of the channels changes sign from the frame before it.
// Without one in reach, the position comes back unchanged.
std::int64_t snapTarget(std::int64_t s, const SampleSource& source, bool snapping, double viewLength, int w) {
    if (!snapping || source.data == nullptr || source.channels < 1 || source.frames < 2) return s;
    // The smaller limit applies, but at least one frame. At 48000 Hz, 2 ms are 96 frames; with
    // 4800 frames on 800 pixels, two pixels are 12 frames, so 12 is the reach.
    const double reach = std::max(std::min(source.rate * kSnapSeconds, kSnapPixels * viewLength / std::max(w, 1)), 1.0);
    const std::int64_t r = static_cast<std::int64_t>(reach);
    for (std::int64_t i = 0; i <= r; ++i) {
        // Searching outwards makes the first hit the nearest; at equal distance the earlier frame
        // wins.
        for (const std::int64_t c : {s - i, s + i}) {
            // The test below reads c - 1 and c, so both must be frames of the source.
            if (c <= 0 || c >= source.frames) continue;
            const float a = frameSum(source, c - 1);
            const float b = frameSum(source, c);
            // Zero counts with the negative side, so pure silence has no crossing but the step
            // from silence to a positive value is one.
            if ((a <= 0.0f && b > 0.0f) || (a > 0.0f && b <= 0.0f)) return c;
        }
    }
    return s;
}

SampleEdit draggedEdit(const SampleEdit& live, WaveZone zone, double x, int w, ViewRange view,
                       const SampleSource& source, bool snapping) {
    const std::int64_t total = source.frames;
    // A pointer dragged past either side of the wave stands for the first frame or the end of the
    // source.
    const std::int64_t s = std::clamp<std::int64_t>(std::llround(xToFrame(x, view, w)), 0, total);
    SampleEdit next = live;
    switch (zone) {
        case WaveZone::StartEdge:
            // Limited by the opposite edge, which stays put, so a drag cannot turn the range
            // around or empty it.
            next.start = std::min(snapTarget(s, source, snapping, view.length, w), live.end - 1);
            break;
        case WaveZone::EndEdge:
            next.end = std::max(snapTarget(s, source, snapping, view.length, w), live.start + 1);
            break;
        case WaveZone::FadeInTab:
            // The fade is the distance from the region's edge: 480 frames at 48000 Hz are 10 ms.
            // Dragging beyond the edge gives 0, and clampEdit applies the upper limit.
            next.fadeInMs = std::max(static_cast<double>(s - live.start) * 1000.0 / source.rate, 0.0);
            break;
        case WaveZone::FadeOutTab:
            next.fadeOutMs = std::max(static_cast<double>(live.end - s) * 1000.0 / source.rate, 0.0);
            break;
        default:
            return live;
    }
    return clampEdit(next, total);
}

// Expects `t` from 0 to 1. At 0.25 the linear shape gives 0.25, the exponential 0.0625 and the
// smooth one about 0.146.
double fadeCurve(std::uint32_t shape, double t) {
    if (shape == kFadeLinear) return t;
    if (shape == kFadeExponential) return t * t;
    return 0.5 - 0.5 * std::cos(kPi * t);
}

double displayEnvelope(std::int64_t f, const SampleEdit& edit, double gain, int rate) {
    // Outside the region the wave is drawn at its own level, without gain or fades.
    if (f < edit.start || f >= edit.end) return 1.0;
    const std::int64_t len = edit.end - edit.start;
    const std::int64_t rel = f - edit.start;
    // Half the region is the most each fade may take, so the two never overlap: two fades of 80
    // frames in a region of 100 are drawn as 50 each.
    const std::int64_t fi = std::min(fadeFrames(edit.fadeInMs, rate), len / 2);
    const std::int64_t fo = std::min(fadeFrames(edit.fadeOutMs, rate), len / 2);
    double e = gain;
    // Adding one to both parts keeps the first frame above silence: a fade of 3 frames has
    // positions 1/4, 2/4 and 3/4 before full level. The fade-out below mirrors this.
    if (rel < fi) e *= fadeCurve(edit.fadeShape, std::min(static_cast<double>(rel + 1) / static_cast<double>(fi + 1), 1.0));
    if (len - 1 - rel < fo)
        e *= fadeCurve(edit.fadeShape,
                       std::clamp(static_cast<double>(len - rel) / static_cast<double>(fo + 1), 0.0, 1.0));
    return e;
}

float displaySample(std::int64_t f, int lane, const SampleEdit& edit, const SampleSource& source,
                    const double* dcOffset) {
    if (source.data == nullptr || source.channels < 1 || f < 0 || f >= source.frames) return 0.0f;
    std::int64_t read = f;
    // Mirrors within the region only: from 100 to 200, frame 100 reads 199 and frame 199 reads
    // 100.
    if (edit.reverse && f >= edit.start && f < edit.end) read = edit.start + edit.end - 1 - f;
    // Checked again because mirroring a region that reaches outside the source can produce a frame
    // that does not exist.
    if (read < 0 || read >= source.frames) return 0.0f;
    const int channels = source.channels;
    const float* x = source.data + static_cast<std::size_t>(read) * static_cast<std::size_t>(channels);
    // Channels beyond the offset array, or a null array, are drawn without correction.
    const auto dc = [dcOffset](int c) { return c < kDcChannels && dcOffset != nullptr ? dcOffset[c] : 0.0; };
    // The mean of the corrected channels is the same for any lane, so `lane` is not used.
    if (edit.channelMode == kChannelsMono) {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c) sum += x[c] - dc(c);
        return static_cast<float>(sum / channels);
    }
    // A lane without a channel of its own shows the last channel, so a mono source fills every
    // lane.
    int c = std::min(std::max(lane, 0), channels - 1);
    if (edit.channelMode == kChannelsSwap && channels >= 2 && lane < 2) c = lane == 0 ? 1 : 0;
    return static_cast<float>(x[c] - dc(c));
}

void regionDcOffsets(const SampleEdit& edit, const SampleSource& source, double* dcOffset) {
    // Zeros come first so that each early return leaves a usable array; displaySample subtracts
    // whatever it finds without asking whether removal is on. The array must hold kDcChannels
    // values.
    std::fill(dcOffset, dcOffset + kDcChannels, 0.0);
    if (source.data == nullptr || source.channels < 1 || !edit.removeDc || edit.end <= edit.start) return;
    // The mean covers only the part of the region that lies in the source, so moving an edge
    // changes the offsets and they must be computed again.
    const std::int64_t a = std::max<std::int64_t>(edit.start, 0);
    const std::int64_t b = std::min(edit.end, source.frames);
    if (b <= a) return;
    const int n = std::min(source.channels, kDcChannels);
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        for (std::int64_t f = a; f < b; ++f)
            sum += source.data[static_cast<std::size_t>(f) * static_cast<std::size_t>(source.channels) +
                               static_cast<std::size_t>(k)];
        dcOffset[k] = sum / static_cast<double>(b - a);
    }
}

// `msPerPixel` must be positive. At 1.5 ms per pixel, 100 ms span only about 67 pixels, so the
// step becomes 200 ms.
double rulerMajorStep(double msPerPixel) {
    for (double step : kMajorSteps)
        if (step / msPerPixel >= kMajorTickPx) return step;
    return kLargestMajorStep;
}

std::string rulerLabel(double ms, double majorStep) {
    if (ms < 1000.0) {
        char buf[64];
        if (majorStep < 1.0) std::snprintf(buf, sizeof buf, "%.2f", ms);
        return (majorStep < 1.0 ? std::string(buf) : general(ms)) + " ms";
    }
    const double s = ms / 1000.0;
    char buf[64];
    if (majorStep < 1000.0) std::snprintf(buf, sizeof buf, "%.2f", s);
    return (majorStep < 1000.0 ? std::string(buf) : general(s)) + " s";
}

// ---- The overview strip -----------------------------------------------------

std::pair<double, double> overviewWindow(ViewRange view, std::int64_t totalFrames, int W) {
    const double t = static_cast<double>(std::max<std::int64_t>(totalFrames, 1));
    // With 10000 frames on 400 pixels, a view from 2500 of length 5000 covers 100 to 300.
    const double x0 = view.start / t * W;
    return {x0, x0 + view.length / t * W};
}

ViewRange overviewPressView(double x, ViewRange view, std::int64_t totalFrames, int W) {
    const auto [x0, x1] = overviewWindow(view, totalFrames, W);
    // A press inside the window leaves the view alone, so a drag can start there without a jump; a
    // press elsewhere centres the view on it.
    if (x >= x0 && x <= x1) return view;
    const double t = static_cast<double>(std::max<std::int64_t>(totalFrames, 1));
    return {x / std::max(W, 1) * t - 0.5 * view.length, view.length};
}

ViewRange overviewDragView(double pressViewStart, double dx, ViewRange view, std::int64_t totalFrames, int W) {
    const double t = static_cast<double>(std::max<std::int64_t>(totalFrames, 1));
    // Measured from the view start at the press, so `dx` must be the whole distance since then;
    // adding it to the current start would count earlier movement twice.
    return {pressViewStart + std::round(dx) / std::max(W, 1) * t, view.length};
}

ViewRange overviewWheelView(double x, float dy, ViewRange view, std::int64_t totalFrames, int W) {
    const double t = static_cast<double>(std::max<std::int64_t>(totalFrames, 1));
    return zoomedView(view, std::pow(2.0, 3.0 * dy), x / std::max(W, 1) * t);
}

float overviewColumnLevel(int px, int W, const SampleEdit& edit, const SampleSource& source, const double* dcOffset) {
    if (source.data == nullptr || source.channels < 1 || W < 1) return 0.0f;
    const double t = static_cast<double>(std::max<std::int64_t>(source.frames, 1));
    // A column covers its share of frames but at least one, so a short source leaves no gaps: 100
    // frames on 400 pixels give column 1 frame 0.
    const std::int64_t a = static_cast<std::int64_t>(std::floor(static_cast<double>(px) / W * t));
    const std::int64_t b = std::min(
        std::max(a + 1, static_cast<std::int64_t>(std::floor(static_cast<double>(px + 1) / W * t))), source.frames);
    float m = 0.0f;
    // Reading through displaySample makes reversal, channel mode and DC removal show here; gain
    // and fades are not included.
    for (std::int64_t f = a; f < b; ++f)
        for (int c = 0; c < std::max(source.channels, 1); ++c)
            m = std::max(m, std::fabs(displaySample(f, c, edit, source, dcOffset)));
    return m;
}

// ---- Keys and playback ------------------------------------------------------

ClipKey clipKeyFor(const juce::KeyPress& key) {
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    // Folds lower-case key codes to upper case, so each letter needs one case below.
    const int upper = code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
    // Z acts only with the command modifier. The other letters further down are matched without
    // looking at modifiers.
    if (upper == 'Z') {
        if (!mods.isCommandDown()) return ClipKey::None;
        return mods.isShiftDown() ? ClipKey::Redo : ClipKey::Undo;
    }
    if (code == juce::KeyPress::escapeKey) return ClipKey::Close;
    if (code == juce::KeyPress::tabKey) {
        // Control and Alt with Tab belong to the window system.
        if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown()) return ClipKey::None;
        return mods.isShiftDown() ? ClipKey::PreviousField : ClipKey::NextField;
    }
    if (code == juce::KeyPress::spaceKey) return ClipKey::Space;
    if (code == juce::KeyPress::leftKey) return ClipKey::NudgeLeft;
    if (code == juce::KeyPress::rightKey) return ClipKey::NudgeRight;
    if (code == juce::KeyPress::homeKey) return ClipKey::Home;
    if (code == juce::KeyPress::endKey) return ClipKey::End;
    switch (upper) {
        case 'A': return ClipKey::ToggleAll;
        case 'L': return ClipKey::ToggleLoop;
        case 'F': return ClipKey::FitAll;
        case 'S': return ClipKey::FitSelection;
        case '+':
        case '=': return ClipKey::ZoomIn;
        case '-': return ClipKey::ZoomOut;
        case '[': return ClipKey::TrimStartAtPlayhead;
        case ']': return ClipKey::TrimEndAtPlayhead;
        default: return ClipKey::None;
    }
}

std::optional<ValueField> fieldAfterTab(std::optional<ValueField> from, bool backwards) {
    // Positions 0..count-1 are the fields; -1 and count both stand for the panel.
    const int at = from ? static_cast<int>(*from) : (backwards ? kValueFieldCount : -1);
    // Without a field, Tab enters at the first one and Shift-Tab at the last. Stepping past either
    // end returns no field, which hands the focus to the panel.
    const int to = at + (backwards ? -1 : 1);
    if (to < 0 || to >= kValueFieldCount) return std::nullopt;
    return static_cast<ValueField>(to);
}

// A held key repeats quickly, so a press within kSpaceRepeatMs of `lastMs` does not toggle.
bool spaceToggles(double nowMs, double lastMs) { return nowMs - lastMs > kSpaceRepeatMs; }

SampleEdit nudged(const SampleEdit& edit, std::uint32_t edge, std::int64_t step, std::int64_t totalFrames) {
    SampleEdit next = edit;
    // Edge 1 is the end and any other value the start. The opposite edge stays fixed and at least
    // one frame remains: moving the end of 10 to 20 by -15 gives 11.
    if (edge == 1) {
        const std::int64_t end = edit.end + step;
        next.end = end <= edit.start ? edit.start + 1 : std::min(end, totalFrames);
    } else {
        const std::int64_t start = edit.start + step;
        next.start = start < 0 ? 0 : std::min(start, edit.end - 1);
    }
    return next;
}

// With Shift the step follows the rate, 480 frames at 48000 Hz; otherwise it is a single frame.
std::int64_t nudgeStep(bool shift, int rate) { return shift ? std::llround(rate * kTenMs) : 1; }

// A playhead on the wrong side of the other edge leaves a region of one frame instead of crossing
// it.
SampleEdit trimmedAtPlayhead(const SampleEdit& edit, bool startEdge, std::int64_t playhead, std::int64_t totalFrames) {
    SampleEdit next = edit;
    if (startEdge)
        next.start = std::min(playhead, edit.end - 1);
    else
        next.end = playhead <= edit.start ? edit.start + 1 : std::min(totalFrames, playhead);
    return next;
}

PlayTick playTick(const SampleEdit& edit, bool playAll, std::int64_t totalFrames, int rate, double playheadRate,
                  const std::optional<ReportedPlayhead>& reported, double elapsedMs) {
    const std::int64_t base = playAll ? 0 : edit.start;
    const std::int64_t length = playAll ? totalFrames : edit.end - edit.start;
    const double durationMs = static_cast<double>(length) * 1000.0 / std::max(rate, 1);
    PlayTick tick;
    if (reported) {
        if (reported->playing && reported->length != 0) {
            // The reported position counts at `playheadRate`, not at the clip's rate: 24000 at
            // 48000 Hz is frame 22050 of a 44100 Hz clip, counted from `base`.
            tick.playhead =
                std::llround(rate * static_cast<double>(reported->position) / std::max(playheadRate, 1.0)) + base;
            // The report counts forward while a reversed region runs backwards through the source,
            // so the playhead is mirrored: in 100 to 200, 110 becomes 189. Playing everything is
            // not mirrored.
            if (!playAll && edit.reverse && tick.playhead >= edit.start && tick.playhead < edit.end)
                tick.playhead = edit.start + edit.end - 1 - tick.playhead;
            tick.ended = static_cast<std::uint32_t>(reported->length) <= static_cast<std::uint32_t>(reported->position);
            return tick;
        }
        // A report that is not playing hides the playhead but does not end the playback by itself;
        // the clock below decides.
        tick.playhead = -1;
    }
    // Without a running report the end comes from elapsed time, with kClockSlackMs added: 48000
    // frames at 48000 Hz end 1000 ms plus the slack after the start.
    tick.ended = elapsedMs >= durationMs + kClockSlackMs;
    return tick;
}

}  // namespace tw6::ui::zovedit::logic
