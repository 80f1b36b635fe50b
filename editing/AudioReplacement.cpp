// The view model's replacement of a sample's audio: the held version list
// and the one command that swaps the sample's audio facts.
#include "editing/ZovEditViewModel.h"

#include "editing/AudioValues.h"
#include "format/AddressSpace.h"

#include <cmath>
#include <new>
#include <utility>

namespace tw6::ui::zovedit::logic {

bool ZovEditViewModel::replaceSampleAudio(std::uint64_t uid, std::vector<float> samples, int channels, int rate,
                                          std::uint64_t start, std::uint64_t end) {
    if (!model.isLive(uid) || channels < 1 || rate < 1 || samples.empty()) return false;
    // Audio that no save could write never becomes a sample's audio; the
    // callers say why before they get here.
    if (maker::audioValueFault(samples) != maker::AudioValueFault::None) return false;

    std::vector<AudioVersion>& list = versions[uid];
    if (list.empty()) {
        // Version 0 is the audio in force now, so that undo finds it held
        // even when the library file goes away.
        AudioVersion first;
        const auto added = addedPcm.find(uid);
        if (added != addedPcm.end() && added->second) {
            for (auto blob = addedPayloads.rbegin(); blob != addedPayloads.rend(); ++blob) {
                if (blob->uid == uid) {
                    first.payload = blob->joined();
                    break;
                }
            }
            first.pcm = added->second;
        }
        if (first.payload.empty()) {
            auto current = samplePcm(uid);
            if (!current.ok()) {
                versions.erase(uid);
                // Memory that ran out while decoding is told as such, as
                // every allocation of this call tells it: the audio is fine.
                fmt::throwIfOutOfMemory(current.error());
                return false;
            }
            auto pcm = std::make_shared<AddedPcm>();
            pcm->samples = std::move(current.value().samples);
            pcm->channels = current.value().channels;
            pcm->rate = current.value().rate;
            first.payload = floatPayload(pcm->samples, static_cast<int>(pcm->channels), static_cast<int>(pcm->rate));
            if (first.payload.empty()) {
                versions.erase(uid);
                return false;
            }
            first.pcm = std::move(pcm);
        }
        list.push_back(std::move(first));
    }

    std::vector<std::uint8_t> payload = floatPayload(samples, channels, rate);
    if (payload.size() <= fmt::kAudiHeadBytes) return false;

    double sum = 0.0;
    for (float v : samples) sum += static_cast<double>(v) * static_cast<double>(v);
    const double level = std::sqrt(sum / static_cast<double>(samples.size()));
    const std::uint64_t frames = samples.size() / static_cast<std::uint64_t>(channels);
    const fmt::Hash128 hash = fmt::blake2b128(
        std::span<const std::uint8_t>(payload.data() + fmt::kAudiHeadBytes, payload.size() - fmt::kAudiHeadBytes));

    auto pcm = std::make_shared<AddedPcm>();
    pcm->samples = std::move(samples);
    pcm->channels = static_cast<std::uint32_t>(channels);
    pcm->rate = static_cast<std::uint32_t>(rate);
    list.push_back({std::move(payload), std::move(pcm)});
    const auto version = static_cast<std::uint32_t>(list.size() - 1);

    if (model.replaceSampleAudio(uid, static_cast<std::uint64_t>(rate), 32, static_cast<std::uint64_t>(channels),
                                 frames, level, version, start, end, hash, lib::hitsort::Measurement{}))
        return true;
    // The refused version never was in force; `list` may have moved, so look
    // the list up again.
    versions[uid].pop_back();
    return false;
}

}  // namespace tw6::ui::zovedit::logic
