#include "editing/SndfileAudioFormat.h"

#include "editing/DecoderStreams.h"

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
class ShownFile final : public juce::InputStream {
public:
    ShownFile(juce::InputStream& source, SoundChunks chunks) : source_(source), chunks_(std::move(chunks)) {}

    const SoundChunks& chunks() const { return chunks_; }

    juce::int64 getTotalLength() override { return headBytes() + chunks_.audioBytes; }
    bool isExhausted() override { return position_ >= getTotalLength(); }
    juce::int64 getPosition() override { return position_; }
    bool setPosition(juce::int64 newPosition) override {
        if (newPosition < 0) return false;
        position_ = newPosition;
        return true;
    }

    int read(void* destBuffer, int maxBytesToRead) override {
        auto* out = static_cast<char*>(destBuffer);
        int done = 0;
        if (maxBytesToRead <= 0) return 0;
        if (position_ < headBytes()) {
            const int n = static_cast<int>(std::min<juce::int64>(maxBytesToRead, headBytes() - position_));
            std::memcpy(out, chunks_.head.data() + position_, static_cast<std::size_t>(n));
            position_ += n;
            done = n;
        }
        const juce::int64 audioAt = position_ - headBytes();
        const int want = static_cast<int>(
            std::min<juce::int64>(maxBytesToRead - done, std::max<juce::int64>(0, chunks_.audioBytes - audioAt)));
        if (want <= 0 || !source_.setPosition(chunks_.audioStart + audioAt)) return done;
        const int got = std::max(0, source_.read(out + done, want));
        position_ += got;
        return done + got;
    }

private:
    juce::int64 headBytes() const { return static_cast<juce::int64>(chunks_.head.size()); }

    juce::InputStream& source_;
    SoundChunks chunks_;
    juce::int64 position_ = 0;
};

// libsndfile reads a stream of the toolkit's through these, so it sees only
// what the stream gives. Positions are the stream's own.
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

// An open libsndfile handle, closed whichever way its owner goes.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Made without a stream: the caller hands it the stream once it stands
// whole, so that the stream has one owner at every moment.
class SndfileReader final : public juce::AudioFormatReader {
public:
    SndfileReader(const juce::String& name, std::unique_ptr<ShownFile> shown, SndfileHandle file, const SF_INFO& info,
                  int sampleBytes)
        : juce::AudioFormatReader(nullptr, name), shown_(std::move(shown)), file_(std::move(file)),
          framesShown_(info.frames) {
        // AIFF states its rate as a real number, which libsndfile cuts to a
        // whole one: the common chunk's own is given on, for the import to
        // round.
        const SoundChunks& chunks = shown_->chunks();
        sampleRate = chunks.container == SoundChunks::Container::Aiff ? chunks.commonRate
                                                                       : static_cast<double>(info.samplerate);
        numChannels = static_cast<unsigned int>(info.channels);
        bitsPerSample = static_cast<unsigned int>(8 * sampleBytes);
        usesFloatingPointData = true;
        // The length is what the header declares; the file may hold less (it
        // was cut short), or more than the header's length (an AIFF sound
        // chunk padded past the common chunk's frames), which is not audio.
        const juce::int64 frameBytes = static_cast<juce::int64>(sampleBytes) * info.channels;
        lengthInSamples = chunks.declaredFrames(frameBytes);
        framesInFile_ = chunks.heldBytes / frameBytes;
    }

    juce::int64 framesInFile() const { return framesInFile_; }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override {
        if (numSamples <= 0) return true;
        if (startSampleInFile < 0 || startSampleInFile + numSamples > std::min(framesInFile_, framesShown_)) return false;
        if (startSampleInFile != position_) {
            if (sf_seek(file_.get(), startSampleInFile, SEEK_SET) != startSampleInFile) return false;
            position_ = startSampleInFile;
        }
        const int channels = static_cast<int>(numChannels);
        int written = 0;
        while (written < numSamples) {
            const int want = std::min(kChunkFrames, numSamples - written);
            buffer_.resize(static_cast<std::size_t>(want) * static_cast<std::size_t>(channels));
            const sf_count_t got = sf_readf_float(file_.get(), buffer_.data(), want);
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
    // Members go in reverse order: libsndfile closes before the file it
    // reads goes, and both before the base class deletes the stream.
    std::unique_ptr<ShownFile> shown_;
    SndfileHandle file_;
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
    return createReaderWithin(sourceStream, deleteStreamIfOpeningFails, INT64_MAX);
}

juce::AudioFormatReader* SndfileAudioFormat::createReaderWithin(juce::InputStream* sourceStream,
                                                                bool deleteStreamIfOpeningFails, std::int64_t mostValues) {
    if (sourceStream == nullptr) return nullptr;
    // Whatever declines the stream or throws (an allocation on the way),
    // the stream goes if it was given, and libsndfile's handle is closed.
    std::unique_ptr<juce::InputStream> given(deleteStreamIfOpeningFails ? sourceStream : nullptr);
    // libsndfile is shown only the format and audio chunks of this format's
    // own container, and only encodings the import reads.
    std::optional<SoundChunks> chunks = findSoundChunks(*sourceStream, container_, mostValues);
    if (!chunks) return nullptr;
    auto shown = std::make_unique<ShownFile>(*sourceStream, std::move(*chunks));
    SF_VIRTUAL_IO io = streamIo();
    SF_INFO info{};
    // The callbacks take their pointer as the toolkit's stream.
    SndfileHandle file(sf_open_virtual(&io, SFM_READ, &info, static_cast<juce::InputStream*>(shown.get())));
    if (file == nullptr || !isOwnContainer(container_, info.format)) return nullptr;
    const int sampleBytes = bytesPerSample(info.format);
    if (sampleBytes == 0 || info.channels < 1 || info.samplerate < 1 || info.frames < 0) return nullptr;
    const juce::String name(containerFormatName(container_));
    auto reader = std::make_unique<SndfileReader>(name, std::move(shown), std::move(file), info, sampleBytes);
    // From here the reader owns the stream, given or not.
    given.release();
    reader->input = sourceStream;
    return reader.release();
}

std::optional<juce::int64> SndfileAudioFormat::framesInFile(const juce::AudioFormatReader& reader) {
    if (const auto* own = dynamic_cast<const SndfileReader*>(&reader)) return own->framesInFile();
    return std::nullopt;
}

}  // namespace tw6::maker
