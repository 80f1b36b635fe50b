// The legacy reader and the conversion to zov 6 over arbitrary bytes. A file
// the reader accepts has every per-slot list at its sample count and, unless
// it says it is cut short, every payload inside the file; a converted model
// passes the same validation as a model read from a zov 6 file; and the
// samples of a converted library decode to whole frames of audio within full
// scale.
#include "FuzzTarget.h"

#include "analysis/HitDecode.h"
#include "format/ModelValidation.h"
#include "legacy/LegacyImport.h"
#include "legacy/LegacyReader.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Decoding is the slow part; a few samples reach every codec path.
constexpr std::int32_t kSamplesDecoded = 3;

// The largest magnitude a decoded value can have: 16-bit samples are divided
// by 32767, so -32768 decodes just below -1.0; the other widths stay within
// it.
constexpr float kMostMagnitude = 32768.0f / 32767.0f;

void checkParsed(const tw6::zov::LegacyZovFile& file, std::size_t size) {
    const tw6::zov::LegacyInstrument& in = file.instrument;
    TW6_FUZZ_CHECK(in.versionIndex <= 6);
    TW6_FUZZ_CHECK(in.sampleCount >= 0);
    TW6_FUZZ_CHECK(in.fileSize == size);
    const auto n = static_cast<std::size_t>(in.sampleCount);
    TW6_FUZZ_CHECK(in.slotNumber.size() == n && in.length.size() == n && in.sampleRate.size() == n);
    TW6_FUZZ_CHECK(in.bits.size() == n && in.stereo.size() == n && in.roomIndex.size() == n);
    TW6_FUZZ_CHECK(in.payloadOffset.size() == n && in.payloadBytes.size() == n && in.codec.size() == n);
    TW6_FUZZ_CHECK(in.impulse.size() == n && in.roomLookup.size() == n && in.sampleMeta.size() == n);
    TW6_FUZZ_CHECK(file.names.sampleNames.size() == n);
    if (in.truncated) return;
    for (std::size_t i = 0; i < n; ++i) {
        TW6_FUZZ_CHECK(in.payloadOffset[i] <= size && in.payloadBytes[i] <= size - in.payloadOffset[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tw6::fuzz::scratchFile("input.zov", {data, size});
    const tw6::zov::LegacyReadResult read = tw6::zov::readLegacyZov(path, {});
    TW6_FUZZ_CHECK(read.file.has_value() == read.refusal.empty());
    if (!read.file) return 0;
    checkParsed(*read.file, size);

    auto converted = tw6::fmt::importLegacyZovFromPath(path, {});
    if (!converted) {
        TW6_FUZZ_CHECK(!converted.error().message.empty());
        return 0;
    }
    TW6_FUZZ_CHECK(converted->payloads.empty());
    TW6_FUZZ_CHECK(converted->model.lgcy.has_value());
    TW6_FUZZ_CHECK(tw6::fmt::validateModel(converted->model).ok());
    TW6_FUZZ_CHECK(converted->model.samples.size() <= static_cast<std::size_t>(read.file->instrument.sampleCount));

    const std::int32_t samples = read.file->instrument.sampleCount;
    for (std::int32_t number = 1; number <= std::min(samples, kSamplesDecoded); ++number) {
        for (auto purpose : {tw6::lib::SampleDecodePurpose::Playback, tw6::lib::SampleDecodePurpose::Edit}) {
            auto hit = tw6::lib::decodeHit(path, {-1, number}, purpose);
            if (!hit) continue;
            TW6_FUZZ_CHECK(hit->channels == 1 || hit->channels == 2);
            TW6_FUZZ_CHECK(!hit->samples.empty() && hit->samples.size() % hit->channels == 0);
            for (float v : hit->samples) TW6_FUZZ_CHECK(std::fabs(v) <= kMostMagnitude);
        }
    }
    return 0;
}
