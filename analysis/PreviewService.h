// PreviewService is the audio output that auditions samples: the desktop
// shell implements it over its audio device, and the library editor plays
// library samples and edited audio through it.
#pragma once

#include <span>
#include <string>

namespace tw6::lib {

class PreviewService {
public:
    virtual ~PreviewService() = default;

    // Plays the sample of the library at `path` that a playback decode picks
    // for this articulation id (HitPick {articulation, 0}); nothing plays
    // when it cannot be decoded. True when a new sound started.
    virtual bool play(const std::string& path, int articulation) = 0;
    // Stops whatever plays.
    virtual void stop() = 0;
    // Copies interleaved float audio and plays it from its first frame. False,
    // with the current sound left playing, for audio it cannot play.
    virtual bool playPcm(std::span<const float> samples, int channels, int rate) = 0;
    virtual void setLevel(float level) = 0;
    virtual float level() const = 0;
};

}  // namespace tw6::lib
