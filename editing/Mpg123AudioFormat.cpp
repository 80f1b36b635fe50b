#include "editing/Mpg123AudioFormat.h"

#include "editing/DecoderStreams.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace tw6::maker {

namespace {

const char* const kFormatName = "MP3 file";
const char* const kExtension = ".mp3";

// Frames decoded per call into the reader's interleaving buffer.
constexpr int kChunkFrames = 4096;
// Reads in a row that may give no audio before decoding counts as failed.
constexpr int kMaxIdleReads = 64;

// The library's global set-up: a no-op in current releases, required once
// before any handle in older ones.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// The decoder reads through these two, so it sees only what the toolkit's
// stream gives.
mpg123_ssize_t readFromStream(void* handle, void* buffer, size_t bytes) {
    auto* stream = static_cast<juce::InputStream*>(handle);
    const int want = static_cast<int>(std::min<size_t>(bytes, static_cast<size_t>(1) << 30));
    const int got = stream->read(buffer, want);
    return got < 0 ? -1 : static_cast<mpg123_ssize_t>(got);
}

off_t seekInStream(void* handle, off_t offset, int whence) {
    return static_cast<off_t>(seekStream(*static_cast<juce::InputStream*>(handle), offset, whence));
}

// One open decoder handle; closed and freed with the object.
class Decoder {
public:
    Decoder() {
        initialiseOnce();
        int error = MPG123_OK;
        handle_ = mpg123_new(nullptr, &error);
    }
    ~Decoder() {
        if (handle_ == nullptr) return;
        if (opened_) mpg123_close(handle_);
        mpg123_delete(handle_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    mpg123_handle* get() const { return handle_; }

    // Quiet (nothing may reach standard error), float output at the stream's
    // own rate and channel count, and reading through `stream`; from where
    // the stream stands on, without ever seeking, when not `seekable` (the
    // decoder then knows no length but what the stream states).
    bool open(juce::InputStream* stream, bool seekable = true) {
        if (handle_ == nullptr) return false;
        if (mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0) !=
            MPG123_OK)
            return false;
        if (mpg123_format_none(handle_) != MPG123_OK) return false;
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i) {
            if (mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
                return false;
        }
        if (mpg123_replace_reader_handle(handle_, readFromStream, seekable ? seekInStream : nullptr, nullptr) !=
            MPG123_OK)
            return false;
        if (mpg123_open_handle(handle_, stream) != MPG123_OK) return false;
        opened_ = true;
        return true;
    }

private:
    mpg123_handle* handle_ = nullptr;
    bool opened_ = false;
};

// The MPEG frames that the stream's Xing, Info or LAME frame says it holds,
// read from where the stream stands, which is put back; 0 where the stream
// states no length (or no audio frame follows its head). Only a decoder
// that cannot seek tells a stated length from a guess: one that can takes
// the file's size over the first frame's for the length when nothing is
// stated, and once it has scanned, the frames it found.
juce::int64 statedMpegFrames(juce::InputStream& stream) {
    const juce::int64 origin = stream.getPosition();
    juce::int64 stated = 0;
    {
        Decoder decoder;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (decoder.open(&stream, false) &&
            mpg123_getformat(decoder.get(), &rate, &channels, &encoding) == MPG123_OK) {
            // With nothing stated, the length is the frames read so far.
            const off_t length = mpg123_framelength(decoder.get());
            const off_t read = mpg123_tellframe(decoder.get()) + 1;
            if (length > read) stated = static_cast<juce::int64>(length);
        }
    }
    stream.setPosition(origin);
    return stated;
}

class Mpg123Reader final : public juce::AudioFormatReader {
public:
    Mpg123Reader(juce::InputStream* stream, std::unique_ptr<Decoder> decoder, long rate, int channels,
                 juce::int64 frames, bool endsEarly)
        : juce::AudioFormatReader(stream, kFormatName), decoder_(std::move(decoder)), endsEarly_(endsEarly) {
        sampleRate = static_cast<double>(rate);
        numChannels = static_cast<unsigned int>(channels);
        lengthInSamples = frames;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    // The decoder goes first: it reads through the stream the base class owns.
    ~Mpg123Reader() override { decoder_.reset(); }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override {
        // The toolkit's read() clears what lies outside the stream before it
        // calls here; anything that still cannot be decoded is a failure.
        if (numSamples <= 0) return true;
        if (startSampleInFile != position_) {
            if (mpg123_seek(decoder_->get(), static_cast<off_t>(startSampleInFile), SEEK_SET) < 0) return false;
            position_ = startSampleInFile;
        }
        const int channels = static_cast<int>(numChannels);
        int written = 0;
        int idle = 0;
        while (written < numSamples) {
            const int want = std::min(kChunkFrames, numSamples - written);
            buffer_.resize(static_cast<std::size_t>(want * channels));
            size_t bytes = 0;
            const int status = mpg123_read(decoder_->get(), reinterpret_cast<unsigned char*>(buffer_.data()),
                                           buffer_.size() * sizeof(float), &bytes);
            // A changed format inside the stream, an error, or an end before
            // the length the scan found: the audio is not what was promised.
            if (status != MPG123_OK && !(status == MPG123_DONE && bytes > 0)) return false;
            const int frames = static_cast<int>(bytes / (sizeof(float) * static_cast<std::size_t>(channels)));
            // A call may consume a frame without output (a skipped broken
            // frame); a run of them means the decoder is stuck.
            if (frames <= 0) {
                if (status == MPG123_DONE || ++idle > kMaxIdleReads) return false;
                continue;
            }
            idle = 0;
            deinterleaveInto(destChannels, numDestChannels, startOffsetInDestBuffer + written, buffer_.data(), frames,
                             channels);
            written += frames;
            position_ += frames;
        }
        return true;
    }

    bool endsEarly() const { return endsEarly_; }

private:
    std::unique_ptr<Decoder> decoder_;
    const bool endsEarly_;
    juce::int64 position_ = 0;
    std::vector<float> buffer_;
};

}  // namespace

Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat(kFormatName, kExtension) {}

Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates() {
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    juce::Array<int> out;
    for (size_t i = 0; i < count; ++i) out.add(static_cast<int>(rates[i]));
    return out;
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths() { return {32}; }

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                            bool deleteStreamIfOpeningFails) {
    if (sourceStream == nullptr) return nullptr;
    const juce::int64 stated = statedMpegFrames(*sourceStream);
    auto decoder = std::make_unique<Decoder>();
    auto declined = [&]() -> juce::AudioFormatReader* {
        decoder.reset();  // it may still hold the stream
        if (deleteStreamIfOpeningFails) delete sourceStream;
        return nullptr;
    };
    if (!decoder->open(sourceStream)) return declined();
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(decoder->get(), &rate, &channels, &encoding) != MPG123_OK) return declined();
    if (encoding != MPG123_ENC_FLOAT_32 || rate <= 0 || (channels != 1 && channels != 2)) return declined();
    // The scan walks every frame once, so the length counts the frames that
    // are there, not what a header claims.
    if (mpg123_scan(decoder->get()) != MPG123_OK) return declined();
    const off_t frames = mpg123_length(decoder->get());
    if (frames < 0) return declined();
    const off_t held = mpg123_framelength(decoder->get());
    // The scan leaves the decoder where it was; the reader starts at frame 0.
    if (mpg123_seek(decoder->get(), 0, SEEK_SET) < 0) return declined();
    return new Mpg123Reader(sourceStream, std::move(decoder), rate, channels, static_cast<juce::int64>(frames),
                            stated > static_cast<juce::int64>(held));
}

bool Mpg123AudioFormat::endsEarly(const juce::AudioFormatReader& reader) {
    const auto* mpeg = dynamic_cast<const Mpg123Reader*>(&reader);
    return mpeg != nullptr && mpeg->endsEarly();
}

}  // namespace tw6::maker
