/*
 * Stands in for audio hardware: a device that calls its callback for stereo blocks at real-time
 * pace and discards the samples, and a device type that offers it or offers nothing. The type
 * creates the device; open() must come before start(), which launches a thread that runs the
 * callback until stop() joins it. The two threads share the callback pointer and the atomic
 * running flag. An environment variable tells the caller which kind of audio to use.
 */
#include "app/PacedDummyDevice.h"

#include "format/InterruptsHeld.h"

#include <atomic>
#include <thread>
#include <vector>

namespace tw6::maker {

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kOutputs = 2;

class PacedDevice : public juce::AudioIODevice {
public:
    PacedDevice() : juce::AudioIODevice(kPacedDeviceName, kPacedDeviceTypeName) {}
    // Joins the thread while the members it uses still exist; destroying a joinable std::thread
    // would end the program.
    ~PacedDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {"Left", "Right"}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return {kRate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {kBlock}; }
    int getDefaultBufferSize() override { return kBlock; }

    juce::String open(const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override {
        activeOutputs = outputs;
        // Drops every requested channel from the third on: a mask of channels 0 to 3 becomes 0 and
        // 1. The requested rate and block size are ignored, as only one of each is offered.
        activeOutputs.setRange(kOutputs, activeOutputs.getHighestBit() + 1, false);
        opened = true;
        return {};
    }
    void close() override {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }

    void start(juce::AudioIODeviceCallback* cb) override {
        if (!opened || cb == nullptr || running.load()) return;
        callback = cb;
        // Runs before the thread exists, so the callback is prepared before its first block
        // arrives.
        callback->audioDeviceAboutToStart(this);
        running.store(true);
        // As every thread of the program: the interrupt signals are the
        // main thread's to take.
        const fmt::InterruptsHeld held;
        thread = std::thread([this] { run(); });
    }
    void stop() override {
        // The exchange lets only one call do the teardown, so close() after stop(), or on a device
        // never started, does nothing here.
        if (!running.exchange(false)) return;
        // Waits out the current block, about 12 ms at most plus the callback's own time. Only then
        // is the callback told and cleared, as run() uses the pointer without a lock.
        if (thread.joinable()) thread.join();
        if (callback != nullptr) callback->audioDeviceStopped();
        callback = nullptr;
    }
    bool isPlaying() override { return running.load(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return kBlock; }
    double getCurrentSampleRate() override { return kRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // Calls back once per block at the block's real duration, against an
    // absolute schedule so that the clock does not drift.
    void run() {
        std::vector<float> left(kBlock), right(kBlock);
        float* outs[kOutputs] = {left.data(), right.data()};
        const auto period = std::chrono::duration<double>(kBlock / kRate);
        auto next = std::chrono::steady_clock::now();
        while (running.load()) {
            callback->audioDeviceIOCallbackWithContext(nullptr, 0, outs, kOutputs, kBlock, {});
            // 512 / 44100 is about 11.6 ms. After a late callback the deadline may already have
            // passed; the sleep then returns at once and blocks follow back to back until the
            // schedule is caught up.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    juce::BigInteger activeOutputs;
    bool opened = false;
    std::atomic<bool> running{false};
    juce::AudioIODeviceCallback* callback = nullptr;
    std::thread thread;
};

// Without a device the type still exists but lists no names, has default index -1 and creates
// null.
class PacedDeviceType : public juce::AudioIODeviceType {
public:
    explicit PacedDeviceType(bool withDevice) : juce::AudioIODeviceType(kPacedDeviceTypeName), hasDevice(withDevice) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override {
        return wantInputNames || !hasDevice ? juce::StringArray() : juce::StringArray(kPacedDeviceName);
    }
    int getDefaultDeviceIndex(bool forInput) const override { return forInput || !hasDevice ? -1 : 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override {
        return device != nullptr && !asInput && device->getName() == kPacedDeviceName ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String&) override {
        if (!hasDevice) return nullptr;
        // An empty name means the default device; the caller owns the result.
        return outputName.isEmpty() || outputName == kPacedDeviceName ? new PacedDevice() : nullptr;
    }

private:
    bool hasDevice;
};

}  // namespace

std::unique_ptr<juce::AudioIODeviceType> makePacedDummyDeviceType(bool withDevice) {
    return std::make_unique<PacedDeviceType>(withDevice);
}

TestAudio testAudioRequested() {
    const juce::String value = juce::SystemStats::getEnvironmentVariable(kTestAudioVariable, {});
    if (value == "paced") return TestAudio::Paced;
    if (value == "none") return TestAudio::None;
    // Unset, or any other spelling, including a different case.
    return TestAudio::System;
}

}  // namespace tw6::maker
