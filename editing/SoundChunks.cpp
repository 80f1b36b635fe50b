#include "editing/SoundChunks.h"

#include "editing/AudioContent.h"
#include "format/Container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string_view>

namespace tw6::maker {

namespace {

// The most audio bytes a rebuilt audio chunk holds: its length must fit the
// 32-bit field of a RIFF or AIFF chunk, and anything near this is eight times
// over the longest file the import reads (64 Mi values of 8 bytes).
constexpr juce::int64 kMostShownAudioBytes = juce::int64{1} << 31;

// A WAV format chunk is read up to the end of WAVE_FORMAT_EXTENSIBLE's
// fields; what a writer appends after them says nothing about the audio.
constexpr std::size_t kWaveFormatBytes = 40;
constexpr std::size_t kPlainWaveFormatBytes = 16;
// AIFF's common chunk: channels, frames, width and an 80-bit rate; AIFF-C
// adds a compression type (and a name, which is not needed), and so do some
// writers of plain AIFF.
constexpr std::size_t kAiffCommonBytes = 18;
constexpr std::size_t kAifcCommonBytes = 22;
// A WAV data or AIFF sound chunk length from here up is a writer's
// placeholder for a length it could not go back to fill in (all ones, the
// largest signed value, sox's 0x7FFFF000 and 0x7F000008): audio that long is
// four times what the import could ever read, so taking it for a placeholder
// loses nothing.
constexpr std::uint32_t kPlaceholderLength = 0x7F000000u;
// Trailers after audio of unset length are looked for in this many bytes
// before its end (and before the ID3 tags that end it, found from the end
// whatever their size): tags, chunks and a second file of up to 8 MiB, and a
// search that costs a few milliseconds beside a decode of the audio.
constexpr juce::int64 kTrailerWindow = juce::int64{8} << 20;
// ID3v2 tags with footers stepped over from the end, one after another.
constexpr int kMostTrailingTags = 16;
// The most bytes the walk ever looks through for what ends the audio: far
// over the longest audio the import reads (64 Mi values of 8 bytes), and
// safe to add to.
constexpr juce::int64 kMostLookedThrough = juce::int64{1} << 40;
// The one AIFF-C version there is.
constexpr std::uint32_t kAifcVersion = 0xA2805140u;

// WAVE format tags read as samples: integer PCM, IEEE float, A-law, mu-law;
// WAVE_FORMAT_EXTENSIBLE names one of them in its sub-format.
constexpr std::uint16_t kTagPcm = 0x0001;
constexpr std::uint16_t kTagFloat = 0x0003;
constexpr std::uint16_t kTagAlaw = 0x0006;
constexpr std::uint16_t kTagMulaw = 0x0007;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

bool isSampleTag(std::uint16_t tag) { return tag == kTagPcm || tag == kTagFloat || tag == kTagAlaw || tag == kTagMulaw; }

// AIFF-C compression types of integer PCM, floating-point, A-law and mu-law
// audio: libsndfile's own list of those it decodes (its aiff.c, the COMM
// chunk's reader), spelt as it spells them; it refuses any other spelling.
// "42n1" and "23ni" are its little-endian 24- and 32-bit types, which it
// writes itself for AIFF asked to be little-endian.
bool isSampleCompression(std::string_view type) {
    for (std::string_view known : {"NONE", "twos", "in24", "in32", "sowt", "42n1", "23ni", "fl32", "FL32", "fl64",
                                   "FL64", "ulaw", "ULAW", "alaw", "ALAW", "raw "})
        if (type == known) return true;
    return false;
}

std::uint32_t word(const unsigned char* b, int bytes, bool bigEndian) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(b[bigEndian ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

void put(std::vector<unsigned char>& out, std::uint32_t v, int bytes, bool bigEndian) {
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        out.push_back(static_cast<unsigned char>(v >> shift));
    }
}

void putId(std::vector<unsigned char>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// The stream's bytes at offsets from where the walk began, read through a
// window kept in memory: chunk heads lie close together, and a file of ten
// thousand empty chunks costs ten thousand small reads otherwise.
class StreamBytes {
public:
    static constexpr int kWindow = 64 * 1024;

    explicit StreamBytes(juce::InputStream& in) : in_(in), start_(in.getPosition()) {
        const juce::int64 total = in.getTotalLength();
        size_ = total >= start_ ? total - start_ : 0;
    }
    ~StreamBytes() { in_.setPosition(start_); }
    StreamBytes(const StreamBytes&) = delete;
    StreamBytes& operator=(const StreamBytes&) = delete;

    juce::int64 size() const { return size_; }
    juce::int64 start() const { return start_; }

    // Up to `n` bytes at `at` (fewer at the end of the stream); how many.
    std::size_t get(juce::int64 at, unsigned char* out, std::size_t n) {
        if (n == 0 || at < 0 || at >= size_ || n > kWindow) return 0;
        n = static_cast<std::size_t>(std::min<juce::int64>(static_cast<juce::int64>(n), size_ - at));
        if (at < windowStart_ || at + static_cast<juce::int64>(n) > windowStart_ + windowBytes_) {
            windowStart_ = at;
            windowBytes_ = in_.setPosition(start_ + at) ? std::max(0, in_.read(window_.data(), kWindow)) : 0;
            n = std::min(n, static_cast<std::size_t>(windowBytes_));
        }
        std::memcpy(out, window_.data() + (at - windowStart_), n);
        return n;
    }

private:
    juce::InputStream& in_;
    juce::int64 start_;
    juce::int64 size_ = 0;
    // Filled before it is read: a small file's read does not zero 64 KiB.
    std::array<unsigned char, kWindow> window_;
    juce::int64 windowStart_ = 0;
    int windowBytes_ = 0;
};

struct ChunkHead {
    std::array<char, 4> id{};
    std::uint32_t size = 0;
    juce::int64 body = 0;  // where its contents begin

    bool is(const char* name) const { return std::memcmp(id.data(), name, 4) == 0; }
    // Chunks are padded to an even length; the walk moves on by at least the
    // 8-byte head, so it ends within the stream's length over 8 steps.
    juce::int64 next() const { return body + size + (size & 1u); }
};

// The chunk heads from offset `from` up to `to`, each handed to `visit` until
// it answers false or the heads run out.
template <typename Visit>
void walkChunks(StreamBytes& bytes, juce::int64 from, juce::int64 to, bool bigEndian, Visit&& visit) {
    for (juce::int64 at = from; at + 8 <= to;) {
        std::array<unsigned char, 8> head{};
        if (bytes.get(at, head.data(), 8) != 8) return;
        ChunkHead chunk;
        std::memcpy(chunk.id.data(), head.data(), 4);
        chunk.size = word(head.data() + 4, 4, bigEndian);
        chunk.body = at + 8;
        if (!visit(chunk)) return;
        at = chunk.next();
    }
}

// Chunk ids that writers and taggers put after the audio of a WAV or an
// AIFF file: metadata, tags, markers, instruments and filler. Only these end
// audio of unset length; audio bytes may spell any other four characters.
constexpr const char* kWaveTrailingIds[] = {"LIST", "id3 ", "ID3 ", "JUNK", "junk", "PAD ", "FLLR",
                                            "bext", "iXML", "axml", "cue ", "smpl", "inst", "fact",
                                            "_PMX", "acid", "PEAK", "DISP", "cart", "umid"};
constexpr const char* kAiffTrailingIds[] = {"NAME", "AUTH", "(c) ", "ANNO", "COMT", "MARK", "INST",
                                            "APPL", "ID3 ", "id3 ", "MIDI", "AESD", "CHAN", "PEAK"};

bool isTrailingChunkId(const unsigned char* id, SoundChunks::Container container) {
    const auto has = [id](const auto& ids) {
        return std::any_of(std::begin(ids), std::end(ids), [id](const char* known) { return std::memcmp(id, known, 4) == 0; });
    };
    return container == SoundChunks::Container::Wav ? has(kWaveTrailingIds) : has(kAiffTrailingIds);
}

// The first bytes of everything the search for trailers looks for in a
// container's audio: its trailing chunk ids, ID3v2 tags and file heads.
// Most audio bytes are none of them and are passed over at one look.
using FirstBytes = std::array<bool, 256>;

const FirstBytes& trailerFirstBytes(SoundChunks::Container container) {
    const auto make = [](const auto& ids) {
        FirstBytes first{};
        for (const char* id : ids) first[static_cast<unsigned char>(id[0])] = true;
        for (unsigned char c : {'I', 'R', 'F'}) first[c] = true;
        return first;
    };
    static const FirstBytes wave = make(kWaveTrailingIds);
    static const FirstBytes aiff = make(kAiffTrailingIds);
    return container == SoundChunks::Container::Wav ? wave : aiff;
}

// A chunk length a writer that could not go back leaves in a chunk: 0 or far
// beyond any length the import reads. Such a chunk says nothing of where it
// ends, so it never ends audio.
bool isPlaceholderSize(std::uint32_t size) { return size == 0 || size >= kPlaceholderLength; }

// Zero bytes a writer pads a file with after its last chunk: no more than
// this many are taken for padding.
constexpr juce::int64 kMostZeroPadding = juce::int64{1} << 20;

// Whether the bytes from `from` to `to` are whole chunks of the kinds that
// follow audio, and after them at most the zero bytes a writer pads a file
// with, as metadata after an empty data chunk is.
bool holdsChunksOnly(StreamBytes& bytes, juce::int64 from, juce::int64 to, bool bigEndian,
                     SoundChunks::Container container) {
    juce::int64 reached = from;
    walkChunks(bytes, from, to, bigEndian, [&](const ChunkHead& chunk) {
        const bool whole = isTrailingChunkId(reinterpret_cast<const unsigned char*>(chunk.id.data()), container) &&
                           !isPlaceholderSize(chunk.size) && chunk.body + chunk.size <= to;
        if (whole) reached = std::min(chunk.next(), to);
        return whole;
    });
    if (reached >= to) return true;
    if (reached == from || to - reached > kMostZeroPadding) return false;
    std::array<unsigned char, 4096> block{};
    for (juce::int64 at = reached; at < to;) {
        const auto want = static_cast<std::size_t>(std::min<juce::int64>(static_cast<juce::int64>(block.size()), to - at));
        const std::size_t n = bytes.get(at, block.data(), want);
        if (n == 0 || std::any_of(block.begin(), block.begin() + static_cast<long>(n), [](unsigned char b) { return b; }))
            return false;
        at += static_cast<juce::int64>(n);
    }
    return true;
}

// Where the container ends by a length in its head that is no placeholder:
// one that is not all ones or near it and that takes the container past the
// start of its audio (a writer that never went back leaves 0, 8 or the
// length of the head alone, as if there were no audio). None when the head
// states no such end.
std::optional<juce::int64> statedEnd(std::uint64_t length, std::uint64_t placeholder, juce::int64 audioAt) {
    if (length >= placeholder) return std::nullopt;
    const auto end = static_cast<juce::int64>(8 + length);
    if (end <= audioAt) return std::nullopt;
    return end;
}

// The audio of a chunk whose contents begin at `start` and declare `declared`
// bytes (none: up to `end`), as far as the stream holds it. Audio of unset
// length in one-byte frames whose zero byte is never silence (8-bit WAV,
// which is unsigned, and A-law and mu-law, where it is a code far from
// silence), held to an even length ending in a zero byte, ends in the pad
// byte with which RIFF makes an odd chunk even: a writer to a pipe pads the
// audio it could not count. In AIFF a zero byte is silence, a take's most
// likely last sample, and is never dropped.
void takeAudio(SoundChunks& out, StreamBytes& bytes, juce::int64 start, std::optional<juce::int64> declared,
               juce::int64 end, bool padMayEnd) {
    const juce::int64 available = std::max<juce::int64>(0, bytes.size() - start);
    out.heldBytes = declared ? std::min(available, *declared) : std::clamp<juce::int64>(end - start, 0, available);
    unsigned char last = 1;
    if (!declared && padMayEnd && out.heldBytes > 0 && out.heldBytes % 2 == 0 &&
        bytes.get(start + out.heldBytes - 1, &last, 1) == 1 && last == 0)
        --out.heldBytes;
    out.audioBytes = std::min(out.heldBytes, kMostShownAudioBytes);
    out.audioStart = bytes.start() + start;
}

// RF64's 64-bit lengths: of the container after its first 8 bytes, and of
// the audio.
struct Ds64Lengths {
    std::uint64_t riff = 0;
    std::uint64_t data = 0;
};

std::optional<Ds64Lengths> ds64At(StreamBytes& bytes, juce::int64 body) {
    std::array<unsigned char, 16> sizes{};
    if (bytes.get(body, sizes.data(), 16) != 16) return std::nullopt;
    return Ds64Lengths{fmt::loadLe64(sizes.data()), fmt::loadLe64(sizes.data() + 8)};
}

// A ds64 chunk that an RF64 writer appended after the audio because it had
// made no room for one before it is found where the audio it declares ends:
// the data chunk's 32-bit length cannot be trusted to step over the audio
// to it, so the audio from `from` is looked through for it, up to `to` and
// no further than the longest audio the import reads (`mostBytes`), beyond
// which it would declare too much anyway.
std::optional<Ds64Lengths> ds64AfterAudio(StreamBytes& bytes, juce::int64 from, juce::int64 to, juce::int64 mostBytes) {
    constexpr std::size_t kDs64Head = 24;  // id, size, and the two lengths
    const juce::int64 last = std::min(to, from + std::min(mostBytes, kMostLookedThrough) + 1);
    const juce::int64 blockBytes = StreamBytes::kWindow - static_cast<juce::int64>(kDs64Head);
    std::vector<unsigned char> block(static_cast<std::size_t>(
        std::clamp<juce::int64>(last + 1 - from + static_cast<juce::int64>(kDs64Head), 0, StreamBytes::kWindow)));
    for (juce::int64 blockStart = from; blockStart <= last; blockStart += blockBytes) {
        const juce::int64 blockEnd = std::min(last + 1, blockStart + blockBytes);
        const std::size_t got =
            bytes.get(blockStart, block.data(), static_cast<std::size_t>(blockEnd - blockStart) + kDs64Head);
        const unsigned char* b = block.data();
        for (std::size_t i = 0; i + kDs64Head <= got && blockStart + static_cast<juce::int64>(i) < blockEnd;) {
            const auto* found = static_cast<const unsigned char*>(std::memchr(b + i, 'd', got - kDs64Head + 1 - i));
            if (found == nullptr) break;
            i = static_cast<std::size_t>(found - b);
            const juce::int64 at = blockStart + static_cast<juce::int64>(i);
            if (at < blockEnd && std::memcmp(found, "ds64", 4) == 0 && fmt::loadLe32(found + 4) >= 16) {
                const std::uint64_t data = fmt::loadLe64(found + 16);
                const auto audio = static_cast<std::uint64_t>(at - from);
                if (data <= audio && audio - data <= (data & 1u)) return Ds64Lengths{fmt::loadLe64(found + 8), data};
            }
            ++i;
        }
    }
    return std::nullopt;
}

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

// The bytes looked at from one place in the search for trailers: a file
// head, its form type and its first chunk's head.
constexpr std::size_t kLookAhead = 24;
// Places that end audio are kept up to this many; beyond it only the
// earliest is (a crafted file of nothing but small chunks).
constexpr std::size_t kMostStops = std::size_t{1} << 16;

// Whether a second WAV or AIFF file begins at `at`: its head, and among its
// first chunks its own format chunk, before any audio chunk.
bool secondFileAt(StreamBytes& bytes, juce::int64 at, const unsigned char* b, std::size_t held) {
    const auto is = [&](std::size_t offset, const char* id) { return held >= offset + 4 && std::memcmp(b + offset, id, 4) == 0; };
    const bool wave = (is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE");
    const bool aiff = is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"));
    if (!wave && !aiff) return false;
    bool found = false;
    int looked = 0;
    walkChunks(bytes, at + 12, bytes.size(), aiff || is(0, "RIFX"), [&](const ChunkHead& chunk) {
        found = chunk.is(wave ? "fmt " : "COMM");
        return !found && !chunk.is(wave ? "data" : "SSND") && ++looked < 8;
    });
    return found;
}

// Where audio of unset length that may run from `from` to `end`, where the
// ID3 tags found from the end begin (tagsAtTheEnd), ends: before what stands
// at the end of it and is certainly not audio. That is, within the last
// `window` bytes, an ID3v2 tag whose size leads exactly to one of those or to
// the end, a second WAV or AIFF file with its format chunk, and chunks of
// the kinds that follow audio, at even offsets of the container, each with a
// length that is no placeholder, leading exactly from one to the next and to
// the end. Audio bytes may hold anything; what merely looks like a chunk
// head does not land exactly there. The bytes are looked at from the end
// back, so that a place ends the audio when what stands there leads to a
// place already known to end it.
juce::int64 trailersFrom(StreamBytes& bytes, juce::int64 from, juce::int64 end, juce::int64 window, bool bigEndian,
                         SoundChunks::Container container) {
    std::set<juce::int64> stopsAt = {end};
    juce::int64 first = end;
    const auto stop = [&](juce::int64 at) {
        first = std::min(first, at);
        if (stopsAt.size() < kMostStops) stopsAt.insert(at);
    };
    const juce::int64 lowest = std::max(from, end - window);
    const FirstBytes& looked = trailerFirstBytes(container);
    const juce::int64 blockBytes = StreamBytes::kWindow - static_cast<juce::int64>(kLookAhead);
    // No larger than what is looked at: most files are hits of a few
    // hundred kilobytes or less.
    std::vector<unsigned char> block(static_cast<std::size_t>(
        std::clamp<juce::int64>(end - lowest + static_cast<juce::int64>(kLookAhead), 0, StreamBytes::kWindow)));
    for (juce::int64 blockEnd = end; blockEnd > lowest;) {
        const juce::int64 blockStart = std::max(lowest, blockEnd - blockBytes);
        const std::size_t got =
            bytes.get(blockStart, block.data(), static_cast<std::size_t>(blockEnd - blockStart) + kLookAhead);
        for (juce::int64 at = blockEnd - 1; at >= blockStart; --at) {
            const auto i = static_cast<std::size_t>(at - blockStart);
            const unsigned char* b = block.data() + i;
            if (!looked[b[0]]) continue;
            const std::size_t held = got > i ? std::min(got - i, static_cast<std::size_t>(end - at)) : 0;
            if (held < 8) continue;
            bool stops = false;
            if (b[0] == 'I' && held >= id3::kHeadBytes) {
                const auto tagBytes = id3::version2TagBytes(b);
                stops = tagBytes && stopsAt.count(at + *tagBytes) != 0;
            }
            if (!stops && (b[0] == 'R' || b[0] == 'F')) stops = secondFileAt(bytes, at, b, got - i);
            if (!stops && (at & 1) == 0 && isTrailingChunkId(b, container)) {
                const std::uint32_t size = word(b + 4, 4, bigEndian);
                const juce::int64 body = at + 8;
                // The last chunk of a stream may lack its pad byte.
                stops = !isPlaceholderSize(size) && body + size <= end &&
                        (stopsAt.count(body + size + (size & 1u)) != 0 || ((size & 1u) && stopsAt.count(body + size) != 0));
            }
            if (stops) stop(at);
        }
        blockEnd = blockStart;
    }
    return first;
}

// The most audio bytes of `frameBytes`-byte frames of `channels` channels
// that the import reads when it reads at most `mostValues` values.
juce::int64 mostAudioBytes(std::int64_t mostValues, juce::int64 channels, juce::int64 frameBytes) {
    if (channels < 1 || frameBytes < 1) return kMostLookedThrough;
    const std::int64_t frames = mostValues / channels;
    if (frames > kMostLookedThrough / frameBytes) return kMostLookedThrough;
    return frames * frameBytes;
}

// A data chunk length that is a placeholder of a writer that could not go
// back, or that stopped before it did: far beyond any length the import
// reads, or 0 where the stream holds bytes after the chunk's head.
bool isPlaceholderData(std::uint32_t size, juce::int64 body, const StreamBytes& bytes) {
    return size >= kPlaceholderLength || (size == 0 && bytes.size() > body);
}

std::optional<SoundChunks> findWave(StreamBytes& bytes, const std::array<unsigned char, 12>& riff, std::int64_t mostValues) {
    const bool bigEndian = std::memcmp(riff.data(), "RIFX", 4) == 0;
    const bool rf64 = std::memcmp(riff.data(), "RF64", 4) == 0;
    std::vector<unsigned char> format;
    std::optional<Ds64Lengths> ds64;
    std::optional<ChunkHead> data;
    walkChunks(bytes, 12, bytes.size(), bigEndian, [&](const ChunkHead& chunk) {
        if (chunk.is("fmt ") && format.empty()) {
            format.resize(std::min<std::size_t>(chunk.size, kWaveFormatBytes));
            format.resize(bytes.get(chunk.body, format.data(), format.size()));
            if (format.empty()) format.push_back(0);  // found, if useless: later ones are not looked at
        } else if (rf64 && chunk.is("ds64") && !ds64 && chunk.size >= 16) {
            ds64 = ds64At(bytes, chunk.body);
        } else if (chunk.is("data") && !data) {
            data = chunk;
        }
        if (format.empty() || !data) return true;
        // RF64 may keep its ds64 chunk after the audio: the walk goes on past
        // a data chunk whose length it can step over.
        return rf64 && !ds64 && !isPlaceholderData(data->size, data->body, bytes);
    });
    if (format.size() < kPlainWaveFormatBytes || !data) return std::nullopt;

    // WAVE_FORMAT_EXTENSIBLE names the encoding in its sub-format, whose GUID
    // opens with the tag as a 32-bit number in the file's byte order (RIFX
    // too), and libsndfile wants its fields whole.
    std::uint32_t tag = word(format.data(), 2, bigEndian);
    if (tag == kTagExtensible) {
        if (format.size() < kWaveFormatBytes) return std::nullopt;
        tag = word(format.data() + 24, 4, bigEndian);
    }
    if (tag > 0xFFFF || !isSampleTag(static_cast<std::uint16_t>(tag))) return std::nullopt;

    const juce::int64 body = data->body;
    const bool placeholder = isPlaceholderData(data->size, body, bytes);
    // Where the audio ends at the latest: at the end of the stream, or sooner
    // at every end of the container the file states truly, so that a tag or
    // a second file appended to this one is never read as its audio.
    juce::int64 end = bytes.size();
    const auto endAtStated = [&] {
        if (const auto stated = statedEnd(word(riff.data() + 4, 4, bigEndian), kPlaceholderLength, body))
            end = std::min(end, *stated);
        if (ds64) {
            if (const auto stated = statedEnd(ds64->riff, std::uint64_t{1} << 62, body)) end = std::min(end, *stated);
        }
    };
    endAtStated();
    // The most audio bytes the import reads, for the frames of the format.
    const juce::int64 channels = word(format.data() + 2, 2, bigEndian);
    const juce::int64 bits = word(format.data() + 14, 2, bigEndian);
    const juce::int64 sampleBytes = tag == kTagFloat ? (bits > 32 ? 8 : 4)
                                    : tag == kTagAlaw || tag == kTagMulaw ? 1
                                                                          : (bits + 7) / 8;
    const juce::int64 mostBytes = mostAudioBytes(mostValues, channels, channels * sampleBytes);
    // RF64 without a ds64 chunk before the audio: one may stand after it,
    // unless the file is too long to look through.
    if (rf64 && !ds64 && tagsAtTheEnd(bytes, body, end) - body - kTrailerWindow <= mostBytes + 1) {
        ds64 = ds64AfterAudio(bytes, body, end, mostBytes);
        endAtStated();
    }

    // RF64 keeps the real length in ds64 whatever the data chunk's 32-bit
    // field says; a ds64 length of 0 or all ones is a placeholder as a data
    // length is. Audio whose length is a placeholder runs to the end less
    // what follows it and is certainly not audio; "too long" is told first,
    // from the bytes to the end less the largest trailer that can stand
    // there, so that a file of gigabytes is refused having read its head and
    // its last bytes. A data chunk of 0 bytes followed by nothing but chunks
    // to the container's end is empty indeed.
    std::optional<juce::int64> declared = data->size;
    bool tooLong = false;
    if (ds64 && ds64->data != 0 && ds64->data != UINT64_MAX) {
        declared = static_cast<juce::int64>(std::min<std::uint64_t>(ds64->data, INT64_MAX));
    } else if (placeholder) {
        declared = std::nullopt;
        const juce::int64 tagged = tagsAtTheEnd(bytes, body, end);
        if (tagged - body - kTrailerWindow > mostBytes + 1) {
            tooLong = true;
            end = tagged - kTrailerWindow;
        } else if (data->size == 0 && holdsChunksOnly(bytes, body, end, bigEndian, SoundChunks::Container::Wav)) {
            declared = 0;
        } else {
            end = trailersFrom(bytes, body, tagged, kTrailerWindow, bigEndian, SoundChunks::Container::Wav);
        }
    }

    SoundChunks out;
    out.container = SoundChunks::Container::Wav;
    out.declaredBytes = declared;
    takeAudio(out, bytes, body, declared, end, !tooLong && channels == 1 && sampleBytes == 1);
    // An RF64 file is shown as the RIFF file it would be: its audio fits a
    // 32-bit length whenever it is short enough to import.
    std::vector<unsigned char>& head = out.head;
    putId(head, bigEndian ? "RIFX" : "RIFF");
    const std::size_t formatPad = format.size() & 1u;
    const juce::int64 riffBytes = 4 + 8 + static_cast<juce::int64>(format.size() + formatPad) + 8 + out.audioBytes;
    put(head, static_cast<std::uint32_t>(std::min<juce::int64>(riffBytes, 0xFFFFFFFFll)), 4, bigEndian);
    putId(head, "WAVE");
    putId(head, "fmt ");
    put(head, static_cast<std::uint32_t>(format.size()), 4, bigEndian);
    head.insert(head.end(), format.begin(), format.end());
    if (formatPad != 0) head.push_back(0);
    putId(head, "data");
    put(head, static_cast<std::uint32_t>(out.audioBytes), 4, bigEndian);
    return out;
}

std::optional<SoundChunks> findAiff(StreamBytes& bytes, const std::array<unsigned char, 12>& form, std::int64_t mostValues) {
    const bool aifc = std::memcmp(form.data() + 8, "AIFC", 4) == 0;
    std::vector<unsigned char> common;
    std::uint32_t commonSize = 0;
    std::optional<ChunkHead> sound;
    std::array<unsigned char, 8> soundFields{};
    walkChunks(bytes, 12, bytes.size(), true, [&](const ChunkHead& chunk) {
        if (chunk.is("COMM") && common.empty()) {
            commonSize = chunk.size;
            common.resize(std::min<std::size_t>(chunk.size, kAifcCommonBytes));
            common.resize(bytes.get(chunk.body, common.data(), common.size()));
            if (common.empty()) common.push_back(0);
        } else if (chunk.is("SSND") && !sound) {
            sound = chunk;
            // A length of 0 may be a placeholder, with the fields after it.
            if ((chunk.size < 8 && chunk.size != 0) || bytes.get(chunk.body, soundFields.data(), 8) != 8)
                soundFields = {};
        }
        return common.empty() || !sound;
    });
    if (common.size() < kAiffCommonBytes || !sound) return std::nullopt;

    // libsndfile decodes by the compression type wherever the common chunk is
    // long enough to hold one, in a plain AIFF too (which writers use to say
    // little-endian or float samples); an AIFF-C common chunk without one is
    // uncompressed, and one with a type cut short names nothing.
    const bool typed = commonSize >= kAifcCommonBytes;
    if (typed ? common.size() < kAifcCommonBytes : aifc && commonSize != kAiffCommonBytes) return std::nullopt;
    std::array<char, 4> type = {'N', 'O', 'N', 'E'};
    if (typed) std::memcpy(type.data(), common.data() + kAiffCommonBytes, 4);
    if (!isSampleCompression({type.data(), type.size()})) return std::nullopt;
    common.resize(kAiffCommonBytes);
    // A common chunk with a type is shown as AIFF-C's, with the type.
    const bool showAifc = aifc || typed;

    SoundChunks out;
    out.container = SoundChunks::Container::Aiff;
    out.commonFrames = word(common.data() + 2, 4, true);
    // The samples begin after the sound chunk's offset and block size fields
    // and as many bytes again as the offset says.
    const juce::int64 offset = word(soundFields.data(), 4, true);
    const juce::int64 audioAt = sound->body + 8 + offset;
    // A sound chunk's length counts where it is true: not a placeholder, and
    // not a length that declares no audio (0, or the 8 bytes of the offset
    // fields alone) with bytes after it: writers to a pipe leave either,
    // with the offset fields and the audio after all the same. Such audio
    // runs to the end of the stream, or of the form where its length is
    // true, less what follows it and is certainly not audio (too long told
    // first, as for WAV); the common chunk's count bounds it too
    // (declaredFrames). Nothing but chunks after a length that declares no
    // audio is an empty sound chunk indeed. No byte of AIFF audio is taken
    // for a pad byte: signed 8-bit silence is a zero byte.
    juce::int64 end = bytes.size();
    if (const auto stated = statedEnd(word(form.data() + 4, 4, true), kPlaceholderLength, audioAt))
        end = std::min(end, *stated);
    const juce::int64 declared = juce::int64{sound->size} - 8 - offset;
    const juce::int64 counted = sound->body + sound->size;
    if (sound->size < kPlaceholderLength && (declared > 0 || bytes.size() <= std::max(counted, audioAt))) {
        out.declaredBytes = std::max<juce::int64>(0, declared);
    } else {
        const std::string_view kind(type.data(), type.size());
        const juce::int64 channels = word(common.data(), 2, true);
        const juce::int64 sampleBytes = kind == "fl64" || kind == "FL64"                                  ? 8
                                        : kind == "fl32" || kind == "FL32" || kind == "in32" || kind == "23ni" ? 4
                                        : kind == "in24" || kind == "42n1"                                  ? 3
                                        : kind == "ulaw" || kind == "ULAW" || kind == "alaw" || kind == "ALAW" ? 1
                                        : (juce::int64{word(common.data() + 6, 2, true)} + 7) / 8;
        const juce::int64 mostBytes = mostAudioBytes(mostValues, channels, channels * sampleBytes);
        const juce::int64 tagged = tagsAtTheEnd(bytes, audioAt, end);
        if (tagged - audioAt - kTrailerWindow > mostBytes + 1) {
            end = tagged - kTrailerWindow;
        } else if (declared <= 0 &&
                   holdsChunksOnly(bytes, counted + (sound->size & 1u), end, true, SoundChunks::Container::Aiff)) {
            out.declaredBytes = 0;
        } else {
            end = trailersFrom(bytes, audioAt, tagged, kTrailerWindow, true, SoundChunks::Container::Aiff);
        }
    }
    takeAudio(out, bytes, audioAt, out.declaredBytes, end, false);

    std::vector<unsigned char>& head = out.head;
    const std::size_t commonBytes = showAifc ? kAifcCommonBytes + 2 : kAiffCommonBytes;
    const juce::int64 formBytes = 4 + (showAifc ? 12 : 0) + 8 + static_cast<juce::int64>(commonBytes) + 16 + out.audioBytes;
    putId(head, "FORM");
    put(head, static_cast<std::uint32_t>(std::min<juce::int64>(formBytes, 0xFFFFFFFFll)), 4, true);
    putId(head, showAifc ? "AIFC" : "AIFF");
    if (showAifc) {
        putId(head, "FVER");
        put(head, 4, 4, true);
        put(head, kAifcVersion, 4, true);
    }
    putId(head, "COMM");
    put(head, static_cast<std::uint32_t>(commonBytes), 4, true);
    head.insert(head.end(), common.begin(), common.end());
    if (showAifc) {
        head.insert(head.end(), type.begin(), type.end());
        head.insert(head.end(), {0, 0});  // an empty compression name, padded
    }
    putId(head, "SSND");
    put(head, static_cast<std::uint32_t>(8 + out.audioBytes), 4, true);
    put(head, 0, 4, true);  // offset
    put(head, 0, 4, true);  // block size
    return out;
}

}  // namespace

juce::int64 SoundChunks::declaredFrames(juce::int64 frameBytes) const {
    if (frameBytes <= 0) return 0;
    const juce::int64 held = heldBytes / frameBytes;
    // The common chunk's count is the length where it is true: not 0, which
    // a writer that never went back leaves, and not a placeholder for audio
    // far beyond what the import reads (the most whole frames below a
    // placeholder length, as sox writes it). Otherwise the sound chunk's
    // length or what the file holds decides, as for WAV.
    const bool commonTrue = commonFrames > 0 && (commonFrames + 1) * frameBytes <= juce::int64{kPlaceholderLength};
    if (container == Container::Aiff && commonTrue) return declaredBytes ? commonFrames : std::min(commonFrames, held);
    return declaredBytes ? *declaredBytes / frameBytes : held;
}

std::optional<SoundChunks> findSoundChunks(juce::InputStream& stream, SoundChunks::Container container,
                                           std::int64_t mostValues) {
    StreamBytes bytes(stream);
    std::array<unsigned char, 12> head{};
    if (bytes.get(0, head.data(), 12) != 12) return std::nullopt;
    const auto is = [&head](int at, const char* id) { return std::memcmp(head.data() + at, id, 4) == 0; };
    if (container == SoundChunks::Container::Wav) {
        if ((is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE")) return findWave(bytes, head, mostValues);
        return std::nullopt;
    }
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) return findAiff(bytes, head, mostValues);
    return std::nullopt;
}

}  // namespace tw6::maker
