#include "editing/AudioReader.h"

#include "editing/AiffLayout.h"
#include "editing/Mpg123AudioFormat.h"
#include "editing/ReadWatch.h"
#include "editing/Utf8Repair.h"
#include "format/AudioBytes.h"

#include <FLAC/stream_decoder.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace tw6::maker {

namespace {

using core::usertext::MakerFileFailure;
using tw6::fmt::ErrorCode;
using SampleResult = tw6::fmt::Result<Sample>;

const char* const kUnreadableText = "Unsupported or unreadable audio format";
const char* const kShapeText = "Use mono or stereo samples";
const char* const kTooLongText = "Sample exceeds the 256 MB decoded-audio limit";
const char* const kDecodeFailedText = "Audio decoding failed";

// A thread keeps its decode planes for files up to this long (a minute at
// 48 kHz, 11 MB per channel), the length of every drum hit.
constexpr std::size_t kKeptPlaneFrames = 60 * 48000;

// The absolute, lexically normal form of a path as typed, kept as bytes: the
// toolkit's file object holds text, and a file name that is not valid UTF-8
// would come out of it naming another file or none. A trailing "/" is
// dropped, as the toolkit drops it.
std::string absoluteBytes(const std::string& path) {
    if (path.empty()) return path;
    std::string p = path;
    if (p == "~" || p.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') p = std::string(home) + p.substr(1);
    }
    std::error_code ec;
    std::filesystem::path a = std::filesystem::absolute(std::filesystem::path(p), ec);
    if (ec) a = std::filesystem::path(p);
    std::string out = a.lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// The extension: from the last "." of the last path component to the end;
// empty when that component has no ".".
std::string extensionOf(const std::string& fullPath) {
    const auto slash = fullPath.rfind('/');
    const auto dot = fullPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return fullPath.substr(dot);
}

// Reads a file named by bytes, for the formats to decode. The toolkit's own
// file stream would need the name as text.
class ByteNamedFileStream final : public juce::InputStream {
public:
    explicit ByteNamedFileStream(std::FILE* file) : file_(file) {
        if (std::fseek(file_, 0, SEEK_END) == 0) length_ = std::ftell(file_);
        std::rewind(file_);
    }
    ~ByteNamedFileStream() override { std::fclose(file_); }

    static std::unique_ptr<juce::InputStream> open(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rbe");
        if (f == nullptr) return nullptr;
        return std::make_unique<ByteNamedFileStream>(f);
    }

    // The chunk ids at these offsets read as "JUNK", a chunk every reader
    // skips unread.
    void hideChunks(std::vector<juce::int64> idOffsets) { hidden_ = std::move(idOffsets); }

    juce::int64 getTotalLength() override { return length_; }
    bool isExhausted() override { return length_ >= 0 && position_ >= length_; }
    int read(void* destBuffer, int maxBytesToRead) override {
        if (maxBytesToRead <= 0) return 0;
        const std::size_t got = std::fread(destBuffer, 1, static_cast<std::size_t>(maxBytesToRead), file_);
        const juce::int64 from = position_;
        position_ += static_cast<juce::int64>(got);
        auto* bytes = static_cast<char*>(destBuffer);
        for (const juce::int64 id : hidden_) {
            for (juce::int64 i = std::max(id, from); i < std::min(id + 4, position_); ++i)
                bytes[i - from] = "JUNK"[i - id];
        }
        return static_cast<int>(got);
    }
    juce::int64 getPosition() override { return position_; }
    bool setPosition(juce::int64 newPosition) override {
        // The readers move to where they already are after every chunk they
        // read whole; a seek would cost a system call each time.
        if (newPosition == position_) return true;
        if (newPosition < 0 || std::fseek(file_, static_cast<long>(newPosition), SEEK_SET) != 0) return false;
        position_ = newPosition;
        return true;
    }

private:
    std::FILE* file_;
    juce::int64 length_ = -1;
    juce::int64 position_ = 0;
    std::vector<juce::int64> hidden_;
};

// The file name without its extension, unless the only "." opens the name.
std::string sampleNameOf(const std::string& fullPath) {
    const auto slash = fullPath.rfind('/');
    const std::string name = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

SampleResult refused(MakerFileFailure& failure, MakerFileFailure kind, ErrorCode code, const char* text) {
    failure = kind;
    return SampleResult(code, text);
}

std::unique_ptr<ReadWatch> watchedStream(const std::string& path, const std::vector<juce::int64>& hiddenChunks) {
    auto in = ByteNamedFileStream::open(path);
    if (in == nullptr) return nullptr;
    static_cast<ByteNamedFileStream&>(*in).hideChunks(hiddenChunks);
    return std::make_unique<ReadWatch>(std::move(in));
}

// The WAVE header's channel count, when the bytes begin a RIFF, RF64 or BW64
// WAVE file with a "fmt " chunk; otherwise none. Of several "fmt " chunks the
// first that declares neither one nor two channels counts, else the last.
// The toolkit's WAV reader builds a channel set from the declared count of
// every "fmt " chunk it meets while it opens the file, and a count far above
// two makes it number channel types past their enumeration: the counts are
// checked here first.
std::optional<unsigned> declaredWaveChannels(juce::InputStream& stream) {
    const juce::int64 start = stream.getPosition();
    std::optional<unsigned> channels;
    std::array<char, 12> head{};
    if (stream.read(head.data(), 12) == 12 &&
        (std::memcmp(head.data(), "RIFF", 4) == 0 || std::memcmp(head.data(), "RF64", 4) == 0 ||
         std::memcmp(head.data(), "BW64", 4) == 0) &&
        std::memcmp(head.data() + 8, "WAVE", 4) == 0) {
        // Every chunk moves the position on by at least its 8-byte head, and a
        // read past the end stops the walk.
        for (;;) {
            std::array<unsigned char, 8> chunk{};
            if (stream.read(chunk.data(), 8) != 8) break;
            const std::uint32_t size = chunk[4] | (chunk[5] << 8) | (chunk[6] << 16) |
                                       (static_cast<std::uint32_t>(chunk[7]) << 24);
            const juce::int64 body = stream.getPosition();
            if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
                std::array<unsigned char, 4> format{};
                if (stream.read(format.data(), 4) != 4) break;
                channels = format[2] | (format[3] << 8);
                if (*channels != 1 && *channels != 2) break;
            }
            // Chunks are padded to an even size.
            if (!stream.setPosition(body + size + (size & 1u))) break;
        }
    }
    stream.setPosition(start);
    return channels;
}

// Whether every chunk of a RIFF WAVE file that the toolkit's WAV reader
// allocates at its declared length ("bext", "smpl", "inst", "cue ") lies
// inside the file: that reader allocates the length as it stands (a 22-byte
// file declared 3 GB) before it reads a byte of it. Chunks are walked by
// their 32-bit lengths; every chunk moves the walk on by at least its head.
// The offsets of the XML chunks ("iXML", "axml") go to `xmlChunkIds`: the
// toolkit's XML parser reads past the end of its text on crafted input, and
// an import needs none of that metadata, so those chunks are hidden from it.
bool waveAllocationsFit(juce::InputStream& stream, std::vector<juce::int64>& xmlChunkIds) {
    const juce::int64 start = stream.getPosition();
    const juce::int64 size = stream.getTotalLength();
    bool fit = true;
    std::array<char, 12> head{};
    if (stream.setPosition(0) && stream.read(head.data(), 12) == 12 &&
        (std::memcmp(head.data(), "RIFF", 4) == 0 || std::memcmp(head.data(), "RF64", 4) == 0 ||
         std::memcmp(head.data(), "BW64", 4) == 0) &&
        std::memcmp(head.data() + 8, "WAVE", 4) == 0) {
        for (juce::int64 at = 12; at + 8 <= size;) {
            std::array<unsigned char, 8> chunk{};
            if (!stream.setPosition(at) || stream.read(chunk.data(), 8) != 8) break;
            const std::uint32_t length = chunk[4] | (chunk[5] << 8) | (chunk[6] << 16) |
                                         (static_cast<std::uint32_t>(chunk[7]) << 24);
            const char* id = reinterpret_cast<const char*>(chunk.data());
            for (const char* allocated : {"bext", "smpl", "inst", "INST", "cue "})
                if (std::memcmp(id, allocated, 4) == 0 && at + 8 + length > size) fit = false;
            if (std::memcmp(id, "iXML", 4) == 0 || std::memcmp(id, "axml", 4) == 0) xmlChunkIds.push_back(at);
            at += 8 + static_cast<juce::int64>(length) + (length & 1u);
        }
    }
    stream.setPosition(start);
    return fit;
}

// libFLAC callbacks for the completeness check: the audio itself is not kept.
FLAC__StreamDecoderWriteStatus discardFrame(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                            const FLAC__int32* const[], void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void ignoreError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// Whether the FLAC file really holds the frame its STREAMINFO promises last.
// The toolkit's FLAC reader pads a stream that ends early with zeros and
// reports success; seeking to the last declared frame fails on such a stream
// while costing only a few frames' decoding on a whole one.
bool flacReachesLastFrame(const std::string& path, juce::int64 frames) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) return false;
    bool reached = false;
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), discardFrame, nullptr, ignoreError, nullptr) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        reached = FLAC__stream_decoder_process_until_end_of_metadata(decoder) &&
                  FLAC__stream_decoder_seek_absolute(decoder, static_cast<FLAC__uint64>(frames - 1));
        FLAC__stream_decoder_finish(decoder);
    }
    FLAC__stream_decoder_delete(decoder);
    return reached;
}

}  // namespace

