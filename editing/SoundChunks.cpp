#include "editing/SoundChunks.h"

#include "format/Container.h"

#include <algorithm>
#include <array>
#include <cstring>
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
// adds a compression type (and a name, which is not needed).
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
    static constexpr int kWindow = 64 * 1024;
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

// The chunk heads from offset 12 on, each handed to `visit` until it answers
// false or the stream ends.
template <typename Visit>
void walkChunks(StreamBytes& bytes, bool bigEndian, Visit&& visit) {
    for (juce::int64 at = 12; at + 8 <= bytes.size();) {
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

// The audio of a chunk whose contents begin at `start` and declare `declared`
// bytes (none: to the end of the stream), as far as the stream holds it.
void takeAudio(SoundChunks& out, const StreamBytes& bytes, juce::int64 start, std::optional<juce::int64> declared) {
    const juce::int64 available = std::max<juce::int64>(0, bytes.size() - start);
    out.heldBytes = declared ? std::min(available, *declared) : available;
    out.audioBytes = std::min(out.heldBytes, kMostShownAudioBytes);
    out.audioStart = bytes.start() + start;
}

std::optional<SoundChunks> findWave(StreamBytes& bytes, const std::array<unsigned char, 12>& riff) {
    const bool bigEndian = std::memcmp(riff.data(), "RIFX", 4) == 0;
    const bool rf64 = std::memcmp(riff.data(), "RF64", 4) == 0;
    std::vector<unsigned char> format;
    std::optional<std::uint64_t> ds64Data;
    std::optional<ChunkHead> data;
    walkChunks(bytes, bigEndian, [&](const ChunkHead& chunk) {
        if (chunk.is("fmt ") && format.empty()) {
            format.resize(std::min<std::size_t>(chunk.size, kWaveFormatBytes));
            format.resize(bytes.get(chunk.body, format.data(), format.size()));
            if (format.empty()) format.push_back(0);  // found, if useless: later ones are not looked at
        } else if (rf64 && chunk.is("ds64") && !ds64Data && chunk.size >= 16) {
            std::array<unsigned char, 16> sizes{};
            if (bytes.get(chunk.body, sizes.data(), 16) == 16)
                ds64Data = fmt::loadLe64(sizes.data() + 8);
        } else if (chunk.is("data") && !data) {
            data = chunk;
        }
        return format.empty() || !data;
    });
    if (format.size() < kPlainWaveFormatBytes || !data) return std::nullopt;

    // WAVE_FORMAT_EXTENSIBLE names the encoding in its sub-format, and
    // libsndfile wants its fields whole.
    std::uint16_t tag = static_cast<std::uint16_t>(word(format.data(), 2, bigEndian));
    if (tag == kTagExtensible) {
        if (format.size() < kWaveFormatBytes) return std::nullopt;
        tag = static_cast<std::uint16_t>(word(format.data() + 24, 2, bigEndian));
    }
    if (!isSampleTag(tag)) return std::nullopt;

    // RF64 keeps the real length in ds64, where a writer that could not go
    // back leaves all ones too.
    std::optional<juce::int64> declared = data->size;
    if (rf64 && data->size == 0xFFFFFFFFu) {
        declared = std::nullopt;
        if (ds64Data && *ds64Data != UINT64_MAX) declared = static_cast<juce::int64>(std::min<std::uint64_t>(*ds64Data, INT64_MAX));
    } else if (data->size >= kPlaceholderLength) {
        declared = std::nullopt;
    }

    SoundChunks out;
    out.container = SoundChunks::Container::Wav;
    out.declaredBytes = declared;
    takeAudio(out, bytes, data->body, declared);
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
    std::optional<ChunkHead> sound;
    std::array<unsigned char, 8> soundFields{};
    walkChunks(bytes, true, [&](const ChunkHead& chunk) {
        if (chunk.is("COMM") && common.empty()) {
            common.resize(std::min<std::size_t>(chunk.size, aifc ? kAifcCommonBytes : kAiffCommonBytes));
            common.resize(bytes.get(chunk.body, common.data(), common.size()));
            if (common.empty()) common.push_back(0);
        } else if (chunk.is("SSND") && !sound) {
            sound = chunk;
            if (chunk.size < 8 || bytes.get(chunk.body, soundFields.data(), 8) != 8) soundFields = {};
        }
        return common.empty() || !sound;
    });
    if (common.size() < (aifc ? kAifcCommonBytes : kAiffCommonBytes) || !sound) return std::nullopt;
    if (aifc && !isSampleCompression({reinterpret_cast<const char*>(common.data()) + 18, 4})) return std::nullopt;

    SoundChunks out;
    out.container = SoundChunks::Container::Aiff;
    out.commonFrames = word(common.data() + 2, 4, true);
    // The samples begin after the sound chunk's offset and block size fields
    // and as many bytes again as the offset says.
    const juce::int64 offset = word(soundFields.data(), 4, true);
    const juce::int64 audioAt = sound->body + 8 + offset;
    if (sound->size < kPlaceholderLength) out.declaredBytes = std::max<juce::int64>(0, juce::int64{sound->size} - 8 - offset);
    takeAudio(out, bytes, audioAt, out.declaredBytes);

    std::vector<unsigned char>& head = out.head;
    const std::size_t commonBytes = aifc ? kAifcCommonBytes + 2 : kAiffCommonBytes;
    const juce::int64 formBytes = 4 + (aifc ? 12 : 0) + 8 + static_cast<juce::int64>(commonBytes) + 16 + out.audioBytes;
    putId(head, "FORM");
    put(head, static_cast<std::uint32_t>(std::min<juce::int64>(formBytes, 0xFFFFFFFFll)), 4, true);
    putId(head, aifc ? "AIFC" : "AIFF");
    if (aifc) {
        putId(head, "FVER");
        put(head, 4, 4, true);
        put(head, kAifcVersion, 4, true);
    }
    putId(head, "COMM");
    put(head, static_cast<std::uint32_t>(commonBytes), 4, true);
    head.insert(head.end(), common.begin(), common.end());
    if (aifc) head.insert(head.end(), {0, 0});  // an empty compression name, padded
    putId(head, "SSND");
    put(head, static_cast<std::uint32_t>(8 + out.audioBytes), 4, true);
    put(head, 0, 4, true);  // offset
    put(head, 0, 4, true);  // block size
    return out;
}

}  // namespace

juce::int64 SoundChunks::declaredFrames(juce::int64 frameBytes) const {
    if (frameBytes <= 0) return 0;
    if (!declaredBytes) return heldBytes / frameBytes;
    return container == Container::Aiff ? commonFrames : *declaredBytes / frameBytes;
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
