// Audio whose length a writer left unset runs to the end of the file less
// only what is certainly not audio. Proven against closed twins: random audio
// in every encoding libsndfile writes as WAV, WAVE_FORMAT_EXTENSIBLE, RF64,
// AIFF and AIFF-C, mono and stereo, with silence, with tails of zero bytes
// and with last bytes that spell chunk ids and small lengths, is written
// closed by libsndfile, then again with each unset length a writer leaves
// patched into its head and with each kind of trailer taggers and writers put
// after audio; every such file imports to exactly the floats of its twin.
#include "editing/AudioReader.h"

#include "support/AudioFiles.h"
#include "support/LibraryFiles.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tw6::maker {
namespace {

using core::usertext::MakerFileFailure;
using tw6::test::chunkOf;
using tw6::test::id3v1Tag;
using tw6::test::id3v2Tag;
using tw6::test::putBe;
using tw6::test::putLe;
using Bytes = std::vector<std::uint8_t>;

// The seed of every case; TW6_UNSET_LENGTH_SEED replays another.
constexpr std::uint32_t kSeed = 69012026;
// Cases per encoding and channel count, each read with several unset
// lengths: sized to run in a few seconds under the sanitizers.
constexpr int kCasesPerEncoding = 6;
constexpr int kUnsetVariantsPerCase = 4;

// libsndfile writes into memory through these.
struct MemoryFile {
    Bytes bytes;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : memoryLength(user);
    f->position = base + offset;
    return f->position;
}
sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(memoryLength(user) - f->position, 0, count);
    std::memcpy(out, f->bytes.data() + f->position, static_cast<std::size_t>(n));
    f->position += n;
    return n;
}
sf_count_t memoryWrite(const void* in, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    if (static_cast<std::size_t>(f->position + count) > f->bytes.size())
        f->bytes.resize(static_cast<std::size_t>(f->position + count));
    std::memcpy(f->bytes.data() + f->position, in, static_cast<std::size_t>(count));
    f->position += count;
    return count;
}
sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// The values written with libsndfile as `format`; none where it writes no
// such file.
std::optional<Bytes> writtenByLibsndfile(int format, int channels, const std::vector<double>& values) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) return std::nullopt;
    MemoryFile file;
    SF_VIRTUAL_IO io = {memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    {
        std::unique_ptr<SNDFILE, SndfileCloser> f(sf_open_virtual(&io, SFM_WRITE, &info, &file));
        if (!f) return std::nullopt;
        sf_command(f.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
        const auto frames = static_cast<sf_count_t>(values.size() / static_cast<std::size_t>(channels));
        if (sf_writef_double(f.get(), values.data(), frames) != frames) return std::nullopt;
    }
    return file.bytes;
}

bool isId(const Bytes& b, std::size_t at, const char* id) { return at + 4 <= b.size() && std::memcmp(&b[at], id, 4) == 0; }

std::uint32_t load32(const Bytes& b, std::size_t at, bool bigEndian) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{b[at + static_cast<std::size_t>(bigEndian ? 3 - i : i)]} << (8 * i);
    return v;
}

