#include "editing/AudioEnd.h"

#include "editing/AudioContent.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tw6::maker {

namespace {

// ID3v2 tags with footers stepped over from the end, one after another.
constexpr int kMostTrailingTags = 16;

// A chunk length a writer that could not go back leaves in a chunk: 0 or far
// beyond any length the import reads. Such a chunk says nothing of where it
// ends, so it never ends audio.
bool isPlaceholderSize(std::uint32_t size) { return size == 0 || size >= kPlaceholderLength; }

// ID3 tags at the very end of what may be audio, found from the end: an
// ID3v1 tag in its last 128 bytes, and before it ID3v2 tags whose footer
// ends it and whose header the footer's size leads back to. Where the tags
// begin (`to` when there are none).
juce::int64 tagsAtTheEnd(StreamBytes& bytes, juce::int64 from, juce::int64 to) {
    juce::int64 end = to;
    std::array<unsigned char, id3::kVersion1Bytes> v1{};
    const auto v1At = end - static_cast<juce::int64>(v1.size());
    if (v1At >= from && bytes.get(v1At, v1.data(), v1.size()) == v1.size() && id3::isVersion1Tag(v1.data())) end = v1At;
    for (int tags = 0; tags < kMostTrailingTags; ++tags) {
        std::array<unsigned char, id3::kHeadBytes> footer{};
        std::array<unsigned char, id3::kHeadBytes> header{};
        const auto footerAt = end - static_cast<juce::int64>(footer.size());
        if (footerAt < from || bytes.get(footerAt, footer.data(), footer.size()) != footer.size()) break;
        const auto tagBytes = id3::version2TagBytesFromFooter(footer.data());
        if (!tagBytes || *tagBytes > end - from) break;
        if (bytes.get(end - *tagBytes, header.data(), header.size()) != header.size() ||
            id3::version2TagBytes(header.data()) != tagBytes)
            break;
        end -= *tagBytes;
    }
    return end;
}

// The first bytes of everything the search looks for: the trailing chunk
// ids, ID3v2 tags and file heads. Most audio bytes are none of them and are
// passed over at one look.
using FirstBytes = std::array<bool, 256>;

FirstBytes firstBytesOf(ChunkIds ids) {
    FirstBytes first{};
    for (const char* id : ids) first[static_cast<unsigned char>(id[0])] = true;
    for (unsigned char c : {'I', 'R', 'F'}) first[c] = true;
    return first;
}

// Whether a second WAV or AIFF file begins at `at` of the `held` bytes of
// `b`: its head, and among its first chunks within them its own format
// chunk, before any audio chunk.
bool secondFileAt(const unsigned char* b, std::size_t at, std::size_t held) {
    const unsigned char* head = b + at;
    const std::size_t left = held - at;
    const auto is = [&](std::size_t offset, const char* id) {
        return left >= offset + 4 && std::memcmp(head + offset, id, 4) == 0;
    };
    const bool wave = (is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE");
    const bool aiff = is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"));
    if (!wave && !aiff) return false;
    const bool bigEndian = aiff || is(0, "RIFX");
    std::uint64_t chunk = 12;
    for (int looked = 0; looked < 8 && chunk + 8 <= left; ++looked) {
        const unsigned char* c = head + chunk;
        if (std::memcmp(c, wave ? "fmt " : "COMM", 4) == 0) return true;
        if (std::memcmp(c, wave ? "data" : "SSND", 4) == 0) return false;
        const std::uint32_t size = chunkWord(c + 4, 4, bigEndian);
        chunk += 8 + std::uint64_t{size} + (size & 1u);
    }
    return false;
}

// The search reads the bytes it looks at this many at a time, from the end
// back, and keeps with each block the first bytes of the one after it: the
// heads of what stands at its end, and the first chunks of a second file
// that begins in it, where its format chunk is looked for. Both fit memory
// that stays in the processor's cache and is used again, not megabytes the
// system must map afresh for every file.
constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
constexpr std::size_t kAheadBytes = std::size_t{60} << 10;

// Where audio that runs from `start` and may reach `end` ends: the earliest
// place from `from` on where what stands there is certainly not audio and
// leads exactly to another such place or to `end`. A trailer is a link of at
// most kMostBytesBesideAudio bytes, head and all (a larger one is audio), so
// the bytes are read once, from the end back, as far as such a link could
// reach from before them to the earliest place known to end a trailer: the
// last kMostBytesBesideAudio bytes at least, and a chain of trailers as far
// back as it goes, wherever its links cross (no further than the audio the
// import reads, beyond which the file was found too long). A place ends the
// audio when what stands there leads to a place already known to end it.
// Audio bytes may hold anything; what merely looks like a trailer does not
// land exactly there.
juce::int64 trailersFrom(StreamBytes& bytes, const UnsetAudio& audio, juce::int64 from, juce::int64 end) {
    if (from >= end) return end;
    // Every place that ends the audio or a trailer, by its distance back
    // from `end`: the search only ever adds places before those it knows.
    std::vector<bool> stops(1, true);
    const auto stopsAt = [&](std::uint64_t at) {
        return at <= static_cast<std::uint64_t>(end) && stops[static_cast<std::size_t>(end - static_cast<juce::int64>(at))];
    };
    // Whether a trailer of `length` bytes from `place` is a link that leads
    // to a known place.
    const auto linkAt = [&](std::uint64_t place, std::uint64_t length) {
        return length <= static_cast<std::uint64_t>(kMostBytesBesideAudio) && stopsAt(place + length);
    };
    juce::int64 first = end;     // where the audio ends
    juce::int64 earliest = end;  // where the earliest trailer stands
    const FirstBytes looked = firstBytesOf(audio.trailingIds);
    const juce::int64 frameBytes = std::max<juce::int64>(1, audio.frameBytes);
    std::vector<unsigned char> buffer(kBlockBytes + kAheadBytes);
    unsigned char* const b = buffer.data();
    std::size_t inBuffer = 0;  // the block looked at last and what was kept after it
    for (juce::int64 blockHi = end;;) {
        const juce::int64 lo = std::max(from, earliest - kMostBytesBesideAudio);
        if (blockHi <= lo) break;
        const juce::int64 blockLo = std::max(lo, blockHi - static_cast<juce::int64>(kBlockBytes));
        const auto blockBytes = static_cast<std::size_t>(blockHi - blockLo);
        stops.resize(static_cast<std::size_t>(end - blockLo) + 1);
        const std::size_t kept = std::min(kAheadBytes, inBuffer);
        std::memmove(b + blockBytes, b, kept);
        if (bytes.getSpan(blockLo, b, blockBytes) != blockBytes) break;
        const std::size_t held = blockBytes + kept;
        inBuffer = held;
        for (std::size_t i = blockBytes; i-- > 0;) {
            const unsigned char* at = b + i;
            if (!looked[at[0]] || held - i < 8) continue;
            const auto place = static_cast<std::uint64_t>(blockLo) + i;
            bool ends = false;
            if (at[0] == 'I' && held - i >= id3::kHeadBytes) {
                const auto tagBytes = id3::version2TagBytes(at);
                ends = tagBytes && linkAt(place, static_cast<std::uint64_t>(*tagBytes));
            }
            if (!ends && (at[0] == 'R' || at[0] == 'F')) ends = secondFileAt(b, i, held);
            bool chunk = false;
            if (!ends) {
                // The length first: most bytes that begin like an id are
                // followed by none that stays within the audio.
                const std::uint32_t size = chunkWord(at + 4, 4, audio.bigEndian);
                const std::uint64_t bodyBytes = 8 + std::uint64_t{size};
                // A chunk without its pad byte may end a stream or be
                // followed by one that lacks it too.
                ends = chunk = !isPlaceholderSize(size) &&
                               (linkAt(place, bodyBytes + (size & 1u)) || ((size & 1u) && linkAt(place, bodyBytes))) &&
                               isOneOf(at, audio.trailingIds);
            }
            if (!ends) continue;
            stops[static_cast<std::size_t>(end - static_cast<juce::int64>(place))] = true;
            earliest = static_cast<juce::int64>(place);
            // A chunk ends the audio where it stands after whole frames, or
            // after whole frames of an odd length and the pad byte that
            // makes them even; elsewhere it may only follow another trailer.
            const juce::int64 audioBytes = earliest - audio.start;
            const bool whole = audioBytes % frameBytes == 0;
            const bool padded = audioBytes % 2 == 0 && (audioBytes - 1) % frameBytes == 0;
            if (!chunk || whole || padded) first = earliest;
        }
        blockHi = blockLo;
    }
    return first;
}

}  // namespace

bool isOneOf(const unsigned char* id, ChunkIds ids) {
    return std::any_of(ids.begin(), ids.end(), [id](const char* known) { return std::memcmp(id, known, 4) == 0; });
}

juce::int64 endOfUnsetAudio(StreamBytes& bytes, const UnsetAudio& audio) {
    const juce::int64 frameBytes = std::max<juce::int64>(1, audio.frameBytes);
    const juce::int64 tagged = tagsAtTheEnd(bytes, audio.start, audio.end);
    // A crafted head may put the audio's start at or past the end of the
    // file: there is no audio to look through.
    if (tagged <= audio.start) return audio.start;
    // Too long is told in whole frames from what is audio whatever the last
    // bytes hold: a file that may hold more than the limit is refused, never
    // shortened to it.
    const juce::int64 certain = tagged - kMostBytesBesideAudio - audio.start;
    if (certain > 0 && certain / frameBytes > audio.mostFrames) return tagged - kMostBytesBesideAudio;
    const juce::int64 searchFrom = audio.start + std::clamp<juce::int64>(audio.trueBytes, 0, tagged - audio.start);
    juce::int64 end = trailersFrom(bytes, audio, searchFrom, tagged);
    unsigned char last = 1;
    // A byte that a true frame count declares is a sample, whatever it holds.
    if (audio.zeroPadMayEnd && end > searchFrom && (end - audio.start) % 2 == 0 &&
        bytes.get(end - 1, &last, 1) == 1 && last == 0)
        --end;
    return end;
}

bool holdsChunksOnly(StreamBytes& bytes, juce::int64 from, juce::int64 to, bool bigEndian, ChunkIds ids) {
    juce::int64 reached = from;
    walkChunks(bytes, from, to, bigEndian, [&](const ChunkHead& chunk) {
        const bool whole = isOneOf(reinterpret_cast<const unsigned char*>(chunk.id.data()), ids) &&
                           !isPlaceholderSize(chunk.size) && chunk.body + chunk.size <= to;
        if (whole) reached = std::min(chunk.next(), to);
        return whole;
    });
    if (reached >= to) return true;
    if (reached == from || to - reached > kMostBytesBesideAudio) return false;
    std::array<unsigned char, 4096> block{};
    for (juce::int64 at = reached; at < to;) {
        const auto want = static_cast<std::size_t>(std::min<juce::int64>(static_cast<juce::int64>(block.size()), to - at));
        const std::size_t n = bytes.get(at, block.data(), want);
        if (n == 0 || std::any_of(block.begin(), block.begin() + static_cast<long>(n), [](unsigned char c) { return c; }))
            return false;
        at += static_cast<juce::int64>(n);
    }
    return true;
}

bool holdsNoAudio(StreamBytes& bytes, juce::int64 from, juce::int64 to, bool bigEndian, ChunkIds ids) {
    UnsetAudio rest;
    rest.start = from;
    rest.end = to;
    rest.bigEndian = bigEndian;
    rest.trailingIds = ids;
    return holdsChunksOnly(bytes, from, endOfUnsetAudio(bytes, rest), bigEndian, ids);
}

}  // namespace tw6::maker
