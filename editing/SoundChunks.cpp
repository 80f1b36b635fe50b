#include "editing/SoundChunks.h"

#include "editing/AudioContent.h"
#include "editing/AudioEnd.h"
#include "format/Container.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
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
// The most bytes the walk ever looks through for what ends the audio: far
// over the longest audio the import reads (64 Mi values of 8 bytes), and
// safe to add to.
constexpr juce::int64 kMostLookedThrough = juce::int64{1} << 40;
// The one AIFF-C version there is.
constexpr std::uint32_t kAifcVersion = 0xA2805140u;
// The highest sample rate a file may state: the most a WAV file's can be as
// libsndfile reads it, into a signed 32-bit number.
constexpr double kMostRate = 2147483647.0;

// WAVE format tags read as samples: integer PCM, IEEE float, A-law, mu-law;
// WAVE_FORMAT_EXTENSIBLE names one of them in its sub-format.
constexpr std::uint16_t kTagPcm = 0x0001;
constexpr std::uint16_t kTagFloat = 0x0003;
constexpr std::uint16_t kTagAlaw = 0x0006;
constexpr std::uint16_t kTagMulaw = 0x0007;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

bool isSampleTag(std::uint16_t tag) { return tag == kTagPcm || tag == kTagFloat || tag == kTagAlaw || tag == kTagMulaw; }

// The Vorbis codec's format tags: its modes 1, 2 and 3, and each "plus".
bool isOggVorbisTag(std::uint32_t tag) { return (tag >= 0x674F && tag <= 0x6751) || (tag >= 0x676F && tag <= 0x6771); }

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

// The 80-bit IEEE 754 extended number at `b`, big-endian, in which AIFF
// states its sample rate: a sign bit, a 15-bit exponent biased by 16,383,
// and a 64-bit significand whose integer bit is stored. A significand of 64
// bits rounds to a double's 53 on the way, far below a rate's last digit.
// All exponent bits set is an infinity or not a number.
double extendedNumber(const unsigned char* b) {
    const int exponent = ((b[0] & 0x7F) << 8) | b[1];
    if (exponent == 0x7FFF) return std::numeric_limits<double>::quiet_NaN();
    std::uint64_t significand = 0;
    for (int i = 2; i < 10; ++i) significand = (significand << 8) | b[i];
    // The significand counts in units of 2^-63.
    const double magnitude = std::ldexp(static_cast<double>(significand), exponent - 16383 - 63);
    return (b[0] & 0x80) != 0 ? -magnitude : magnitude;
}

void put(std::vector<unsigned char>& out, std::uint32_t v, int bytes, bool bigEndian) {
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        out.push_back(static_cast<unsigned char>(v >> shift));
    }
}

