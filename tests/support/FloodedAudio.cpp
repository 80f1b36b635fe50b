/*
 * Builds WAV and AIFF files in memory that pair one short sound with a run of repeated metadata of
 * a chosen size. floodedAudioFiles has cuePoints, labels or emptyChunks make the run as finished
 * chunks, and wave or aiff places it before or after the sound. Both containers start with a size
 * of zero, which is filled in once everything has been appended. No pad bytes are written, so each
 * chunk body must have an even length, as those made here do.
 */
#include "support/FloodedAudio.h"

#include <cstdint>
#include <string>

namespace tw6::test {

namespace {

// The sound every file holds: 400 frames of mono 16-bit PCM.
constexpr std::size_t kFrames = 400;

// Appends the low `bytes` bytes of `v`, lowest first, and drops the rest: 44100 in 4 bytes is 44
// AC 00 00.
void little(Bytes& b, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void big(Bytes& b, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Copies exactly four characters, so a shorter id has to be padded with spaces, as "cue " is.
void id(Bytes& b, const char* text) { b.insert(b.end(), text, text + 4); }

Bytes sound() {
    Bytes pcm;
    // A sawtooth that stays below 20000 and so fits a signed sample: frame 206 is 19982 and frame
    // 207 wraps to 79.
    for (std::size_t i = 0; i < kFrames; ++i) little(pcm, static_cast<std::uint32_t>((i * 97) % 20000), 2);
    return pcm;
}

// A RIFF WAVE file: the format chunk, then `chunks` as they are and the
// sound, in that order or the other.
Bytes wave(const Bytes& chunks, bool afterAudio) {
    Bytes b;
    id(b, "RIFF");
    little(b, 0, 4);
    id(b, "WAVE");
    id(b, "fmt ");
    little(b, 16, 4);
    little(b, 1, 2);
    little(b, 1, 2);
    little(b, 44100, 4);
    little(b, 88200, 4);
    little(b, 2, 2);
    little(b, 16, 2);
    if (!afterAudio) b.insert(b.end(), chunks.begin(), chunks.end());
    const Bytes pcm = sound();
    id(b, "data");
    little(b, static_cast<std::uint32_t>(pcm.size()), 4);
    b.insert(b.end(), pcm.begin(), pcm.end());
    if (afterAudio) b.insert(b.end(), chunks.begin(), chunks.end());
    // The RIFF size leaves out its own 8-byte head. With no extra chunks the file is 844 bytes and
    // the field holds 836.
    const auto size = static_cast<std::uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    return b;
}

// An AIFF file: the common chunk, then `chunks` as they are and the sound,
// in that order or the other.
Bytes aiff(const Bytes& chunks, bool afterAudio) {
    Bytes b;
    id(b, "FORM");
    big(b, 0, 4);
    id(b, "AIFF");
    id(b, "COMM");
    // The body is 2 bytes of channels, 4 of frames, 2 of sample size and a 10-byte
    // extended-precision rate: 18 in all.
    big(b, 18, 4);
    big(b, 1, 2);
    big(b, static_cast<std::uint32_t>(kFrames), 4);
    big(b, 16, 2);
    const std::uint8_t rate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), rate44100, rate44100 + 10);
    if (!afterAudio) b.insert(b.end(), chunks.begin(), chunks.end());
    const Bytes le = sound();
    id(b, "SSND");
    // The 8 extra bytes are the offset and block size fields, both zero, that precede the samples.
    big(b, static_cast<std::uint32_t>(le.size() + 8), 4);
    big(b, 0, 8);
    // AIFF samples are big-endian, so each pair of bytes is swapped.
    for (std::size_t i = 0; i < le.size(); i += 2) {
        b.push_back(le[i + 1]);
        b.push_back(le[i]);
    }
    if (afterAudio) b.insert(b.end(), chunks.begin(), chunks.end());
    const auto size = static_cast<std::uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    return b;
}

Bytes cuePoints(std::size_t bytes) {
    // Rounds down to whole 24-byte points: 100 bytes give 4 points and a declared size of 4 + 96 =
    // 100.
    const std::size_t points = bytes / 24;
    Bytes b;
    id(b, "cue ");
    little(b, static_cast<std::uint32_t>(4 + 24 * points), 4);
    little(b, static_cast<std::uint32_t>(points), 4);
    for (std::size_t i = 0; i < points; ++i) {
        little(b, static_cast<std::uint32_t>(i + 1), 4);
        // Ids stay distinct, while positions start over after 400 points so that each lies inside
        // the sound.
        little(b, static_cast<std::uint32_t>(i % kFrames), 4);
        id(b, "data");
        little(b, 0, 4);
        little(b, 0, 4);
        little(b, static_cast<std::uint32_t>(i % kFrames), 4);
    }
    return b;
}

// A LIST/adtl chunk of `entryBytes`-long labels; a label of 8 bytes is a
// head that declares no length.
Bytes labels(std::size_t bytes, std::size_t entryBytes) {
    // `entryBytes` must be 14 or 8, the two sizes the loop writes; another value would make the
    // LIST size disagree with its contents.
    const std::size_t count = bytes / entryBytes;
    Bytes b;
    id(b, "LIST");
    little(b, static_cast<std::uint32_t>(4 + count * entryBytes), 4);
    id(b, "adtl");
    for (std::size_t i = 0; i < count; ++i) {
        id(b, "labl");
        if (entryBytes == 8) {
            little(b, 0, 4);
            continue;
        }
        // Counts the 4-byte cue id and the text "L" with its terminator; with the 8-byte head that
        // makes 14.
        little(b, 6, 4);
        little(b, static_cast<std::uint32_t>(i + 1), 4);
        b.push_back('L');
        b.push_back(0);
    }
    return b;
}

// Empty chunks of one id, each a bare 8-byte head.
Bytes emptyChunks(std::size_t bytes, const char* chunkId) {
    Bytes b;
    for (std::size_t i = 0; i < bytes / 8; ++i) {
        id(b, chunkId);
        little(b, 0, 4);
    }
    return b;
}

}  // namespace

std::vector<FloodedAudio> floodedAudioFiles(std::size_t bytes) {
    std::vector<FloodedAudio> files;
    for (const bool after : {true, false}) {
        const std::string where = after ? "-after-audio" : "-before-audio";
        const auto add = [&](const std::string& stem, const char* ext, Bytes file) {
            files.push_back({stem + where + ext, std::move(file), kFrames, after});
        };
        add("wav-cue-points", ".wav", wave(cuePoints(bytes), after));
        add("wav-labels", ".wav", wave(labels(bytes, 14), after));
        add("wav-empty-labels", ".wav", wave(labels(bytes, 8), after));
        add("wav-empty-inst-chunks", ".wav", wave(emptyChunks(bytes, "inst"), after));
        // Chunk ids are case-sensitive, hence "INST" for AIFF and "inst" for WAV.
        add("aiff-empty-basc-chunks", ".aiff", aiff(emptyChunks(bytes, "basc"), after));
        add("aiff-empty-inst-chunks", ".aiff", aiff(emptyChunks(bytes, "INST"), after));
    }
    return files;
}

}  // namespace tw6::test