struct AudioFormats::Impl {
    juce::AudioFormatManager manager;

    // The extension of the absolute path: from the last "." to the end when
    // that "." comes after the last "/". Bytes that are not UTF-8 before it
    // do not matter; an extension that is not UTF-8 matches no format.
    bool isAudio(const std::string& path) const {
        const std::string ext = extensionOf(absoluteBytes(path));
        if (ext.empty() || !text::isValidUtf8(ext)) return false;
        return manager.findFormatForFileExtension(juce::String::fromUTF8(ext.data(), static_cast<int>(ext.size()))) !=
               nullptr;
    }

    bool claims(const juce::AudioFormat& format, const std::string& ext) const {
        if (ext.empty() || !text::isValidUtf8(ext)) return false;
        const juce::String e = juce::String::fromUTF8(ext.data(), static_cast<int>(ext.size()));
        for (const juce::String& known : format.getFileExtensions())
            if (known.equalsIgnoreCase(e)) return true;
        return false;
    }

    // The first pass trusts the extension; the second offers one stream to
    // every format in turn, rewinding it after each that declines, so a file
    // with a misleading name is still read when some format knows its content.
    std::unique_ptr<juce::AudioFormatReader> openReader(const std::string& path, const std::vector<juce::int64>& hidden,
                                                        ReadWatch*& watch) const {
        const std::string ext = extensionOf(path);
        for (int i = 0; i < manager.getNumKnownFormats(); ++i) {
            juce::AudioFormat* format = manager.getKnownFormat(i);
            if (!claims(*format, ext)) continue;
            auto stream = watchedStream(path, hidden);
            if (stream == nullptr) continue;
            ReadWatch* raw = stream.get();
            if (auto* reader = format->createReaderFor(stream.release(), true)) {
                watch = raw;
                return std::unique_ptr<juce::AudioFormatReader>(reader);
            }
        }
        auto stream = watchedStream(path, hidden);
        if (stream == nullptr) return nullptr;
        const juce::int64 start = stream->getPosition();
        for (int i = 0; i < manager.getNumKnownFormats(); ++i) {
            juce::AudioFormat* format = manager.getKnownFormat(i);
            if (auto* reader = format->createReaderFor(stream.get(), false)) {
                watch = stream.release();  // the reader owns it from here
                return std::unique_ptr<juce::AudioFormatReader>(reader);
            }
            stream->setPosition(start);
        }
        return nullptr;
    }

