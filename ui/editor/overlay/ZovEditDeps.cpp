#include "ui/editor/overlay/ZovEditDeps.h"

#include <cmath>

namespace tw6::ui::zovedit {

OpenKind openKindFor(const std::string& sourcePath, bool hasModel) {
    if (sourcePath.empty()) return OpenKind::Placeholder;
    return hasModel ? OpenKind::LegacyModel : OpenKind::File;
}

namespace {

// Truncated toward zero; a sound longer than the counter holds reads as its
// largest value, and a value that is not a number as 0.
std::int32_t framesAt44k(double v) {
    if (!(v == v)) return 0;
    v = std::trunc(v);
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

}  // namespace

ZovEditDeps::PreviewPlayhead playheadAt44k(bool playing, std::int64_t nextReadPosition, std::int64_t totalLength,
                                          double sampleRate) {
    ZovEditDeps::PreviewPlayhead p;
    p.playing = playing;
    if (!(sampleRate > 0.0)) return p;
    p.position = framesAt44k(static_cast<double>(nextReadPosition) / sampleRate * 44100.0);
    p.length = framesAt44k(static_cast<double>(totalLength) / sampleRate * 44100.0);
    return p;
}

ZovEditDeps::PreviewPlayhead playheadFromSeconds(bool playing, double positionSeconds, double lengthSeconds) {
    return ZovEditDeps::PreviewPlayhead{playing, framesAt44k(positionSeconds * 44100.0), framesAt44k(lengthSeconds * 44100.0)};
}

SessionHistogram sessionHistogram(const std::vector<float>& velocities) {
    SessionHistogram h;
    for (float v : velocities) {
        const float scaled = v * 127.0f + 0.5f;
        // NaN and huge values land on the nearest end instead of an
        // undefined conversion.
        int b = 0;
        if (scaled >= 127.0f) b = 127;
        else if (scaled > 0.0f) b = static_cast<int>(scaled);
        if (b >= 127) b = 127;
        if (b <= 0) b = 0;
        if (++h.counts[b] > h.largest) h.largest = h.counts[b];
    }
    return h;
}

}  // namespace tw6::ui::zovedit
