#include "editing/SndfileAudioFormat.h"

#include "editing/DecoderStreams.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tw6::maker {

namespace {

// Frames decoded per call into the reader's interleaving buffer.
constexpr int kChunkFrames = 4096;

// libsndfile reads the toolkit's stream through these, so it sees only what
// the stream gives (a file, or a stream the second pass rewinds between
// formats). Positions are the stream's own.
sf_count_t streamLength(void* user) { return static_cast<juce::InputStream*>(user)->getTotalLength(); }

sf_count_t streamSeek(sf_count_t offset, int whence, void* user) {
    return seekStream(*static_cast<juce::InputStream*>(user), offset, whence);
}

sf_count_t streamRead(void* destination, sf_count_t count, void* user) {
    auto* stream = static_cast<juce::InputStream*>(user);
    auto* bytes = static_cast<char*>(destination);
    sf_count_t done = 0;
    while (done < count) {
        const int want = static_cast<int>(std::min<sf_count_t>(count - done, 1 << 30));
        const int got = stream->read(bytes + done, want);
        if (got <= 0) break;
        done += got;
    }
    return done;
}

sf_count_t streamWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t streamTell(void* user) { return static_cast<juce::InputStream*>(user)->getPosition(); }

SF_VIRTUAL_IO streamIo() { return {streamLength, streamSeek, streamRead, streamWrite, streamTell}; }

// The first bytes of a stream, read from where it stands and put back.
std::array<char, 12> containerHead(juce::InputStream& stream) {
    std::array<char, 12> head{};
    const juce::int64 start = stream.getPosition();
    if (stream.read(head.data(), 12) != 12) head = {};
    stream.setPosition(start);
    return head;
}

bool isWavContainer(const std::array<char, 12>& head) {
    return (std::memcmp(head.data(), "RIFF", 4) == 0 || std::memcmp(head.data(), "RIFX", 4) == 0 ||
            std::memcmp(head.data(), "RF64", 4) == 0) &&
           std::memcmp(head.data() + 8, "WAVE", 4) == 0;
}

bool isAiffContainer(const std::array<char, 12>& head) {
    return std::memcmp(head.data(), "FORM", 4) == 0 &&
           (std::memcmp(head.data() + 8, "AIFF", 4) == 0 || std::memcmp(head.data() + 8, "AIFC", 4) == 0);
}

// Chunks looked at for the format chunk before the audio is assumed to be
// something else than MPEG: writers put it first, after at most a few.
constexpr int kMostChunksBeforeFormat = 64;

// Whether the WAVE stream's format chunk names MPEG audio (a plain tag or an
// extensible one's sub-format). libsndfile hands such audio to libmpg123
// without asking it to be quiet, and that decoder then writes its warnings
// about broken frames to standard error, which the programs keep for
// themselves. Only the tag is looked at: every other byte is libsndfile's to
// read, so a file this walk misjudges is still read or refused by it.
bool wavCarriesMpeg(juce::InputStream& stream, bool bigEndian) {
    constexpr std::uint16_t kMpeg = 0x0050;
    constexpr std::uint16_t kMpegLayer3 = 0x0055;
    constexpr std::uint16_t kExtensible = 0xFFFE;
    const auto word = [bigEndian](const unsigned char* b, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(b[bigEndian ? bytes - 1 - i : i]) << (8 * i);
        return v;
    };
    const juce::int64 start = stream.getPosition();
    bool mpeg = false;
    juce::int64 at = start + 12;
    for (int chunk = 0; chunk < kMostChunksBeforeFormat; ++chunk) {
        std::array<unsigned char, 8> head{};
        if (!stream.setPosition(at) || stream.read(head.data(), 8) != 8) break;
        const std::uint32_t size = word(head.data() + 4, 4);
        if (std::memcmp(head.data(), "fmt ", 4) == 0) {
            std::array<unsigned char, 26> format{};
            const int got = stream.read(format.data(), 26);
            if (got < 2) break;
            std::uint32_t tag = word(format.data(), 2);
            if (tag == kExtensible && got == 26) tag = word(format.data() + 24, 2);
            mpeg = tag == kMpeg || tag == kMpegLayer3;
            break;
        }
        if (std::memcmp(head.data(), "data", 4) == 0) break;
        at += 8 + static_cast<juce::int64>(size) + (size & 1u);
    }
    stream.setPosition(start);
    return mpeg;
}

// Bytes one sample of each encoding the formats accept takes in the file;
// zero for every other encoding (ADPCM, GSM and the rest are declined).
int bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

bool isOwnContainer(SndfileAudioFormat::Container container, int format) {
    const int type = format & SF_FORMAT_TYPEMASK;
    if (container == SndfileAudioFormat::Container::Aiff) return type == SF_FORMAT_AIFF;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64;
}

// The first chunk of that id as libsndfile read it: its iterator, with the
// declared length in `found`; null when there is none.
SF_CHUNK_ITERATOR* firstChunk(SNDFILE* file, const char* id, SF_CHUNK_INFO& found) {
    SF_CHUNK_INFO wanted{};
    std::strncpy(wanted.id, id, sizeof(wanted.id) - 1);
    wanted.id_size = static_cast<unsigned>(std::strlen(id));
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, &wanted);
    found = {};
    if (it == nullptr || sf_get_chunk_size(it, &found) != SF_ERR_NO_ERROR) return nullptr;
    return it;
}

