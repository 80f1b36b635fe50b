#include "app/Audition.h"

#include <algorithm>
#include <limits>

#include "analysis/HitDecode.h"

namespace tw6::maker {

Audition::~Audition() {
    if (connected) deviceManager.removeAudioCallback(&player);
    player.setSource(nullptr);
    transport.setSource(nullptr);
    source.reset();
}

void Audition::connect() {
    if (connected) return;
    player.setSource(&transport);
    deviceManager.addAudioCallback(&player);
    connected = true;
}

bool Audition::play(const std::string& path, int articulation) { return startFile(path, articulation); }

bool Audition::startFile(const std::string& path, int articulation) {
    auto hit = lib::decodeHit(path, lib::HitPick{articulation, 0}, lib::SampleDecodePurpose::Playback);
    if (!hit.ok()) return false;
    const auto& h = hit.value();
    return startPcm(h.samples, static_cast<int>(h.channels), static_cast<int>(h.rate));
}

void Audition::stop() {
    if (transport.isPlaying()) transport.stop();
}

bool Audition::playPcm(std::span<const float> samples, int channels, int rate) { return startPcm(samples, channels, rate); }

bool Audition::startPcm(std::span<const float> samples, int channels, int rate) {
    if ((channels != 1 && channels != 2) || samples.empty() || rate <= 0) return false;
    const auto frames = static_cast<int>(std::min<std::size_t>(samples.size() / static_cast<std::size_t>(channels),
                                                               static_cast<std::size_t>(std::numeric_limits<int>::max())));
    if (frames == 0) return false;
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c) {
        float* out = buffer.getWritePointer(c);
        for (int f = 0; f < frames; ++f) out[f] = samples[static_cast<std::size_t>(f) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
    }
    // Detach before deleting: the device thread may be reading the old sound.
    stop();
    transport.setSource(nullptr);
    source = std::make_unique<juce::MemoryAudioSource>(buffer, true, false);
    transport.setSource(source.get(), 0, nullptr, static_cast<double>(rate));
    transport.start();
    return true;
}

void Audition::setLevel(float level) { transport.setGain(level); }

float Audition::level() const { return transport.getGain(); }

}  // namespace tw6::maker
