// AUTO-TRIM: the bounds of a clip edit around the loudest drum hit of a
// recording, with a click-free fade-in and a short fade-out; a recording in
// which no hit is found is trimmed 60 dB below its own peak instead. The
// clip editor and the recipe tool's edit step share it, so both trim alike.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/HitExtractor.h"
#include "analysis/SilenceTrim.h"
#include "editing/SampleEdit.h"

namespace tw6::ui::zovedit::logic {

// The hit extractor looks for hits only in recordings at least this long.
inline constexpr std::int64_t kMinAutoTrimFrames = 4096;
// Fades around the loudest hit: a click-free start, a short tail.
inline constexpr double kAutoTrimFadeInMs = 0.5;
inline constexpr double kAutoTrimFadeOutMs = 8.0;
// Without a hit, the silence trim sits this many dB below the peak...
inline constexpr double kAutoTrimFallbackDb = 60.0;
// ...and a silent recording's peak counts as this (-120 dBFS), so the floor
// stays finite.
inline constexpr double kAutoTrimPeakFloor = 1e-6;

// Finds the hits of a mono signal at a rate, in the extractor's order.
using HitFinder = std::function<std::vector<tw6::detect::ExtractedHit>(std::span<const float>, double)>;

// A default-constructed HitExtractor.
HitFinder defaultHitFinder();

// Whether AUTO-TRIM runs on the source at all: a channel and kMinAutoTrimFrames.
bool autoTrimApplies(const tw6::lib::trim::SampleSource& source);

// `edit` with AUTO-TRIM applied: the loudest hit's bounds (the first of equal
// peaks) and the 0.5 / 8 ms fades; without a hit, the silence trim at the
// source's peak - 60 dB with the fades kept. Shape, gain and the process
// flags always stay. Unchanged when AUTO-TRIM does not apply.
SampleEdit autoTrimmed(const SampleEdit& edit, const tw6::lib::trim::SampleSource& source, const HitFinder& find);

}  // namespace tw6::ui::zovedit::logic
