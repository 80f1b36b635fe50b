// A stand-in audio output for testing the running program on a machine
// without a sound card: a device type with one stereo output whose thread
// calls the audio callback in real time, block by block, and throws the
// audio away. The program registers it only when the environment variable
// ZOV_RUDOD_TEST_AUDIO is "paced". With "none" it registers the same type
// without any device, so that a test sees a machine without audio output
// whatever sound card the machine has. Neither is offered to users otherwise.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace tw6::maker {

inline constexpr const char* kPacedDeviceTypeName = "Paced Dummy";
inline constexpr const char* kPacedDeviceName = "Paced Output";
inline constexpr const char* kTestAudioVariable = "ZOV_RUDOD_TEST_AUDIO";

// Which audio output the program uses: the system's, or one of the test
// stand-ins.
enum class TestAudio { System, Paced, None };

// The paced device type; `withDevice` false gives the type without devices.
std::unique_ptr<juce::AudioIODeviceType> makePacedDummyDeviceType(bool withDevice = true);

// What the environment asks for: "paced", "none", else the system's output.
TestAudio testAudioRequested();

}  // namespace tw6::maker
