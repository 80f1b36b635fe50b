// The audio reader over arbitrary bytes: named with an extension no format
// claims (so the bytes alone pick the decoder), read once fresh and once
// through a workspace kept from every earlier input, as an import's worker
// reads file after file; then named with one of the claimed extensions (which
// the bytes still overrule wherever they name a container). A decoded file is
// mono or stereo, at most as long as the reader allows and no longer than its
// bytes can hold, and the same bytes decode the same way every time, whatever
// the kept planes hold from before; a refusal names one of the reader's
// failure kinds, and a success leaves the kind alone.
#include "FuzzTarget.h"

#include "editing/AudioReader.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

using tw6::core::usertext::MakerFileFailure;

// Small enough that a file declaring the largest length still decodes fast.
constexpr std::int64_t kMostValues = 1 << 18;

tw6::maker::AudioFormats& formats() {
    static tw6::maker::AudioFormats instance;
    return instance;
}

// The format that decoded the last file read.
std::string& decodedBy() {
    static std::string name;
    return name;
}

// The planes kept from one input to the next, as an import's worker keeps
// them from one file to the next.
tw6::maker::DecodeWorkspace& keptWorkspace() {
    static tw6::maker::DecodeWorkspace workspace;
    return workspace;
}

const tw6::maker::AudioReader& reader() {
    static const tw6::maker::AudioReader instance =
        formats().reader(kMostValues, [](const std::string& name) { decodedBy() = name; });
    return instance;
}

// The most values the bytes of a file can decode to, by the format that
// decoded it (not by the first bytes: a file that begins like one container
// may be declined by its reader and decoded by another): uncompressed PCM
// spends at least one byte per value; a FLAC frame of up to 65,536 frames
// needs at least 8 bytes; a Vorbis packet gives at most 4,096 frames and
// takes at least one byte; an MPEG audio frame gives at most 1,152 frames and
// needs at least its 4-byte header.
std::uint64_t mostValuesFor(const std::string& format, std::uint64_t size) {
    if (format == "WAV file" || format == "AIFF file") return size;
    if (format == "FLAC file") return 2 * 65536 * (size / 8 + 1);
    if (format == "Ogg-Vorbis file") return 2 * 4096 * size;
    if (format == "MP3 file") return 2 * 1152 * (size / 4 + 1);
    return 0;  // a format this target does not know of: every decode fails the check
}

struct Outcome {
    bool ok = false;
    MakerFileFailure failure = MakerFileFailure::NotAudio;
    tw6::maker::Sample sample;
};

// Read fresh, or through `workspace` when one is given.
Outcome readChecked(const std::string& path, std::string_view bytes,
                    tw6::maker::DecodeWorkspace* workspace = nullptr) {
    Outcome out;
    decodedBy().clear();
    auto result = workspace != nullptr ? reader().readReusing(path, out.failure, *workspace)
                                       : reader().read(path, out.failure);
    out.ok = result.ok();
    if (!out.ok) {
        TW6_FUZZ_CHECK(out.failure == MakerFileFailure::Unreadable || out.failure == MakerFileFailure::WrongFormat ||
                       out.failure == MakerFileFailure::TooLong || out.failure == MakerFileFailure::NoAudio ||
                       out.failure == MakerFileFailure::CutShort);
        TW6_FUZZ_CHECK(!result.error().message.empty());
        return out;
    }
    TW6_FUZZ_CHECK(out.failure == MakerFileFailure::NotAudio);
    out.sample = std::move(*result);
    const tw6::maker::Sample& s = out.sample;
    TW6_FUZZ_CHECK(s.channels == 1 || s.channels == 2);
    TW6_FUZZ_CHECK(!s.pcm.empty() && s.pcm.size() % s.channels == 0);
    TW6_FUZZ_CHECK(s.pcm.size() <= static_cast<std::uint64_t>(kMostValues));
    TW6_FUZZ_CHECK(s.pcm.size() <= mostValuesFor(decodedBy(), bytes.size()));
    TW6_FUZZ_CHECK(s.name == "input" && s.path == path);
    return out;
}

bool sameAudio(const Outcome& a, const Outcome& b) {
    if (a.ok != b.ok) return false;
    if (!a.ok) return a.failure == b.failure;
    return a.sample.channels == b.sample.channels && a.sample.rate == b.sample.rate &&
           a.sample.pcm.size() == b.sample.pcm.size() &&
           std::memcmp(a.sample.pcm.data(), b.sample.pcm.data(), a.sample.pcm.size() * sizeof(float)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string unclaimed = tw6::fuzz::scratchFile("input.bin", {data, size});
    TW6_FUZZ_CHECK(!reader().isAudio(unclaimed));
    const Outcome first = readChecked(unclaimed, bytes);
    // Decoding keeps no state and reads nothing it did not set, the planes
    // left by earlier inputs included: the same bytes give the same bits.
    TW6_FUZZ_CHECK(sameAudio(first, readChecked(unclaimed, bytes, &keptWorkspace())));

    const auto& extensions = reader().extensions;
    const std::string& extension = extensions[size % extensions.size()];
    const std::string claimed = tw6::fuzz::scratchFile("input" + extension, {data, size});
    TW6_FUZZ_CHECK(reader().isAudio(claimed));
    readChecked(claimed, bytes);
    return 0;
}
