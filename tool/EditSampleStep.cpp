// The edit-sample step, the recipe's clip editor. Every named sample is
// edited the same way, one after another, starting from its current audio
// and playback bounds: a trim first (around the loudest hit, or at a silence
// threshold), then explicit bounds, fades, gain, normalisation, reversal, DC
// removal and a channel mode. Bounds alone change only the playback range;
// anything else renders the whole recording anew with only the frames inside
// the bounds processed, so the rest is kept and the bounds can widen later.
#include "tool/Session.h"

#include "analysis/SilenceTrim.h"
#include "editing/AudioValues.h"
#include "editing/AutoTrim.h"
#include "editing/FailureTexts.h"
#include "editing/RetainedEdit.h"
#include "editing/SampleEdit.h"
#include "editing/ZovEditViewModel.h"
#include "format/AddressSpace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace tw6::maker::cli {

namespace {

using tw6::lib::trim::SampleSource;
using ui::zovedit::logic::SampleEdit;
using ui::zovedit::logic::ZChip;

// The clip editor's limits.
constexpr std::int64_t kMaxFrameParam = 1099511627776;  // 2^40 frames
// Also limits gainDb on both sides. For the times it keeps the conversion to frames well within 64
// bits: 1e9 ms at 192000 Hz is 1.92e11 frames.
constexpr double kMaxMsParam = 1e9;
// A longer fade is shortened to this, not refused: 5000 ms becomes 2000.
constexpr double kMaxFadeMs = 2000.0;
constexpr double kMaxGainDb = 24.0;
constexpr double kGainStepsPerDb = 10.0;  // 0.1 dB steps
// The parameters as the step gives them; absent ones stay unset.
struct Params {
    // Unset differs from 0 or false: an unset field leaves what the edit already holds, such as
    // bounds found by a trim, while a given 0 replaces it.
    std::optional<std::int64_t> start, end;
    std::optional<double> startMs, endMs, fadeInMs, fadeOutMs, gainDb, trimSilenceDb;
    std::optional<bool> autoTrim, normalize, reverse, removeDc;
    std::optional<std::uint32_t> fadeShape;
    std::optional<std::uint8_t> channelMode;
};

// An absent key is a success that leaves out unset; false means that a given value was refused.
// The other read functions work the same way.
bool readInt(const json::Value& step, const char* key, std::int64_t lowest, std::int64_t highest,
             std::optional<std::int64_t>& out, Failure& failure) {
    if (step.find(key) == nullptr) return true;
    std::int64_t v = 0;
    if (!getInt(step, key, v, lowest, highest, false, failure)) return false;
    out = v;
    return true;
}

bool readNumber(const json::Value& step, const char* key, double lowest, double highest, std::optional<double>& out,
                Failure& failure) {
    if (step.find(key) == nullptr) return true;
    double v = 0.0;
    if (!getNumber(step, key, v, lowest, highest, false, failure)) return false;
    out = v;
    return true;
}

bool readBool(const json::Value& step, const char* key, std::optional<bool>& out, Failure& failure) {
    if (step.find(key) == nullptr) return true;
    bool v = false;
    if (!getBool(step, key, v, false, failure)) return false;
    out = v;
    return true;
}

// Lowercasing here lets readParams compare with lowercase words only, so "Mono" is accepted.
bool readWord(const json::Value& step, const char* key, std::optional<std::string>& out, Failure& failure) {
    if (step.find(key) == nullptr) return true;
    std::string v;
    if (!getString(step, key, v, false, failure)) return false;
    out = lower(v);
    return true;
}

// The chain stops at the first parameter that is refused, so failure describes that one and later
// ones are not looked at. The ranges for gain and fades are wide because stepEditSample clamps
// those values; trimSilenceDb isn't clamped later and has to pass its range here.
std::optional<Params> readParams(const json::Value& step, Failure& failure) {
    Params p;
    std::optional<std::string> shape, mode;
    if (!readInt(step, "start", 0, kMaxFrameParam, p.start, failure) ||
        !readInt(step, "end", 1, kMaxFrameParam, p.end, failure) ||
        !readNumber(step, "startMs", 0.0, kMaxMsParam, p.startMs, failure) ||
        !readNumber(step, "endMs", 0.0, kMaxMsParam, p.endMs, failure) ||
        !readNumber(step, "fadeInMs", 0.0, kMaxMsParam, p.fadeInMs, failure) ||
        !readNumber(step, "fadeOutMs", 0.0, kMaxMsParam, p.fadeOutMs, failure) ||
        !readNumber(step, "gainDb", -kMaxMsParam, kMaxMsParam, p.gainDb, failure) ||
        !readNumber(step, "trimSilenceDb", -120.0, 0.0, p.trimSilenceDb, failure) ||
        !readBool(step, "autoTrim", p.autoTrim, failure) || !readBool(step, "normalize", p.normalize, failure) ||
        !readBool(step, "reverse", p.reverse, failure) || !readBool(step, "removeDc", p.removeDc, failure) ||
        !readWord(step, "fadeShape", shape, failure) || !readWord(step, "channelMode", mode, failure))
        return std::nullopt;
    if (shape) {
        if (*shape == "smooth") p.fadeShape = ui::zovedit::logic::kFadeSmooth;
        else if (*shape == "linear" || *shape == "lin") p.fadeShape = ui::zovedit::logic::kFadeLinear;
        else if (*shape == "exponential" || *shape == "exp") p.fadeShape = ui::zovedit::logic::kFadeExponential;
        else {
            fail(failure, "invalid", "\"fadeShape\" must be smooth, linear or exponential.");
            return std::nullopt;
        }
    }
    if (mode) {
        if (*mode == "as-is" || *mode == "asis") p.channelMode = ui::zovedit::logic::kChannelsAsIs;
        else if (*mode == "swap") p.channelMode = ui::zovedit::logic::kChannelsSwap;
        else if (*mode == "mono") p.channelMode = ui::zovedit::logic::kChannelsMono;
        else {
            fail(failure, "invalid", "\"channelMode\" must be as-is, swap or mono.");
            return std::nullopt;
        }
    }
    return p;
}

}  // namespace

