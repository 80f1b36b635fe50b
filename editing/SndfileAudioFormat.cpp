#include "editing/SndfileAudioFormat.h"

#include "editing/DecoderStreams.h"
#include "editing/SoundChunks.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tw6::maker {

namespace {

// Frames decoded per call into the reader's interleaving buffer.
constexpr int kChunkFrames = 4096;

// What libsndfile reads: the rebuilt head of the file (container header,
// format chunk, audio chunk head), then the audio bytes from the toolkit's
// stream. Positions are this file's own.
class ShownFile {
public:
    ShownFile(juce::InputStream& source, SoundChunks chunks) : source_(source), chunks_(std::move(chunks)) {}

    const SoundChunks& chunks() const { return chunks_; }

    sf_count_t length() const { return headBytes() + chunks_.audioBytes; }

    sf_count_t seek(sf_count_t offset, int whence) {
        sf_count_t base = 0;
        if (whence == SEEK_CUR) base = position_;
        else if (whence == SEEK_END) base = length();
        else if (whence != SEEK_SET) return -1;
        if (offset > 0 && base > INT64_MAX - offset) return -1;
        if (base + offset < 0) return -1;
        position_ = base + offset;
        return position_;
    }

    sf_count_t read(char* out, sf_count_t count) {
        sf_count_t done = 0;
        if (count <= 0) return 0;
        if (position_ < headBytes()) {
            const sf_count_t n = std::min(count, headBytes() - position_);
            std::memcpy(out, chunks_.head.data() + position_, static_cast<std::size_t>(n));
            position_ += n;
            done += n;
        }
        const sf_count_t audioAt = position_ - headBytes();
        const sf_count_t want = std::min(count - done, std::max<sf_count_t>(0, chunks_.audioBytes - audioAt));
        if (want <= 0 || !source_.setPosition(chunks_.audioStart + audioAt)) return done;
        for (sf_count_t got = 0; got < want;) {
            const int n = source_.read(out + done, static_cast<int>(std::min<sf_count_t>(want - got, 1 << 30)));
            if (n <= 0) break;
            got += n;
            done += n;
            position_ += n;
        }
        return done;
    }

    sf_count_t tell() const { return position_; }

private:
    sf_count_t headBytes() const { return static_cast<sf_count_t>(chunks_.head.size()); }

    juce::InputStream& source_;
    SoundChunks chunks_;
    sf_count_t position_ = 0;
};

sf_count_t shownLength(void* user) { return static_cast<ShownFile*>(user)->length(); }
sf_count_t shownSeek(sf_count_t offset, int whence, void* user) { return static_cast<ShownFile*>(user)->seek(offset, whence); }
sf_count_t shownRead(void* destination, sf_count_t count, void* user) {
    return static_cast<ShownFile*>(user)->read(static_cast<char*>(destination), count);
}
sf_count_t shownWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t shownTell(void* user) { return static_cast<ShownFile*>(user)->tell(); }

SF_VIRTUAL_IO shownIo() { return {shownLength, shownSeek, shownRead, shownWrite, shownTell}; }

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

const char* containerFormatName(SndfileAudioFormat::Container container) {
    return container == SndfileAudioFormat::Container::Wav ? "WAV file" : "AIFF file";
}

juce::StringArray extensionsOf(SndfileAudioFormat::Container container) {
    if (container == SndfileAudioFormat::Container::Wav) return {".wav", ".bwf"};
    return {".aiff", ".aif"};
}

class SndfileReader final : public juce::AudioFormatReader {
public:
    SndfileReader(juce::InputStream* stream, const char* name, std::unique_ptr<ShownFile> shown, SNDFILE* file,
                  const SF_INFO& info, int sampleBytes)
        : juce::AudioFormatReader(stream, name), shown_(std::move(shown)), file_(file), framesShown_(info.frames) {
        sampleRate = static_cast<double>(info.samplerate);
        numChannels = static_cast<unsigned int>(info.channels);
        bitsPerSample = static_cast<unsigned int>(8 * sampleBytes);
        usesFloatingPointData = true;
        // The length is what the header declares; the file may hold less (it
        // was cut short), or more than the header's length (an AIFF sound
        // chunk padded past the common chunk's frames), which is not audio.
        const juce::int64 frameBytes = static_cast<juce::int64>(sampleBytes) * info.channels;
        lengthInSamples = shown_->chunks().declaredFrames(frameBytes);
        framesInFile_ = shown_->chunks().heldBytes / frameBytes;
    }

    // Closed before the base class deletes the stream libsndfile reads.
    ~SndfileReader() override { sf_close(file_); }

    juce::int64 framesInFile() const { return framesInFile_; }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override {
        if (numSamples <= 0) return true;
        if (startSampleInFile < 0 || startSampleInFile + numSamples > std::min(framesInFile_, framesShown_)) return false;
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
    std::unique_ptr<ShownFile> shown_;
    SNDFILE* file_;
    juce::int64 framesShown_;
    juce::int64 framesInFile_ = 0;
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
    // libsndfile is shown only the format and audio chunks of this format's
    // own container, and only encodings the import reads.
    std::optional<SoundChunks> chunks = findSoundChunks(
        *sourceStream, container_ == Container::Wav ? SoundChunks::Container::Wav : SoundChunks::Container::Aiff);
    if (!chunks) return declined();
    auto shown = std::make_unique<ShownFile>(*sourceStream, std::move(*chunks));
    SF_VIRTUAL_IO io = shownIo();
    SF_INFO info{};
    file = sf_open_virtual(&io, SFM_READ, &info, shown.get());
    if (file == nullptr || !isOwnContainer(container_, info.format)) return declined();
    const int sampleBytes = bytesPerSample(info.format);
    if (sampleBytes == 0 || info.channels < 1 || info.samplerate < 1 || info.frames < 0) return declined();
    return new SndfileReader(sourceStream, containerFormatName(container_), std::move(shown), file, info, sampleBytes);
}

std::optional<juce::int64> SndfileAudioFormat::framesInFile(const juce::AudioFormatReader& reader) {
    if (const auto* own = dynamic_cast<const SndfileReader*>(&reader)) return own->framesInFile();
    return std::nullopt;
}

}  // namespace tw6::maker