    SampleResult read(const std::string& path, MakerFileFailure& failure, std::int64_t maxValues,
                      const AudioFormats::DecodedBy& decodedBy) const {
        const std::string fullPath = absoluteBytes(path);
        // The toolkit's readers loop forever on a folder, whose stream opens
        // but never reads or ends; only a regular file (links followed) is
        // offered to them.
        std::error_code statError;
        if (fullPath.empty() || !std::filesystem::is_regular_file(fullPath, statError)) {
            return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);
        }
        std::vector<juce::int64> hidden;
        {
            auto probe = ByteNamedFileStream::open(fullPath);
            if (probe == nullptr)
                return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);
            const std::optional<unsigned> declared = declaredWaveChannels(*probe);
            if (declared && *declared != 1 && *declared != 2)
                return refused(failure, MakerFileFailure::WrongFormat, ErrorCode::ModelInvalid, kShapeText);
            if (!waveAllocationsFit(*probe, hidden))
                return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);
            // Checked on the content, whatever the name: the second pass
            // offers AIFF bytes named .wav (or anything) to the AIFF reader.
            switch (checkAiffLayout(*probe)) {
            case AiffLayout::NotMonoOrStereo:
                return refused(failure, MakerFileFailure::WrongFormat, ErrorCode::ModelInvalid, kShapeText);
            case AiffLayout::Unsafe:
                return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);
            case AiffLayout::NotAiff:
            case AiffLayout::Sound:
                break;
            }
        }
        ReadWatch* watch = nullptr;
        std::unique_ptr<juce::AudioFormatReader> reader = openReader(fullPath, hidden, watch);
        if (reader == nullptr) return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);

        const auto channels = static_cast<std::int64_t>(reader->numChannels);
        const juce::int64 frames = reader->lengthInSamples;
        if ((channels != 1 && channels != 2) || frames < 1) {
            return refused(failure, MakerFileFailure::WrongFormat, ErrorCode::ModelInvalid, kShapeText);
        }
        if (frames > maxValues / channels) {
            return refused(failure, MakerFileFailure::TooLong, ErrorCode::ModelInvalid, kTooLongText);
        }

        const juce::String formatName = reader->getFormatName();
        const bool watchReads = formatName == "WAV file" || formatName == "AIFF file";
        // The WAV and AIFF readers convert only these widths and skip any
        // other without a word, which would leave in the planes whatever the
        // previous file put there.
        const unsigned bits = reader->bitsPerSample;
        if (watchReads && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);
        }
        // The WAV and AIFF readers read their frames as they lie in the file:
        // a file too small to hold them was cut short and fails now, before a
        // few bytes that declare 256 MiB of audio have that much allocated.
        if (watchReads && frames * channels * static_cast<std::int64_t>(reader->bitsPerSample / 8) >
                              watch->getTotalLength()) {
            return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ReadIo, kDecodeFailedText);
        }

        Sample sample;
        // The toolkit decodes into one plane per channel. Each thread keeps
        // its planes from file to file: a fresh pair per file would be
        // allocated, zero-filled and faulted in only to be copied out.
        thread_local std::vector<std::vector<float>> planes;
        try {
            if (planes.size() < static_cast<std::size_t>(channels)) planes.resize(static_cast<std::size_t>(channels));
            for (std::int64_t c = 0; c < channels; ++c)
                if (planes[static_cast<std::size_t>(c)].size() < static_cast<std::size_t>(frames))
                    planes[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(frames));
            // The kept audio is faulted in by one call rather than a fault
            // per page as the zero-fill reaches it.
            const auto values = static_cast<std::size_t>(channels * frames);
            sample.pcm.reserve(values);
            fmt::audiobytesdetail::prepareLargeBuffer(sample.pcm.data(), values * sizeof(float));
            sample.pcm.resize(values);
        } catch (const std::bad_alloc&) {
            return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ReadIo, kDecodeFailedText);
        }
        float* destinations[2] = {planes[0].data(), channels > 1 ? planes[1].data() : nullptr};

        if (watchReads) watch->arm();
        bool ok = false;
        try {
            ok = reader->read(destinations, static_cast<int>(channels), 0, static_cast<int>(frames));
        } catch (const ReadMadeNoProgress&) {
            ok = false;
        }
        if (ok && watchReads && watch->cameShort()) ok = false;
        if (ok && formatName == "FLAC file" && !flacReachesLastFrame(fullPath, frames)) ok = false;
        if (!ok) return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ReadIo, kDecodeFailedText);

        const std::size_t n = static_cast<std::size_t>(frames);
        if (channels == 1) {
            std::copy_n(planes[0].begin(), n, sample.pcm.begin());
        } else {
            for (std::size_t f = 0; f < n; ++f) {
                sample.pcm[2 * f] = planes[0][f];
                sample.pcm[2 * f + 1] = planes[1][f];
            }
        }
        // A long take's planes are not kept: a thread would otherwise hold
        // that much memory for good.
        if (n > kKeptPlaneFrames) planes.clear();
        // The path stays as the file system spells it, so that the file is
        // found again; the name goes into the library, whose texts are UTF-8.
        sample.name = text::validUtf8(sampleNameOf(fullPath));
        sample.path = fullPath;
        sample.channels = static_cast<std::uint32_t>(channels);
        sample.rate = static_cast<std::uint32_t>(std::lround(reader->sampleRate));
        if (decodedBy) decodedBy(formatName.toStdString());
        return SampleResult::success(std::move(sample));
    }
};

