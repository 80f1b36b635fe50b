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
    std::array<unsigned char, kWindow> window_{};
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

bool isPrintableId(const unsigned char* id) {
    return std::all_of(id, id + 4, [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

// Whether the bytes from `from` to `to` are whole chunks named in printable
// characters, and after them at most the zero bytes a writer pads a file
// with, as metadata after an empty data chunk is: audio bytes never chain
// into chunk heads that land exactly on the container's end, or on a run of
// zeros that lasts to it.
bool holdsChunksOnly(StreamBytes& bytes, juce::int64 from, juce::int64 to, bool bigEndian) {
    juce::int64 reached = from;
    walkChunks(bytes, from, to, bigEndian, [&](const ChunkHead& chunk) {
        const bool whole = isPrintableId(reinterpret_cast<const unsigned char*>(chunk.id.data())) &&
                           chunk.body + chunk.size <= to;
        if (whole) reached = std::min(chunk.next(), to);
        return whole;
    });
    if (reached >= to) return true;
    if (reached == from) return false;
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
// bytes (none: up to `end`), as far as the stream holds it. Audio of
// one-byte frames whose length is unset, and that the stream holds to an
// even length ending in a zero byte, ends in the pad byte with which RIFF
// and AIFF make an odd chunk even: a writer to a pipe pads the audio it
// could not count, and a sample of 0 is full-scale negative in 8-bit WAV
// and silence in AIFF, no take's last sample either way.
void takeAudio(SoundChunks& out, StreamBytes& bytes, juce::int64 start, std::optional<juce::int64> declared,
               juce::int64 end, bool oneByteFrames) {
    const juce::int64 available = std::max<juce::int64>(0, bytes.size() - start);
    out.heldBytes = declared ? std::min(available, *declared) : std::clamp<juce::int64>(end - start, 0, available);
    unsigned char last = 1;
    if (!declared && oneByteFrames && out.heldBytes > 0 && out.heldBytes % 2 == 0 &&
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

// What follows audio that runs to `to` at most, from `from`: where the audio
// stops, and (RF64) a ds64 chunk that a writer appended after the audio
// because it had made no room for one before it.
struct AfterAudio {
    juce::int64 end = 0;
    std::optional<Ds64Lengths> ds64;
};

// Places that stop the audio are kept up to this many; beyond it only the
// earliest is (a crafted file of nothing but empty chunks).
constexpr std::size_t kMostStops = std::size_t{1} << 16;
// The bytes looked at from one place: a ds64 chunk's head and two lengths.
constexpr std::size_t kLookAhead = 24;

// Bytes that are never audio, wherever they stand after its start: an ID3v1
// tag that ends the stream, the head of a second WAV or AIFF file, and
// chunks or ID3v2 tags that lead from one to the next up to one of those or
// to the end. Each is known by where it leads, so the bytes are looked at
// from the end back, and a place stops the audio when what stands there
// leads to a place already known to stop it: audio bytes that merely look
// like a chunk head do not land exactly there. Chunks begin at even offsets
// of the container, as it pads them. A ds64 chunk is known by where it
// stands, right where the audio it declares ends: the data chunk's 32-bit
// length cannot be trusted to step over the audio to it. The whole of the
// audio is looked at, so that nothing after it is missed however far from
// the end it begins.
AfterAudio afterAudio(StreamBytes& bytes, juce::int64 from, juce::int64 to, bool bigEndian, bool findDs64) {
    AfterAudio out;
    out.end = to;
    if (to <= from) return out;
    std::set<juce::int64> stopsAt = {to};
    const auto stop = [&](juce::int64 at) {
        out.end = std::min(out.end, at);
        if (stopsAt.size() < kMostStops) stopsAt.insert(at);
    };
    std::array<unsigned char, id3::kVersion1Bytes> tag{};
    const auto tagAt = to - static_cast<juce::int64>(tag.size());
    if (tagAt >= from && bytes.get(tagAt, tag.data(), tag.size()) == tag.size() && id3::isVersion1Tag(tag.data()))
        stop(tagAt);
    const juce::int64 blockBytes = StreamBytes::kWindow - static_cast<juce::int64>(kLookAhead);
    std::vector<unsigned char> block(static_cast<std::size_t>(StreamBytes::kWindow));
    for (juce::int64 blockEnd = to; blockEnd > from;) {
        const juce::int64 blockStart = std::max(from, blockEnd - blockBytes);
        const std::size_t got =
            bytes.get(blockStart, block.data(), static_cast<std::size_t>(blockEnd - blockStart) + kLookAhead);
        for (juce::int64 at = blockEnd - 1; at >= blockStart; --at) {
            const auto i = static_cast<std::size_t>(at - blockStart);
            const std::size_t held = got > i ? got - i : 0;
            const unsigned char* b = block.data() + i;
            // Every head looked for opens with a printable character.
            if (held < 8 || b[0] < 0x20 || b[0] > 0x7E) continue;
            const auto is = [&](std::size_t offset, const char* id) {
                return held >= offset + 4 && std::memcmp(b + offset, id, 4) == 0;
            };
            bool stops = false;
            switch (b[0]) {
            case 'R':
                stops = (is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE");
                break;
            case 'F':
                stops = is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"));
                break;
            case 'I':
                if (held >= id3::kHeadBytes) {
                    const auto tagBytes = id3::version2TagBytes(b);
                    stops = tagBytes && stopsAt.count(at + *tagBytes) != 0;
                }
                break;
            case 'd':
                if (findDs64 && is(0, "ds64") && held >= kLookAhead && fmt::loadLe32(b + 4) >= 16) {
                    const std::uint64_t data = fmt::loadLe64(b + 16);
                    const auto audio = static_cast<std::uint64_t>(at - from);
                    if (data <= audio && audio - data <= (data & 1u))
                        out.ds64 = Ds64Lengths{fmt::loadLe64(b + 8), data};
                }
                break;
            default:
                break;
            }
            if (!stops && (at & 1) == 0 && isPrintableId(b)) {
                const std::uint32_t size = word(b + 4, 4, bigEndian);
                const juce::int64 body = at + 8;
                // The last chunk of a stream may lack its pad byte.
                stops = body + size <= to &&
                        (stopsAt.count(body + size + (size & 1u)) != 0 || ((size & 1u) && body + size == to));
            }
            if (stops) stop(at);
        }
        blockEnd = blockStart;
    }
    return out;
}

// A data chunk length that is a placeholder of a writer that could not go
// back, or that stopped before it did: far beyond any length the import
// reads, or 0 where the stream holds bytes after the chunk's head.
bool isPlaceholderData(std::uint32_t size, juce::int64 body, const StreamBytes& bytes) {
    return size >= kPlaceholderLength || (size == 0 && bytes.size() > body);
}

std::optional<SoundChunks> findWave(StreamBytes& bytes, const std::array<unsigned char, 12>& riff) {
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
    // What follows the audio, looked at once for each end it may run to.
    std::optional<AfterAudio> after;
    juce::int64 lookedTo = -1;
    const auto lookAfterAudio = [&](bool findDs64) {
        if (!after || lookedTo != end) after = afterAudio(bytes, body, end, bigEndian, findDs64);
        lookedTo = end;
        return *after;
    };
    if (rf64 && !ds64) {
        ds64 = lookAfterAudio(true).ds64;
        endAtStated();
    }

    // RF64 keeps the real length in ds64 whatever the data chunk's 32-bit
    // field says; a ds64 length of 0 or all ones is a placeholder as a data
    // length is. A data chunk of 0 bytes followed by nothing but chunks to
    // the container's end is empty indeed. Audio whose length is a
    // placeholder ends where what follows it begins.
    std::optional<juce::int64> declared = data->size;
    if (ds64 && ds64->data != 0 && ds64->data != UINT64_MAX) {
        declared = static_cast<juce::int64>(std::min<std::uint64_t>(ds64->data, INT64_MAX));
    } else if (placeholder) {
        if (data->size == 0 && holdsChunksOnly(bytes, body, end, bigEndian)) {
            declared = 0;
        } else {
            declared = std::nullopt;
            end = std::min(end, lookAfterAudio(false).end);
        }
    }

    SoundChunks out;
    out.container = SoundChunks::Container::Wav;
    out.declaredBytes = declared;
    takeAudio(out, bytes, body, declared, end,
              word(format.data() + 2, 2, bigEndian) == 1 && word(format.data() + 14, 2, bigEndian) <= 8);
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

std::optional<SoundChunks> findAiff(StreamBytes& bytes, const std::array<unsigned char, 12>& form) {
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
    // ends at the end of the stream, at the end of the form where its
    // length is true, or where what follows the audio begins; the common
    // chunk's count bounds it too (declaredFrames). Nothing but chunks after
    // a length that declares no audio is an empty sound chunk indeed.
    juce::int64 end = bytes.size();
    if (const auto stated = statedEnd(word(form.data() + 4, 4, true), kPlaceholderLength, audioAt))
        end = std::min(end, *stated);
    const juce::int64 declared = juce::int64{sound->size} - 8 - offset;
    const juce::int64 counted = sound->body + sound->size;
    if (sound->size < kPlaceholderLength && (declared > 0 || bytes.size() <= std::max(counted, audioAt))) {
        out.declaredBytes = std::max<juce::int64>(0, declared);
    } else if (declared <= 0 && holdsChunksOnly(bytes, counted + (sound->size & 1u), end, true)) {
        out.declaredBytes = 0;
    } else {
        end = std::min(end, afterAudio(bytes, audioAt, end, true, false).end);
    }
    takeAudio(out, bytes, audioAt, out.declaredBytes, end,
              word(common.data(), 2, true) == 1 && word(common.data() + 6, 2, true) <= 8);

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

std::optional<SoundChunks> findSoundChunks(juce::InputStream& stream, SoundChunks::Container container) {
    StreamBytes bytes(stream);
    std::array<unsigned char, 12> head{};
    if (bytes.get(0, head.data(), 12) != 12) return std::nullopt;
    const auto is = [&head](int at, const char* id) { return std::memcmp(head.data() + at, id, 4) == 0; };
    if (container == SoundChunks::Container::Wav) {
        if ((is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE")) return findWave(bytes, head);
        return std::nullopt;
    }
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) return findAiff(bytes, head);
    return std::nullopt;
}

}  // namespace tw6::maker
