#include "app/Audition.h"

#include <algorithm>
#include <limits>
#include <new>

#include "analysis/HitDecode.h"

namespace tw6::maker {

namespace {

// A sound held in memory whose read position runs on past its end, in
// silence. The toolkit's own memory source stops its position exactly at the
// end, so a transport playing it never sees the stream finish and would
// report playing forever; this one lets the transport stop by itself.
class EndingMemorySource final : public juce::PositionableAudioSource {
public:
    explicit EndingMemorySource(juce::AudioBuffer<float>&& audio) : buffer(std::move(audio)) {}

    void prepareToPlay(int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
        auto& dst = *info.buffer;
        const juce::int64 total = buffer.getNumSamples();
        const int available = static_cast<int>(juce::jlimit<juce::int64>(0, info.numSamples, total - position));
        const int channels = juce::jmin(dst.getNumChannels(), buffer.getNumChannels());
        for (int ch = 0; ch < dst.getNumChannels(); ++ch) {
            if (ch < channels && available > 0)
                dst.copyFrom(ch, info.startSample, buffer, ch, static_cast<int>(position), available);
            else if (available > 0)
                dst.clear(ch, info.startSample, available);
        }
        if (available < info.numSamples) dst.clear(info.startSample + available, info.numSamples - available);
        position += info.numSamples;
    }
    void setNextReadPosition(juce::int64 p) override { position = juce::jmax<juce::int64>(0, p); }
    juce::int64 getNextReadPosition() const override { return position; }
    juce::int64 getTotalLength() const override { return buffer.getNumSamples(); }
    bool isLooping() const override { return false; }
    void setLooping(bool) override {}

private:
    juce::AudioBuffer<float> buffer;
    juce::int64 position = 0;
};

}  // namespace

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
    // The sound is copied before anything changes: where memory is short
    // the copy fails, and what plays goes on as it was.
    std::unique_ptr<EndingMemorySource> next;
    try {
        juce::AudioBuffer<float> buffer(channels, frames);
        for (int c = 0; c < channels; ++c) {
            float* out = buffer.getWritePointer(c);
            for (int f = 0; f < frames; ++f) out[f] = samples[static_cast<std::size_t>(f) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
        }
        next = std::make_unique<EndingMemorySource>(std::move(buffer));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Detach before deleting: the device thread may be reading the old sound.
    stop();
    transport.setSource(nullptr);
    source = std::move(next);
    transport.setSource(source.get(), 0, nullptr, static_cast<double>(rate));
    transport.start();
    return true;
}

void Audition::setLevel(float level) { transport.setGain(level); }

float Audition::level() const { return transport.getGain(); }

}  // namespace tw6::maker
