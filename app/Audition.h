// Audition is the desktop program's audio output: one sound at a time,
// either a sample of a library file or float audio handed to it, played
// through the audio device at the device's rate. It is the PreviewService
// that the library editor plays through.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <span>
#include <string>

#include "analysis/PreviewService.h"

namespace tw6::maker {

class Audition : public lib::PreviewService {
public:
    Audition() = default;
    // Takes the player off the device before the sound it may still be
    // pulling is deleted.
    ~Audition() override;

    Audition(const Audition&) = delete;
    Audition& operator=(const Audition&) = delete;

    // Connects device -> player -> transport. The device manager must have
    // been initialised first (the main component does it from the settings).
    void connect();

    bool play(const std::string& path, int articulation) override;
    void stop() override;
    bool playPcm(std::span<const float> samples, int channels, int rate) override;
    void setLevel(float level) override;
    float level() const override;

    // What play and playPcm do, with their answer: false when nothing new
    // started (the sound that plays, if any, goes on).
    bool startFile(const std::string& path, int articulation);
    bool startPcm(std::span<const float> samples, int channels, int rate);

    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer player;
    juce::AudioTransportSource transport;

private:
    std::unique_ptr<juce::PositionableAudioSource> source;
    bool connected = false;
};

}  // namespace tw6::maker