void registerAudioFormats(juce::AudioFormatManager& manager) {
    // The toolkit's basic formats in its own order, with MP3 last, where the
    // toolkit would put its own MP3 decoder.
    manager.registerFormat(new juce::WavAudioFormat(), true);
    manager.registerFormat(new juce::AiffAudioFormat(), false);
    manager.registerFormat(new juce::FlacAudioFormat(), false);
    manager.registerFormat(new juce::OggVorbisAudioFormat(), false);
    manager.registerFormat(new Mpg123AudioFormat(), false);
}

AudioFormats::AudioFormats() : impl_(std::make_unique<Impl>()) { registerAudioFormats(impl_->manager); }

AudioFormats::~AudioFormats() = default;

AudioReader AudioFormats::reader(std::int64_t maxValues, DecodedBy decodedBy) {
    const Impl* impl = impl_.get();
    AudioReader r;
    r.isAudio = [impl](const std::string& path) { return impl->isAudio(path); };
    r.read = [impl, maxValues, decodedBy = std::move(decodedBy)](const std::string& path, MakerFileFailure& failure) {
        return impl->read(path, failure, maxValues, decodedBy);
    };
    for (int i = 0; i < impl->manager.getNumKnownFormats(); ++i) {
        for (const juce::String& ext : impl->manager.getKnownFormat(i)->getFileExtensions()) {
            std::string e = ext.toLowerCase().toStdString();
            if (std::find(r.extensions.begin(), r.extensions.end(), e) == r.extensions.end()) {
                r.extensions.push_back(std::move(e));
            }
        }
    }
    return r;
}

}  // namespace tw6::maker