void putId(std::vector<unsigned char>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// Chunk ids that writers and taggers put after the audio of a WAV or an
// AIFF file: metadata, tags, markers, instruments and filler. Only these end
// audio of unset length; audio bytes may spell any other four characters.
constexpr const char* kWaveTrailingIds[] = {"LIST", "id3 ", "ID3 ", "JUNK", "junk", "PAD ", "FLLR",
                                            "bext", "iXML", "axml", "cue ", "smpl", "inst", "fact",
                                            "_PMX", "acid", "PEAK", "DISP", "cart", "umid"};
constexpr const char* kAiffTrailingIds[] = {"NAME", "AUTH", "(c) ", "ANNO", "COMT", "MARK", "INST",
                                            "APPL", "ID3 ", "id3 ", "MIDI", "AESD", "CHAN", "PEAK"};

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
// bytes (none: up to `end`, where endOfUnsetAudio puts it), as far as the
// stream holds it.
void takeAudio(SoundChunks& out, StreamBytes& bytes, juce::int64 start, std::optional<juce::int64> declared,
               juce::int64 end) {
    const juce::int64 available = std::max<juce::int64>(0, bytes.size() - start);
    out.heldBytes = declared ? std::min(available, *declared) : std::clamp<juce::int64>(end - start, 0, available);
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

// The most audio bytes of `frameBytes`-byte frames of `channels` channels
// that the import reads when it reads at most `mostValues` values.
juce::int64 mostAudioBytes(std::int64_t mostValues, juce::int64 channels, juce::int64 frameBytes) {
    if (channels < 1 || frameBytes < 1) return kMostLookedThrough;
    const std::int64_t frames = mostValues / channels;
    if (frames > kMostLookedThrough / frameBytes) return kMostLookedThrough;
    return frames * frameBytes;
}

// Whether an AIFF common chunk's frame count of frames of `frameBytes` bytes
// is the length: not 0, which a writer that never went back leaves, and not
// a placeholder for audio far beyond what the import reads (the most whole
// frames below a placeholder length, as sox writes it).
bool isTrueCommonCount(juce::int64 frames, juce::int64 frameBytes) {
    return frames > 0 && (frames + 1) * frameBytes <= juce::int64{kPlaceholderLength};
}

// A data chunk length that is a placeholder of a writer that could not go
// back, or that stopped before it did: far beyond any length the import
// reads, or 0 where the stream holds bytes after the chunk's head.
bool isPlaceholderData(std::uint32_t size, juce::int64 body, const StreamBytes& bytes) {
    return size >= kPlaceholderLength || (size == 0 && bytes.size() > body);
}

// Whether a chunk is of the kinds in `ids`, which follow audio, with a length
// that is no placeholder.
bool followsAudio(const ChunkHead& chunk, ChunkIds ids) {
    return isOneOf(reinterpret_cast<const unsigned char*>(chunk.id.data()), ids) && chunk.size != 0 &&
           chunk.size < kPlaceholderLength;
}

// Whether an audio chunk met after one that declares no audio, with only
// chunks of the kinds in `ids` between them, holds the audio: where its
// length is 0 or a placeholder, or leads exactly (with its pad byte or, as
// the last chunk of a file may, without it) to a whole chunk of those kinds,
// or to what holds no audio up to `end`, the latest end of the container
// (tags, a second file: holdsNoAudio). Elsewhere its head is the first bytes
// of the empty chunk's audio, whose length was left unset.
bool holdsTheAudio(StreamBytes& bytes, const ChunkHead& chunk, juce::int64 end, bool bigEndian, ChunkIds ids) {
    if (chunk.size == 0 || chunk.size >= kPlaceholderLength) return true;
    const auto leadsOn = [&](juce::int64 next) {
        if (next > end) return false;
        bool chunkFollows = false;
        walkChunks(bytes, next, end, bigEndian, [&](const ChunkHead& after) {
            chunkFollows = followsAudio(after, ids) && after.body + after.size <= end;
            return false;
        });
        return chunkFollows || holdsNoAudio(bytes, next, end, bigEndian, ids);
    };
    return leadsOn(chunk.next()) || ((chunk.size & 1u) && leadsOn(chunk.body + chunk.size));
}

std::optional<SoundChunks> findWave(StreamBytes& bytes, const std::array<unsigned char, 12>& riff, std::int64_t mostValues) {
    const bool bigEndian = std::memcmp(riff.data(), "RIFX", 4) == 0;
    const bool rf64 = std::memcmp(riff.data(), "RF64", 4) == 0;
    std::vector<unsigned char> format;
    std::optional<Ds64Lengths> ds64;
    std::optional<ChunkHead> data;
    // Where the container of audio from `audioAt` ends: at the end of the
    // stream, or sooner at every end the file states truly.
    const auto containerEnd = [&](juce::int64 audioAt) {
        juce::int64 end = bytes.size();
        if (const auto stated = statedEnd(chunkWord(riff.data() + 4, 4, bigEndian), kPlaceholderLength, audioAt))
            end = std::min(end, *stated);
        if (ds64) {
            if (const auto stated = statedEnd(ds64->riff, std::uint64_t{1} << 62, audioAt)) end = std::min(end, *stated);
        }
        return end;
    };
    // A data chunk of 0 bytes from which chunks of the kinds that follow
    // audio lead to another data chunk is empty indeed, and the other holds
    // the audio: its head is never read as samples.
    bool emptySoFar = false;
    walkChunks(bytes, 12, bytes.size(), bigEndian, [&](const ChunkHead& chunk) {
        if (chunk.is("fmt ") && format.empty()) {
            format.resize(std::min<std::size_t>(chunk.size, kWaveFormatBytes));
            format.resize(bytes.get(chunk.body, format.data(), format.size()));
            if (format.empty()) format.push_back(0);  // found, if useless: later ones are not looked at
        } else if (rf64 && chunk.is("ds64") && !ds64 && chunk.size >= 16) {
            ds64 = ds64At(bytes, chunk.body);
        } else if (chunk.is("data") &&
                   (!data || (emptySoFar && holdsTheAudio(bytes, chunk, containerEnd(chunk.body), bigEndian,
                                                          kWaveTrailingIds)))) {
            data = chunk;
            emptySoFar = chunk.size == 0;
        } else if (emptySoFar && !followsAudio(chunk, kWaveTrailingIds)) {
            emptySoFar = false;
        }
        if (format.empty() || !data || emptySoFar) return true;
        // RF64 may keep its ds64 chunk after the audio: the walk goes on past
        // a data chunk whose length it can step over.
        return rf64 && !ds64 && !isPlaceholderData(data->size, data->body, bytes);
    });
    if (format.size() < kPlainWaveFormatBytes || !data) return std::nullopt;

    // WAVE_FORMAT_EXTENSIBLE names the encoding in its sub-format, whose GUID
    // opens with the tag as a 32-bit number in the file's byte order (RIFX
    // too), and libsndfile wants its fields whole.
    std::uint32_t tag = chunkWord(format.data(), 2, bigEndian);
    if (tag == kTagExtensible) {
        if (format.size() < kWaveFormatBytes) return std::nullopt;
        tag = chunkWord(format.data() + 24, 4, bigEndian);
    }
    if (tag > 0xFFFF || !isSampleTag(static_cast<std::uint16_t>(tag))) return std::nullopt;

    const juce::int64 body = data->body;
    const bool placeholder = isPlaceholderData(data->size, body, bytes);
    // Where the audio ends at the latest: at the end of the stream, or sooner
    // at every end of the container the file states truly, so that a tag or
    // a second file appended to this one is never read as its audio.
    juce::int64 end = containerEnd(body);
    // The most frames the import reads.
    const juce::int64 channels = chunkWord(format.data() + 2, 2, bigEndian);
    const juce::int64 bits = chunkWord(format.data() + 14, 2, bigEndian);
    const juce::int64 sampleBytes = tag == kTagFloat ? (bits > 32 ? 8 : 4)
                                    : tag == kTagAlaw || tag == kTagMulaw ? 1
                                                                          : (bits + 7) / 8;
    const juce::int64 frameBytes = std::max<juce::int64>(1, channels * sampleBytes);
    const juce::int64 mostFrames = channels < 1 ? INT64_MAX : mostValues / channels;
    // RF64 without a ds64 chunk before the audio: one may stand after it,
    // unless the file is too long to look through.
    if (rf64 && !ds64 && (end - body - kMostBytesBesideAudio) / frameBytes <= mostFrames) {
        ds64 = ds64AfterAudio(bytes, body, end, mostAudioBytes(mostValues, channels, frameBytes));
        end = std::min(end, containerEnd(body));
    }

    // RF64 keeps the real length in ds64 whatever the data chunk's 32-bit
    // field says; a ds64 length of 0 or all ones is a placeholder as a data
    // length is. A data chunk of 0 bytes followed by nothing but chunks to
    // the container's end is empty indeed.
    std::optional<juce::int64> declared = data->size;
    if (ds64 && ds64->data != 0 && ds64->data != UINT64_MAX) {
        declared = static_cast<juce::int64>(std::min<std::uint64_t>(ds64->data, INT64_MAX));
    } else if (placeholder) {
        declared = std::nullopt;
        if (data->size == 0 && holdsChunksOnly(bytes, body, end, bigEndian, kWaveTrailingIds)) {
            declared = 0;
        } else {
            UnsetAudio unset;
            unset.start = body;
            unset.end = end;
            unset.frameBytes = frameBytes;
            unset.mostFrames = mostFrames;
            unset.bigEndian = bigEndian;
            unset.zeroPadMayEnd = channels == 1 && sampleBytes == 1;
            unset.trailingIds = kWaveTrailingIds;
            end = endOfUnsetAudio(bytes, unset);
        }
    }

    SoundChunks out;
    out.container = SoundChunks::Container::Wav;
    out.declaredBytes = declared;
    takeAudio(out, bytes, body, declared, end);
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
    // Where the form of audio from `audioAt` ends: at the end of the stream,
    // or sooner where its length states it truly.
    const auto formEnd = [&](juce::int64 audioAt) {
        juce::int64 end = bytes.size();
        if (const auto stated = statedEnd(chunkWord(form.data() + 4, 4, true), kPlaceholderLength, audioAt))
            end = std::min(end, *stated);
        return end;
    };
    std::vector<unsigned char> common;
    std::uint32_t commonSize = 0;
    std::optional<ChunkHead> sound;
    std::array<unsigned char, 8> soundFields{};
    // As in WAV: a sound chunk that declares no audio (0 bytes, or its
    // offset fields alone) from which chunks of the kinds that follow audio
    // lead to another sound chunk is empty indeed, and the other holds the
    // audio where it leads on (holdsTheAudio).
    bool emptySoFar = false;
    walkChunks(bytes, 12, bytes.size(), true, [&](const ChunkHead& chunk) {
        if (chunk.is("COMM") && common.empty()) {
            commonSize = chunk.size;
            common.resize(std::min<std::size_t>(chunk.size, kAifcCommonBytes));
            common.resize(bytes.get(chunk.body, common.data(), common.size()));
            if (common.empty()) common.push_back(0);
        } else if (chunk.is("SSND") &&
                   (!sound || (emptySoFar && holdsTheAudio(bytes, chunk, formEnd(chunk.body), true, kAiffTrailingIds)))) {
            sound = chunk;
            // A length of 0 may be a placeholder, with the fields after it.
            if ((chunk.size < 8 && chunk.size != 0) || bytes.get(chunk.body, soundFields.data(), 8) != 8)
                soundFields = {};
            emptySoFar = chunk.size < kPlaceholderLength &&
                         juce::int64{chunk.size} - 8 - juce::int64{chunkWord(soundFields.data(), 4, true)} <= 0;
        } else if (emptySoFar && !followsAudio(chunk, kAiffTrailingIds)) {
            emptySoFar = false;
        }
        return common.empty() || !sound || emptySoFar;
    });
    if (common.size() < kAiffCommonBytes || !sound) return std::nullopt;
    // The rate is checked on the common chunk's own number: libsndfile
    // refuses a negative one but takes one below 1 (0 too) for 1 Hz, and one
    // past 2^30, an infinity or what is not a number for some rate of
    // millions. One that rounds to none from 1 Hz to the highest is
    // declined, as a WAV file's rate of 0 is; what is not a number passes
    // neither test.
    const double rate = extendedNumber(common.data() + 8);
    if (!(rate >= 0.5 && rate < kMostRate + 0.5)) return std::nullopt;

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
    out.commonFrames = chunkWord(common.data() + 2, 4, true);
    out.commonRate = rate;
    // The samples begin after the sound chunk's offset and block size fields
    // and as many bytes again as the offset says.
    const juce::int64 offset = chunkWord(soundFields.data(), 4, true);
    const juce::int64 audioAt = sound->body + 8 + offset;
    // A sound chunk's length counts where it is true: not a placeholder, and
    // not a length that declares no audio (0, or the 8 bytes of the offset
    // fields alone) with bytes after it: writers to a pipe leave either,
    // with the offset fields and the audio after all the same. Such audio
    // ends where endOfUnsetAudio puts it, within the form where its length
    // is true; the common chunk's count, where it is true, bounds it too
    // (declaredFrames), and what it declares is audio. Nothing but chunks
    // after a length that declares no audio is an empty sound chunk indeed.
    juce::int64 end = formEnd(audioAt);
    const juce::int64 declared = juce::int64{sound->size} - 8 - offset;
    const juce::int64 counted = sound->body + sound->size;
    if (sound->size < kPlaceholderLength && (declared > 0 || bytes.size() <= std::max(counted, audioAt))) {
        out.declaredBytes = std::max<juce::int64>(0, declared);
    } else if (declared <= 0 && holdsChunksOnly(bytes, counted + (sound->size & 1u), end, true, kAiffTrailingIds)) {
        out.declaredBytes = 0;
    } else {
        const std::string_view kind(type.data(), type.size());
        const juce::int64 channels = chunkWord(common.data(), 2, true);
        const juce::int64 sampleBytes = kind == "fl64" || kind == "FL64"                                  ? 8
                                        : kind == "fl32" || kind == "FL32" || kind == "in32" || kind == "23ni" ? 4
                                        : kind == "in24" || kind == "42n1"                                  ? 3
                                        : kind == "ulaw" || kind == "ULAW" || kind == "alaw" || kind == "ALAW" ? 1
                                        : (juce::int64{chunkWord(common.data() + 6, 2, true)} + 7) / 8;
        UnsetAudio unset;
        unset.start = audioAt;
        unset.end = end;
        unset.frameBytes = std::max<juce::int64>(1, channels * sampleBytes);
        unset.mostFrames = channels < 1 ? INT64_MAX : mostValues / channels;
        // What a true frame count declares and the file holds is audio.
        if (isTrueCommonCount(out.commonFrames, unset.frameBytes)) unset.trueBytes = out.commonFrames * unset.frameBytes;
        unset.bigEndian = true;
        // In 8-bit mono whose zero byte is no silence (unsigned bytes, the
        // A-law and mu-law codes), a last zero byte that makes the audio
        // even is the sound chunk's pad byte, as in WAV.
        unset.zeroPadMayEnd = channels == 1 && sampleBytes == 1 &&
                              (kind == "ulaw" || kind == "ULAW" || kind == "alaw" || kind == "ALAW" || kind == "raw ");
        unset.trailingIds = kAiffTrailingIds;
        end = endOfUnsetAudio(bytes, unset);
    }
    takeAudio(out, bytes, audioAt, out.declaredBytes, end);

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

std::optional<OggInWave> findOggInWave(juce::InputStream& stream) {
    StreamBytes bytes(stream);
    std::array<unsigned char, 12> riff{};
    if (bytes.get(0, riff.data(), 12) != 12 || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<std::uint32_t> tag;
    std::optional<ChunkHead> data;
    walkChunks(bytes, 12, bytes.size(), false, [&](const ChunkHead& chunk) {
        if (chunk.is("fmt ") && !tag) {
            std::array<unsigned char, 2> field{};
            tag = chunk.size >= 2 && bytes.get(chunk.body, field.data(), 2) == 2 ? chunkWord(field.data(), 2, false) : 0;
        } else if (chunk.is("data")) {
            data = chunk;
        }
        return !data;
    });
    if (!tag || !isOggVorbisTag(*tag) || !data) return std::nullopt;
    // The Ogg pages carry their own lengths: a length the writer never
    // filled in leaves the stream to run to the end of the file.
    const juce::int64 held = std::max<juce::int64>(0, bytes.size() - data->body);
    const juce::int64 declared = data->size == 0 || data->size >= kPlaceholderLength ? held : juce::int64{data->size};
    return OggInWave{bytes.start() + data->body, std::min(held, declared)};
}

juce::int64 SoundChunks::declaredFrames(juce::int64 frameBytes) const {
    if (frameBytes <= 0) return 0;
    const juce::int64 held = heldBytes / frameBytes;
    // The common chunk's count is the length where it is true: not 0, which
    // a writer that never went back leaves, and not a placeholder for audio
    // far beyond what the import reads (the most whole frames below a
    // placeholder length, as sox writes it). Otherwise the sound chunk's
    // length or what the file holds decides, as for WAV.
    if (container == Container::Aiff && isTrueCommonCount(commonFrames, frameBytes)) return declaredBytes ? commonFrames : std::min(commonFrames, held);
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
