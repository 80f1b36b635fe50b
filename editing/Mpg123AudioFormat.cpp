#include "editing/Mpg123AudioFormat.h"

#include "editing/AudioContent.h"
#include "editing/DecoderStreams.h"

#include <mpg123.h>

#include <algorithm>
#include <array>
#include <cstdint>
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
    // own rate and channel count, the encoder's delay and padding removed,
    // `flags` besides, and reading through `stream`.
    bool open(juce::InputStream* stream, long flags = 0) {
        if (handle_ == nullptr) return false;
        if (mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS | flags, 0.0) !=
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
        if (mpg123_replace_reader_handle(handle_, readFromStream, seekInStream, nullptr) != MPG123_OK) return false;
        if (mpg123_open_handle(handle_, stream) != MPG123_OK) return false;
        opened_ = true;
        return true;
    }

private:
    mpg123_handle* handle_ = nullptr;
    bool opened_ = false;
};

// What a stream's first MPEG frame says of the stream when it is an info
// frame: a Layer III frame that an encoder (LAME, Xing and others) wrote
// ahead of the audio, holding no audio but an "Info" or "Xing" tag after its
// side information, with the count of MPEG frames that follow it (where its
// flags say so), their byte count, a seek table and the encoder's delay and
// padding. Only the frame count states a length: libmpg123 takes a byte
// count alone for a length too, guessed from the size of a frame, which a
// whole file may miss by a frame either way.
struct InfoFrame {
    bool found = false;
    juce::int64 statedFrames = 0;  // 0: none stated
};

// A frame header's fields, as far as finding an info tag needs them.
constexpr std::size_t kHeaderBytes = 4;
constexpr unsigned kVersionMpeg1 = 3;  // the two version bits: 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
constexpr unsigned kLayer3 = 1;        // the two layer bits
constexpr unsigned kModeMono = 3;      // the two channel-mode bits
// The tag's flag that a frame count follows it.
constexpr std::uint32_t kFramesFlag = 1;

std::uint32_t loadBe32(const unsigned char* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// The info frame whose header is `header` and whose `bodyBytes` bytes after
// the header are at `body` (fewer than the frame holds in a file cut inside
// it). The tag stands after the side information, whose size depends on
// the version and the channels, and after the CRC where the frame has one.
InfoFrame infoFrameOf(std::uint32_t header, const unsigned char* body, std::size_t bodyBytes) {
    InfoFrame info;
    if ((header >> 21) != 0x7FFu || ((header >> 17) & 3u) != kLayer3) return info;
    const bool mpeg1 = ((header >> 19) & 3u) == kVersionMpeg1;
    const bool mono = ((header >> 6) & 3u) == kModeMono;
    const bool crc = ((header >> 16) & 1u) == 0;
    const std::size_t tag = (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17)) + (crc ? 2 : 0);
    if (tag + 8 > bodyBytes) return info;
    if (std::memcmp(body + tag, "Info", 4) != 0 && std::memcmp(body + tag, "Xing", 4) != 0) return info;
    info.found = true;
    if ((loadBe32(body + tag + 4) & kFramesFlag) != 0 && tag + 12 <= bodyBytes)
        info.statedFrames = loadBe32(body + tag + 8);
    return info;
}

// The stream's info frame, read from where the stream stands, which is put
// back. The first frame is found as libmpg123 finds it (past tags and bytes
// that are no frame), by a decoder told to take an info frame for an
// ordinary one. Where it finds no whole frame, the stream may have been cut
// inside its info frame: the bytes after the ID3v2 tags that open it are
// looked at as far as they go.
InfoFrame infoFrameIn(juce::InputStream& stream) {
    // An info tag's flags and frame count lie within this many bytes of the
    // frame's start, whatever the version, channels and CRC.
    constexpr int kLookedAt = 64;
    const juce::int64 origin = stream.getPosition();
    InfoFrame info;
    bool whole = false;
    {
        Decoder decoder;
        unsigned long header = 0;
        unsigned char* body = nullptr;
        size_t bodyBytes = 0;
        if (decoder.open(&stream, MPG123_IGNORE_INFOFRAME)) {
            const int next = mpg123_framebyframe_next(decoder.get());
            whole = (next == MPG123_OK || next == MPG123_NEW_FORMAT) &&
                    mpg123_framedata(decoder.get(), &header, &body, &bodyBytes) == MPG123_OK && body != nullptr;
            if (whole) info = infoFrameOf(static_cast<std::uint32_t>(header), body, bodyBytes);
        }
    }
    if (!whole && stream.setPosition(origin)) {
        std::array<unsigned char, kLookedAt> frame{};
        const juce::int64 first = origin + pastLeadingTags(stream);
        const int got = stream.setPosition(first) ? std::max(0, stream.read(frame.data(), kLookedAt)) : 0;
        if (got > static_cast<int>(kHeaderBytes))
            info = infoFrameOf(loadBe32(frame.data()), frame.data() + kHeaderBytes,
                               static_cast<std::size_t>(got) - kHeaderBytes);
    }
    stream.setPosition(origin);
    return info;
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
        if (decoder_ == nullptr) return false;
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

Mpg123AudioFormat::Mpg123AudioFormat() : ReadOnlyAudioFormat(kFormatName, kExtension) {}

Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates() {
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    juce::Array<int> out;
    for (size_t i = 0; i < count; ++i) out.add(static_cast<int>(rates[i]));
    return out;
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                            bool deleteStreamIfOpeningFails) {
    if (sourceStream == nullptr) return nullptr;
    const InfoFrame info = infoFrameIn(*sourceStream);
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
    if (mpg123_getformat(decoder->get(), &rate, &channels, &encoding) != MPG123_OK) {
        // An info frame comes before audio: a stream that holds one and no
        // frame of audio was cut inside it, or right after it. The reader
        // made for it says so and reads nothing.
        if (!info.found) return declined();
        decoder.reset();
        return new Mpg123Reader(sourceStream, nullptr, 0, 0, 0, true);
    }
    if (encoding != MPG123_ENC_FLOAT_32 || rate <= 0 || (channels != 1 && channels != 2)) return declined();
    // The scan walks every frame once, so the length counts the frames that
    // are there, not what a header claims. Where they are fewer than the
    // info frame states, the decoder also gives up removing the encoder's
    // padding (it would no longer know where it starts), so a file cut short
    // may decode longer than the whole: it is refused by the stated count.
    if (mpg123_scan(decoder->get()) != MPG123_OK) return declined();
    const off_t frames = mpg123_length(decoder->get());
    if (frames < 0) return declined();
    const off_t held = mpg123_framelength(decoder->get());
    // The scan leaves the decoder where it was; the reader starts at frame 0.
    if (mpg123_seek(decoder->get(), 0, SEEK_SET) < 0) return declined();
    return new Mpg123Reader(sourceStream, std::move(decoder), rate, channels, static_cast<juce::int64>(frames),
                            info.statedFrames > static_cast<juce::int64>(held));
}

bool Mpg123AudioFormat::endsEarly(const juce::AudioFormatReader& reader) {
    const auto* mpeg = dynamic_cast<const Mpg123Reader*>(&reader);
    return mpeg != nullptr && mpeg->endsEarly();
}

}  // namespace tw6::maker