// Validates the whole step before touching a sample, then takes the samples in turn through
// reading, trim, explicit values, clamping and at most one change to the model. A failure returns
// at once, and this function doesn't take back what it did to samples earlier in the list.
std::optional<json::Value> Session::stepEditSample(const json::Value& step, Failure& failure) {
    static const json::Value kAbsent;
    const json::Value* ref = step.find("samples");
    const auto uids = samplesRef(ref ? *ref : kAbsent, failure);
    if (!uids) return std::nullopt;
    const auto has = [&step](const char* key) { return step.find(key) != nullptr; };
    if (has("start") && has("startMs")) return none(failure, "invalid", "Give \"start\" or \"startMs\", not both.");
    if (has("end") && has("endMs")) return none(failure, "invalid", "Give \"end\" or \"endMs\", not both.");
    // has looks at the key and not its value, so autoTrim set to false still clashes with
    // trimSilenceDb.
    if (has("autoTrim") && has("trimSilenceDb"))
        return none(failure, "invalid", "Give \"autoTrim\" or \"trimSilenceDb\", not both.");
    // Counts every member of the step, samples among them, so fewer than three is taken to mean
    // that no change was named.
    if (step.members.size() < 3)
        return none(failure, "invalid",
                    "Say what to change (bounds, a trim, fades, gain, normalize, reverse, removeDc or channelMode).");
    const auto params = readParams(step, failure);
    if (!params) return std::nullopt;
    const Params& p = *params;

    json::Value edited = json::array();
    for (std::uint64_t uid : *uids) {
        const std::string id = std::to_string(uid);
        const auto unreadable = [&] {
            return none(failure, "unreadable", "The audio of sample " + id + " could not be read.");
        };
        // chip is read only up to the change of the model further down. Keep it that way, as a
        // change could move the chips and leave the pointer dangling.
        const ZChip* chip = editModel().chipByUid(uid);
        if (chip == nullptr) return unreadable();
        auto pcm = viewModel->samplePcm(uid);
        if (!pcm.ok()) {
            // The run stops with the memory reply: the audio may be fine.
            fmt::throwIfOutOfMemory(pcm.error());
            // A disk that failed the working copy is no fault of the sample.
            if (failWorkingCopyRead(core::usertext::WorkingCopyUse::Edit, failure)) return std::nullopt;
            return unreadable();
        }
        std::vector<float> audio = std::move(pcm.value().samples);
        const int channels = static_cast<int>(pcm.value().channels);
        const int rate = static_cast<int>(pcm.value().rate);
        // audio holds one value per channel for each frame, so 2000 stereo values are 1000 frames.
        // The divisor is at least 1 so that a channel count of 0 can't divide by zero.
        const std::int64_t frames = static_cast<std::int64_t>(audio.size() / static_cast<std::size_t>(std::max(channels, 1)));
        // source only points into audio, so audio must keep its buffer until the edit has been
        // rendered.
        const SampleSource source{audio.data(), frames, channels, rate};

        // The bounds start from the stored playback range, made to fit.
        SampleEdit edit;
        // The cap at INT64_MAX comes before the cast, because a larger unsigned value would turn
        // negative.
        const std::int64_t storedEnd = static_cast<std::int64_t>(std::min<std::uint64_t>(chip->playbackEnd, INT64_MAX));
        edit.end = chip->playbackEnd == 0 ? frames : std::min(storedEnd, frames);
        // The start is pulled to at least one frame before the end: in 1000 frames, a stored range
        // of 1200 to 1500 becomes 999 to 1000.
        edit.start = std::clamp(static_cast<std::int64_t>(std::min<std::uint64_t>(chip->playbackStart, INT64_MAX)),
                                std::int64_t{0}, std::max<std::int64_t>(edit.end - 1, 0));

        if (p.autoTrim.value_or(false)) {
            if (!ui::zovedit::logic::autoTrimApplies(source))
                return none(failure, "too_short",
                            "AUTO-TRIM needs at least 4096 frames; sample " + id + " has " + std::to_string(frames) + ".");
            // The trim hands back a whole edit, so it runs before the explicit values are laid
            // over it.
            edit = ui::zovedit::logic::autoTrimmed(edit, source, ui::zovedit::logic::defaultHitFinder());
        }
        if (p.trimSilenceDb) {
            // trimSilence gets the whole recording and not the stored range, so the result can
            // reach beyond the current bounds.
            const auto range = tw6::lib::trim::trimSilence(source, *p.trimSilenceDb);
            edit.start = range.start;
            edit.end = range.end;
        }
        if (p.start) edit.start = *p.start;
        // An explicit value overrides just its own edge, so a trim can set the end while the step
        // fixes the start. 250 ms at 44100 Hz becomes frame 11025.
        if (p.startMs) edit.start = std::llround(*p.startMs * rate / 1000.0);
        if (p.end) edit.end = *p.end;
        if (p.endMs) edit.end = std::llround(rate * *p.endMs / 1000.0);
        if (p.fadeInMs) edit.fadeInMs = *p.fadeInMs;
        if (p.fadeOutMs) edit.fadeOutMs = *p.fadeOutMs;
        if (p.fadeShape) edit.fadeShape = *p.fadeShape;

        // Becomes true only for values that alter the audio; together with the fades it decides
        // between rendering and a plain bounds change. A false normalize or an as-is channel mode
        // leaves it as it was.
        bool change = false;
        if (p.gainDb) {
            // Clamped first, then rounded to a tenth: 30 dB becomes 24, 3.14 becomes 3.1, and 0.04
            // becomes 0, which counts as no change.
            edit.gainDb = std::round(std::clamp(*p.gainDb, -kMaxGainDb, kMaxGainDb) * kGainStepsPerDb) / kGainStepsPerDb;
            change = change || edit.gainDb != 0.0;
        }
        if (p.normalize) edit.normalize = *p.normalize;
        if (p.reverse) edit.reverse = *p.reverse;
        if (p.removeDc) edit.removeDc = *p.removeDc;
        change = change || edit.normalize || edit.reverse || edit.removeDc;
        if (p.channelMode) {
            if (*p.channelMode != ui::zovedit::logic::kChannelsAsIs && channels < 2)
                return none(failure, "needs_stereo",
                            "Swap L / R and Sum to mono need a stereo sample; sample " + id + " is mono.");
            edit.channelMode = *p.channelMode;
            change = change || edit.channelMode != ui::zovedit::logic::kChannelsAsIs;
        }

        // In a recording that has frames, this line and the next leave at least one selected. With
        // 1000 frames, a start of 2000 becomes 999 and the end 1000; a start of 900 with an end of
        // 500 gives 900 to 901.
        edit.start = std::clamp(edit.start, std::int64_t{0}, std::max<std::int64_t>(frames - 1, 0));
        edit.end = edit.end <= edit.start ? edit.start + 1 : std::min(edit.end, frames);
        edit.fadeInMs = std::clamp(edit.fadeInMs, 0.0, kMaxFadeMs);
        edit.fadeOutMs = std::clamp(edit.fadeOutMs, 0.0, kMaxFadeMs);

        const std::uint64_t start = static_cast<std::uint64_t>(edit.start);
        const std::uint64_t end = static_cast<std::uint64_t>(edit.end);
        bool processed = false;
        bool changed = false;
        // Only one of the two paths runs for a sample, so it is changed by a single call: new
        // audio together with its bounds, or the bounds alone.
        if (edit.fadeInMs != 0.0 || edit.fadeOutMs != 0.0 || change) {
            std::vector<float> rendered = ui::zovedit::logic::renderRetainedEdit(edit, source);
            // Said here, with its cause: the view model refuses such audio
            // as well, but could only say that it did.
            if (const AudioValueFault fault = audioValueFault(rendered); fault != AudioValueFault::None)
                return none(failure, "refused",
                            core::usertext::editTooLoudText("sample " + id, fault == AudioValueFault::NotFinite));
            // The emptiness test must stay first, as the second operand moves rendered away.
            if (rendered.empty() || !viewModel->replaceSampleAudio(uid, std::move(rendered), channels, rate, start, end)) {
                // The audio in force is read again to be kept for undo: a
                // disk that fails the working copy then is named.
                if (failWorkingCopyRead(core::usertext::WorkingCopyUse::Edit, failure)) return std::nullopt;
                return none(failure, "refused", "The edit of sample " + id + " could not be applied.");
            }
            processed = true;
            changed = true;
        } else {
            // A stored end of 0 stands for the whole recording.
            const std::uint64_t effectiveEnd = chip->playbackEnd == 0 ? chip->frames : chip->playbackEnd;
            // Compares with what is stored, not with what was asked. Stored bounds that had to be
            // fitted are therefore written even if the step leaves them alone, while a stored end
            // of 0 in 1000 frames and a requested end of 1000 count as equal.
            if (start != chip->playbackStart || end != effectiveEnd) {
                if (!editModel().setSamplePlaybackRange(uid, start, end))
                    return none(failure, "refused", "The bounds of sample " + id + " could not be set.");
                changed = true;
            }
        }
        // Reports the bounds after clamping, which may differ from the request. processed implies
        // changed; changed alone means that just the bounds moved.
        json::Value entry = json::object();
        entry.set("uid", json::number(static_cast<double>(uid)));
        entry.set("playbackStart", json::number(static_cast<double>(start)));
        entry.set("playbackEnd", json::number(static_cast<double>(end)));
        entry.set("processed", json::boolean(processed));
        entry.set("changed", json::boolean(changed));
        edited.push(std::move(entry));
    }
    json::Value result = json::object();
    result.set("samples", std::move(edited));
    return result;
}

}  // namespace tw6::maker::cli