// The body of the first chunk of that id, when it is no longer than `most`.
std::vector<unsigned char> smallChunk(SNDFILE* file, const char* id, std::uint32_t most) {
    SF_CHUNK_INFO found;
    SF_CHUNK_ITERATOR* it = firstChunk(file, id, found);
    if (it == nullptr || found.datalen > most) return {};
    std::vector<unsigned char> body(found.datalen);
    found.data = body.data();
    if (sf_get_chunk_data(it, &found) != SF_ERR_NO_ERROR) return {};
    return body;
}

// The declared length of the first chunk of that id.
std::optional<std::uint32_t> chunkLength(SNDFILE* file, const char* id) {
    SF_CHUNK_INFO found;
    if (firstChunk(file, id, found) == nullptr) return std::nullopt;
    return found.datalen;
}

// How many frames the header declares. libsndfile counts only the frames the
// file holds; a file cut short inside its audio declares more, and must be
// told from a whole one. None when the header says nothing libsndfile kept.
std::optional<juce::int64> declaredFrames(SNDFILE* file, const SF_INFO& info, int sampleBytes) {
    const juce::int64 frameBytes = static_cast<juce::int64>(sampleBytes) * info.channels;
    if (frameBytes <= 0) return std::nullopt;
    const int type = info.format & SF_FORMAT_TYPEMASK;
    if (type == SF_FORMAT_AIFF) {
        // The frame count of the common chunk, bounded by what the sound
        // chunk declares after its 8-byte offset and block size fields.
        const std::vector<unsigned char> comm = smallChunk(file, "COMM", 64);
        if (comm.size() < 6) return std::nullopt;
        juce::int64 frames = (static_cast<juce::int64>(comm[2]) << 24) | (comm[3] << 16) | (comm[4] << 8) | comm[5];
        if (const auto ssnd = chunkLength(file, "SSND"))
            frames = std::min<juce::int64>(frames, *ssnd >= 8 ? (*ssnd - 8) / frameBytes : 0);
        return frames;
    }
    const auto data = chunkLength(file, "data");
    if (!data) return std::nullopt;
    juce::int64 bytes = *data;
    // An RF64 data chunk's 32-bit length is a placeholder; the ds64 chunk
    // holds the real one, after the 64-bit RIFF size.
    if (type == SF_FORMAT_RF64 && *data == 0xFFFFFFFFu) {
        const std::vector<unsigned char> ds64 = smallChunk(file, "ds64", 4096);
        if (ds64.size() < 16) return std::nullopt;
        std::uint64_t size = 0;
        for (int i = 7; i >= 0; --i) size = (size << 8) | ds64[8 + static_cast<std::size_t>(i)];
        bytes = static_cast<juce::int64>(std::min<std::uint64_t>(size, INT64_MAX));
    }
    return bytes / frameBytes;
}

const char* containerFormatName(SndfileAudioFormat::Container container) {
    return container == SndfileAudioFormat::Container::Wav ? "WAV file" : "AIFF file";
}

