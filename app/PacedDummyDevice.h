// A stand-in audio output for testing the running program on a machine
// without a sound card: a device type with one stereo output whose thread
// calls the audio callback in real time, block by block, and throws the
// audio away. The program registers it only when the environment variable
// ZOV_RUDOD_TEST_AUDIO is "paced"; it is never offered to users otherwise.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace tw6::maker {

inline constexpr const char* kPacedDeviceTypeName = "Paced Dummy";
inline constexpr const char* kPacedDeviceName = "Paced Output";
inline constexpr const char* kTestAudioVariable = "ZOV_RUDOD_TEST_AUDIO";

// The paced device type.
std::unique_ptr<juce::AudioIODeviceType> makePacedDummyDeviceType();

// Whether the environment asks for the paced device type.
bool pacedDeviceRequested();

}  // namespace tw6::maker