void store32(Bytes& b, std::size_t at, std::uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(bigEndian ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void store64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where the fields of a closed file lie that a writer leaves unset.
struct Layout {
    bool aiff = false;
    bool bigEndian = false;
    bool rf64 = false;
    std::size_t audioAt = 0;     // first audio byte
    std::size_t audioBytes = 0;  // as the closed file declares it
    std::size_t lengthAt = 0;    // the data chunk's or sound chunk's length field
    std::size_t ds64At = 0;      // RF64: the ds64 chunk's contents
    std::size_t commonAt = 0;    // AIFF: the common chunk's contents
};

std::optional<Layout> layoutOf(const Bytes& b) {
    Layout l;
    l.aiff = isId(b, 0, "FORM");
    l.bigEndian = l.aiff || isId(b, 0, "RIFX");
    l.rf64 = isId(b, 0, "RF64");
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = load32(b, at + 4, l.bigEndian);
        if (isId(b, at, "ds64")) l.ds64At = at + 8;
        if (isId(b, at, "COMM")) l.commonAt = at + 8;
        if (isId(b, at, "data")) {
            l.lengthAt = at + 4;
            l.audioAt = at + 8;
            l.audioBytes = l.rf64 ? static_cast<std::size_t>(b[l.ds64At + 8] | b[l.ds64At + 9] << 8 |
                                                             b[l.ds64At + 10] << 16 | b[l.ds64At + 11] << 24)
                                  : size;
            return l;
        }
        if (isId(b, at, "SSND")) {
            l.lengthAt = at + 4;
            l.audioAt = at + 16 + load32(b, at + 8, true);
            l.audioBytes = size - 8 - load32(b, at + 8, true);
            return l;
        }
        at += 8 + size + (size & 1u);
    }
    return std::nullopt;
}

// Chunks writers and taggers put after the audio, each padded.
Bytes trailingChunks(bool aiff, bool bigEndian, std::mt19937& rng) {
    const Bytes text = {'S', 'n', 'a', 'r', 'e', ' ', 'h', 'i', 't'};
    if (aiff) {
        Bytes out = chunkOf("ANNO", text, true);
        const Bytes name = chunkOf("NAME", Bytes(text.begin(), text.begin() + 5), true);
        out.insert(out.end(), name.begin(), name.end());
        if (rng() % 2) {
            const Bytes tag = chunkOf("ID3 ", id3v2Tag(120, false), true);
            out.insert(out.end(), tag.begin(), tag.end());
        }
        return out;
    }
    Bytes info = {'I', 'N', 'F', 'O'};
    const Bytes entry = chunkOf("INAM", text, bigEndian);
    info.insert(info.end(), entry.begin(), entry.end());
    Bytes out = chunkOf("LIST", info, bigEndian);
    const Bytes tag = chunkOf("id3 ", id3v2Tag(90, false), bigEndian);
    const Bytes junk = chunkOf("JUNK", Bytes(27, 0), bigEndian);
    if (rng() % 2) out.insert(out.end(), tag.begin(), tag.end());
    if (rng() % 2) out.insert(out.end(), junk.begin(), junk.end());
    return out;
}

enum class Trailer { None, Id3v1, Id3v2, Id3v2Footer, Id3v2AndV1, SecondWave, SecondAiff, Chunks, ChunksAndId3v1, Count };

const char* nameOf(Trailer t) {
    switch (t) {
    case Trailer::None: return "nothing after";
    case Trailer::Id3v1: return "ID3v1 after";
    case Trailer::Id3v2: return "ID3v2 after";
    case Trailer::Id3v2Footer: return "ID3v2 with a footer after";
    case Trailer::Id3v2AndV1: return "ID3v2 and ID3v1 after";
    case Trailer::SecondWave: return "a second WAV after";
    case Trailer::SecondAiff: return "a second AIFF after";
    case Trailer::Chunks: return "chunks after";
    case Trailer::ChunksAndId3v1: return "chunks and ID3v1 after";
    case Trailer::Count: break;
    }
    return "";
}

struct Encoding {
    std::string name;
    int format;
};

// Every encoding libsndfile writes into each container it writes.
std::vector<Encoding> encodings() {
    struct Named {
        const char* name;
        int value;
    };
    const Named majors[] = {{"WAV", SF_FORMAT_WAV}, {"WAVEX", SF_FORMAT_WAVEX}, {"RF64", SF_FORMAT_RF64}, {"AIFF", SF_FORMAT_AIFF}};
    const Named subs[] = {{"S8", SF_FORMAT_PCM_S8}, {"U8", SF_FORMAT_PCM_U8}, {"16", SF_FORMAT_PCM_16},
                          {"24", SF_FORMAT_PCM_24}, {"32", SF_FORMAT_PCM_32}, {"FLOAT", SF_FORMAT_FLOAT},
                          {"DOUBLE", SF_FORMAT_DOUBLE}, {"ALAW", SF_FORMAT_ALAW}, {"ULAW", SF_FORMAT_ULAW}};
    const Named endians[] = {{"", SF_ENDIAN_FILE}, {" BIG", SF_ENDIAN_BIG}, {" LITTLE", SF_ENDIAN_LITTLE}};
    std::vector<Encoding> out;
    for (const Named& major : majors) {
        for (const Named& sub : subs) {
            for (const Named& endian : endians) {
                SF_INFO info{};
                info.samplerate = 44100;
                info.channels = 1;
                info.format = major.value | sub.value | endian.value;
                if (!sf_format_check(&info)) continue;
                // Only byte orders that make another file than the file's own.
                if (endian.value == SF_ENDIAN_BIG && major.value != SF_FORMAT_WAV) continue;
                if (endian.value == SF_ENDIAN_LITTLE && major.value != SF_FORMAT_AIFF) continue;
                out.push_back({std::string(major.name) + " " + sub.name + endian.name, info.format});
            }
        }
    }
    return out;
}

class SoundChunksUnsetLength : public ::testing::Test {
protected:
    AudioFormats formats;
    AudioReader reader = formats.reader();
    tw6::test::TempDir dir;

    int written = 0;

    // Each file under a name of its own: truncating a file to write it again
    // costs a file system more than making a new one.
    std::optional<std::vector<float>> read(const Bytes& bytes, const char* name) {
        const std::string path = dir.file(std::to_string(++written) + name);
        tw6::test::writeFile(path, bytes);
        MakerFileFailure failure{};
        auto r = reader.read(path, failure);
        if (!r.ok()) return std::nullopt;
        return r->pcm;
    }
};

// Random audio: a tone with noise, stretches of silence, and a tail of
// silence in some cases; values stay off full scale, where a zero byte of
// 8-bit WAV would stand for full-scale negative (see below).
std::vector<double> randomValues(std::mt19937& rng, int channels, std::size_t frames) {
    std::uniform_real_distribution<double> noise(-0.9, 0.9);
    std::vector<double> v(frames * static_cast<std::size_t>(channels));
    const std::size_t silentFrom = rng() % 3 == 0 ? frames - std::min<std::size_t>(frames, 1 + rng() % 20) : frames;
    const bool silentRight = channels == 2 && rng() % 4 == 0;
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const bool silent = f >= silentFrom || (c == 1 && silentRight) || (f / 16) % 7 == 3;
            v[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = silent ? 0.0 : noise(rng);
        }
    return v;
}

// Last bytes of audio that look like something else: a chunk head of
// printable bytes with a small length leading to the end, an allowed id with
// an empty length, zero bytes.
Bytes lookalikeTail(std::mt19937& rng, bool bigEndian) {
    const auto size = [&](Bytes& b, std::uint32_t v) { bigEndian ? putBe(b, v, 4) : putLe(b, v, 4); };
    Bytes t;
    switch (rng() % 5) {
    case 0:  // the converter's float sample 0.1887 and a sample of 0.0
        t = {0x41, 0x41, 0x41, 0x3E};
        size(t, 0);
        break;
    case 1: {  // printable id, a small length, its body, reaching the end
        for (int i = 0; i < 4; ++i) t.push_back(static_cast<std::uint8_t>('A' + rng() % 26));
        const std::uint32_t n = 1 + rng() % 7;
        size(t, n);
        for (std::uint32_t i = 0; i < n; ++i) t.push_back(static_cast<std::uint8_t>('a' + rng() % 26));
        break;
    }
    case 2:  // an id that trails audio, with a length of nothing
        t = {'L', 'I', 'S', 'T'};
        size(t, 0);
        break;
    case 3:  // zero bytes
        t.assign(1 + rng() % 12, 0);
        break;
    default:  // "TAG" near, but not at, the place of an ID3v1 tag
        t = {'T', 'A', 'G', 'x', 'y'};
        break;
    }
    return t;
}

// Last bytes of AIFF audio that spell what ends audio of unset length: a
// trailing chunk leading exactly to the end, an ID3v2 tag's head whose size
// does, a second file's head with its common chunk. Where the common chunk's
// frame count is true, they are audio all the same.
Bytes aiffTrailerTail(std::mt19937& rng) {
    switch (rng() % 5) {
    case 0: return chunkOf("ANNO", {'S', 'n', 'a', 'r'}, true);
    case 1: return chunkOf("COMT", {0, 0}, true);
    case 2: return chunkOf("MARK", {0, 0, 0, 0, 0, 0}, true);
    case 3: return {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 'x', 'y'};
    default: return {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 18};
    }
}

TEST_F(SoundChunksUnsetLength, EveryUnsetLengthReadsAsItsClosedTwin) {
    std::uint32_t seed = kSeed;
    if (const char* replay = std::getenv("TW6_UNSET_LENGTH_SEED")) seed = static_cast<std::uint32_t>(std::strtoul(replay, nullptr, 10));
    std::cout << "seed " << seed << " (TW6_UNSET_LENGTH_SEED replays it)\n";
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 rng(seed);

    int cases = 0;
    int failures = 0;
    for (const Encoding& encoding : encodings()) {
        for (int channels : {1, 2}) {
            for (int k = 0; k < kCasesPerEncoding; ++k) {
                const std::size_t frames = 24 + rng() % 300;
                const std::vector<double> values = randomValues(rng, channels, frames);
                std::optional<Bytes> closed = writtenByLibsndfile(encoding.format, channels, values);
                ASSERT_TRUE(closed) << encoding.name;
                const std::optional<Layout> layout = layoutOf(*closed);
                ASSERT_TRUE(layout) << encoding.name;
                const Layout& l = *layout;
                // Look-alike bytes over the last audio bytes; in AIFF, also
                // what would end the audio but for a true frame count, which
                // then every variant keeps.
                std::string tail = "random audio";
                const bool trueCount = l.aiff && rng() % 3 == 0;
                if (trueCount || rng() % 2) {
                    const Bytes t = trueCount ? aiffTrailerTail(rng) : lookalikeTail(rng, l.bigEndian);
                    if (t.size() <= l.audioBytes) {
                        std::copy(t.begin(), t.end(), closed->begin() + static_cast<long>(l.audioAt + l.audioBytes - t.size()));
                        tail = "ends in bytes";
                        for (std::uint8_t b : t) tail += " " + std::to_string(b);
                    }
                }
                // A zero byte that ends 8-bit mono audio of unset length with
                // an even count of bytes is the chunk's pad byte where it is
                // loud (unsigned 8-bit, or the A-law and mu-law code furthest
                // from silence), never how a take ends: in WAV, and in AIFF
                // but for its signed bytes, where a zero byte is silence.
                const int sub = encoding.format & SF_FORMAT_SUBMASK;
                const bool zeroIsLoud = channels == 1 && (sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_ALAW ||
                                                          sub == SF_FORMAT_ULAW || (!l.aiff && sub == SF_FORMAT_PCM_S8));
                if (zeroIsLoud && l.audioBytes % 2 == 0 && (*closed)[l.audioAt + l.audioBytes - 1] == 0)
                    (*closed)[l.audioAt + l.audioBytes - 1] = 1;

                const std::optional<std::vector<float>> twin = read(*closed, "closed.wav");
                ASSERT_TRUE(twin) << encoding.name << ": the closed twin does not read";
                const std::size_t twinFrames = twin->size() / static_cast<std::size_t>(channels);
                ASSERT_GT(twinFrames, 0u) << encoding.name;

                for (int v = 0; v < kUnsetVariantsPerCase; ++v) {
                    ++cases;
                    Bytes bytes = *closed;
                    Layout at = l;
                    const auto trailer = static_cast<Trailer>(rng() % static_cast<unsigned>(Trailer::Count));
                    std::string what = encoding.name + " " + std::to_string(channels) + "ch " +
                                       std::to_string(frames) + " frames, " + tail + ", " + nameOf(trailer);
                    if (trueCount) what += ", COMM frames true";
                    // An empty data chunk before the one that holds the
                    // audio, as a writer that began the audio anew leaves it.
                    if (!l.aiff && rng() % 4 == 0) {
                        const Bytes empty = chunkOf("data", {}, l.bigEndian);
                        bytes.insert(bytes.begin() + static_cast<long>(l.lengthAt - 4), empty.begin(), empty.end());
                        at.lengthAt += empty.size();
                        at.audioAt += empty.size();
                        if (!l.rf64) store32(bytes, 4, load32(bytes, 4, l.bigEndian) + static_cast<std::uint32_t>(empty.size()), l.bigEndian);
                        what += ", an empty data chunk before";
                    }
                    // Chunks go inside the container, whose length, where it
                    // stays true, counts them; after audio of an odd length,
                    // some writers leave out the pad byte before them.
                    if (trailer == Trailer::Chunks || trailer == Trailer::ChunksAndId3v1) {
                        if (l.audioBytes % 2 == 1 && bytes.size() == at.audioAt + l.audioBytes + 1 && rng() % 2) {
                            bytes.pop_back();
                            what += ", no pad byte";
                        }
                        const Bytes c = trailingChunks(l.aiff, l.bigEndian, rng);
                        bytes.insert(bytes.end(), c.begin(), c.end());
                        if (l.rf64) store64(bytes, l.ds64At, bytes.size() - 8);
                        else store32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8), l.bigEndian);
                    }
                    // The unset lengths.
                    if (l.aiff) {
                        const std::uint32_t sounds[] = {0u, 8u, 0xFFFFFFFFu, 0x7F000008u};
                        const std::uint32_t sound = sounds[static_cast<std::size_t>(v) % 4];
                        store32(bytes, at.lengthAt, sound, true);
                        const std::uint32_t soxCommon = static_cast<std::uint32_t>(0x7F000000u / (l.audioBytes / twinFrames));
                        const std::uint32_t commons[] = {load32(bytes, at.commonAt + 2, true), 0u, soxCommon};
                        const std::uint32_t common = trueCount ? commons[0] : commons[rng() % 3];
                        store32(bytes, at.commonAt + 2, common, true);
                        const std::uint32_t forms[] = {load32(bytes, 4, true), 0u, 0xFFFFFFFFu, 0x7F000050u};
                        const std::uint32_t form = forms[rng() % 4];
                        store32(bytes, 4, form, true);
                        what += ", SSND " + std::to_string(sound) + ", COMM frames " + std::to_string(common) + ", FORM " +
                                std::to_string(form);
                    } else if (l.rf64) {
                        const std::uint64_t datas[] = {0, UINT64_MAX};
                        const std::uint64_t data = datas[static_cast<std::size_t>(v) % 2];
                        store64(bytes, at.ds64At + 8, data);
                        const std::uint64_t riffs[] = {bytes.size() - 8, 0, UINT64_MAX};
                        const std::uint64_t riff = riffs[rng() % 3];
                        store64(bytes, at.ds64At, riff);
                        const std::uint32_t field = rng() % 2 ? 0u : 0xFFFFFFFFu;
                        store32(bytes, at.lengthAt, field, false);
                        what += ", ds64 data " + std::to_string(data) + ", ds64 RF64 " + std::to_string(riff) +
                                ", data " + std::to_string(field);
                    } else {
                        const std::uint32_t datas[] = {0u, 0xFFFFFFFFu, 0x7FFFF000u, 0x7FFFFFFFu};
                        const std::uint32_t data = datas[static_cast<std::size_t>(v) % 4];
                        store32(bytes, at.lengthAt, data, l.bigEndian);
                        const std::uint32_t riffs[] = {load32(bytes, 4, l.bigEndian), 0u,
                                                       static_cast<std::uint32_t>(at.audioAt - 8), 0xFFFFFFFFu, 0x7FFFF024u};
                        const std::uint32_t riff = riffs[rng() % 5];
                        store32(bytes, 4, riff, l.bigEndian);
                        what += ", data " + std::to_string(data) + ", RIFF " + std::to_string(riff);
                    }
                    // What follows the container.
                    Bytes after;
                    switch (trailer) {
                    case Trailer::Id3v1:
                    case Trailer::ChunksAndId3v1: after = id3v1Tag(); break;
                    case Trailer::Id3v2: after = id3v2Tag(100 + rng() % 400, false); break;
                    case Trailer::Id3v2Footer: after = id3v2Tag(100 + rng() % 400, true); break;
                    case Trailer::Id3v2AndV1: {
                        after = id3v2Tag(100 + rng() % 400, rng() % 2);
                        const Bytes v1 = id3v1Tag();
                        after.insert(after.end(), v1.begin(), v1.end());
                        break;
                    }
                    case Trailer::SecondWave:
                    case Trailer::SecondAiff: {
                        const int format = trailer == Trailer::SecondWave ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                                                                          : SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
                        after = *writtenByLibsndfile(format, 1, std::vector<double>(50 + rng() % 50, 0.25));
                        break;
                    }
                    default: break;
                    }
                    bytes.insert(bytes.end(), after.begin(), after.end());

                    const std::optional<std::vector<float>> unset = read(bytes, l.aiff ? "unset.aif" : "unset.wav");
                    std::string wrong;
                    if (!unset) wrong = "refused";
                    else if (unset->size() != twin->size())
                        wrong = std::to_string(unset->size() / static_cast<std::size_t>(channels)) + " frames where the twin has " +
                                std::to_string(twin->size() / static_cast<std::size_t>(channels));
                    else if (std::memcmp(unset->data(), twin->data(), twin->size() * sizeof(float)) != 0)
                        wrong = "other values";
                    if (!wrong.empty() && ++failures <= 20)
                        ADD_FAILURE() << what << ": " << wrong << " (seed " << seed << ")";
                }
            }
        }
    }
    std::cout << cases << " files of unset length, " << failures << " read otherwise than their twins\n";
    EXPECT_EQ(failures, 0);
    EXPECT_GT(cases, 1000);
}

}  // namespace
}  // namespace tw6::maker