juce::StringArray extensionsOf(SndfileAudioFormat::Container container) {
    if (container == SndfileAudioFormat::Container::Wav) return {".wav", ".bwf"};
    return {".aiff", ".aif"};
}

class SndfileReader final : public juce::AudioFormatReader {
public:
    SndfileReader(juce::InputStream* stream, const char* name, SNDFILE* file, const SF_INFO& info, int sampleBytes,
                  juce::int64 declared)
        : juce::AudioFormatReader(stream, name), file_(file), framesInFile_(info.frames) {
        sampleRate = static_cast<double>(info.samplerate);
        numChannels = static_cast<unsigned int>(info.channels);
        // The declared length: a file that holds fewer frames was cut short,
        // and a read past what it holds fails.
        lengthInSamples = std::max<juce::int64>(declared, info.frames);
        bitsPerSample = static_cast<unsigned int>(8 * sampleBytes);
        usesFloatingPointData = true;
    }

    // Closed before the base class deletes the stream libsndfile reads.
    ~SndfileReader() override { sf_close(file_); }

    juce::int64 framesInFile() const { return framesInFile_; }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override {
        if (numSamples <= 0) return true;
        if (startSampleInFile < 0 || startSampleInFile + numSamples > framesInFile_) return false;
        if (startSampleInFile != position_) {
            if (sf_seek(file_, startSampleInFile, SEEK_SET) != startSampleInFile) return false;
            position_ = startSampleInFile;
        }
        const int channels = static_cast<int>(numChannels);
        int written = 0;
        while (written < numSamples) {
            const int want = std::min(kChunkFrames, numSamples - written);
            buffer_.resize(static_cast<std::size_t>(want) * static_cast<std::size_t>(channels));
            const sf_count_t got = sf_readf_float(file_, buffer_.data(), want);
            if (got <= 0) return false;
            const int frames = static_cast<int>(got);
            deinterleaveInto(destChannels, numDestChannels, startOffsetInDestBuffer + written, buffer_.data(), frames,
                             channels);
            written += frames;
            position_ += frames;
        }
        return true;
    }

private:
    SNDFILE* file_;
    juce::int64 framesInFile_;
    juce::int64 position_ = 0;
    std::vector<float> buffer_;
};

}  // namespace

SndfileAudioFormat::SndfileAudioFormat(Container container)
    : juce::AudioFormat(containerFormatName(container), extensionsOf(container)), container_(container) {}

SndfileAudioFormat::~SndfileAudioFormat() = default;

juce::AudioFormatReader* SndfileAudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails) {
    if (sourceStream == nullptr) return nullptr;
    SNDFILE* file = nullptr;
    auto declined = [&]() -> juce::AudioFormatReader* {
        if (file != nullptr) sf_close(file);
        if (deleteStreamIfOpeningFails) delete sourceStream;
        return nullptr;
    };
    // libsndfile recognises many containers by their content; this format
    // offers it only its own.
    const std::array<char, 12> head = containerHead(*sourceStream);
    if (container_ == Container::Wav) {
        if (!isWavContainer(head) || wavCarriesMpeg(*sourceStream, std::memcmp(head.data(), "RIFX", 4) == 0))
            return declined();
    } else if (!isAiffContainer(head)) {
        return declined();
    }
    SF_VIRTUAL_IO io = streamIo();
    SF_INFO info{};
    file = sf_open_virtual(&io, SFM_READ, &info, sourceStream);
    if (file == nullptr || !isOwnContainer(container_, info.format)) return declined();
    const int sampleBytes = bytesPerSample(info.format);
    if (sampleBytes == 0 || info.channels < 1 || info.samplerate < 1 || info.frames < 0) return declined();
    const juce::int64 declared = declaredFrames(file, info, sampleBytes).value_or(info.frames);
    return new SndfileReader(sourceStream, containerFormatName(container_), file, info, sampleBytes, declared);
}

std::optional<juce::int64> SndfileAudioFormat::framesInFile(const juce::AudioFormatReader& reader) {
    if (const auto* own = dynamic_cast<const SndfileReader*>(&reader)) return own->framesInFile();
    return std::nullopt;
}

}  // namespace tw6::maker
