#include "tool/AudioReader.h"

#include <FLAC/stream_decoder.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

namespace tw6::maker::cli {

namespace {

using core::usertext::MakerFileFailure;
using tw6::fmt::ErrorCode;
using SampleResult = tw6::fmt::Result<Sample>;

const char* const kUnreadableText = "Unsupported or unreadable audio format";
const char* const kShapeText = "Use mono or stereo samples";
const char* const kTooLongText = "Sample exceeds the 256 MB decoded-audio limit";
const char* const kDecodeFailedText = "Audio decoding failed";

// The toolkit's file object for a path as typed. A relative path is taken
// from the working directory here, because the toolkit's own constructor
// insists on absolute paths.
juce::File fileFor(const std::string& path) {
    const juce::String p = juce::String::fromUTF8(path.c_str(), static_cast<int>(path.size()));
    if (p.startsWithChar('/') || p.startsWithChar('~')) return juce::File(p);
    if (p.isEmpty()) return juce::File();
    return juce::File::getCurrentWorkingDirectory().getChildFile(p);
}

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

// Passes every call through to the file stream and notes whether a read came
// back short once armed. The WAV and AIFF readers fill a data chunk that runs
// past the end of the file with zeros and report success, so a short read
// while the samples are read is how a cut-off file shows.
class ShortReadWatch final : public juce::InputStream {
public:
    explicit ShortReadWatch(std::unique_ptr<juce::InputStream> inner) : inner_(std::move(inner)) {}

    void arm() { armed_ = true; }
    bool cameShort() const { return cameShort_; }

    juce::int64 getTotalLength() override { return inner_->getTotalLength(); }
    bool isExhausted() override { return inner_->isExhausted(); }
    int read(void* destBuffer, int maxBytesToRead) override {
        const int got = inner_->read(destBuffer, maxBytesToRead);
        if (armed_ && got < maxBytesToRead) cameShort_ = true;
        return got;
    }
    juce::int64 getPosition() override { return inner_->getPosition(); }
    bool setPosition(juce::int64 newPosition) override { return inner_->setPosition(newPosition); }

private:
    std::unique_ptr<juce::InputStream> inner_;
    bool armed_ = false;
    bool cameShort_ = false;
};

std::unique_ptr<ShortReadWatch> watchedStream(const juce::File& file) {
    auto in = file.createInputStream();
    if (in == nullptr) return nullptr;
    return std::make_unique<ShortReadWatch>(std::move(in));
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
bool flacReachesLastFrame(const juce::File& file, juce::int64 frames) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) return false;
    bool reached = false;
    const juce::String path = file.getFullPathName();
    if (FLAC__stream_decoder_init_file(decoder, path.toRawUTF8(), discardFrame, nullptr, ignoreError, nullptr) ==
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

    // The extension of the toolkit's file object: from the last "." to the
    // end when that "." comes after the last "/" of the absolute path.
    bool isAudio(const std::string& path) const {
        const juce::String ext = fileFor(path).getFileExtension();
        if (ext.isEmpty()) return false;
        return manager.findFormatForFileExtension(ext) != nullptr;
    }

    // The first pass trusts the extension; the second offers one stream to
    // every format in turn, rewinding it after each that declines, so a file
    // with a misleading name is still read when some format knows its content.
    std::unique_ptr<juce::AudioFormatReader> openReader(const juce::File& file, ShortReadWatch*& watch) const {
        for (int i = 0; i < manager.getNumKnownFormats(); ++i) {
            juce::AudioFormat* format = manager.getKnownFormat(i);
            if (!format->canHandleFile(file)) continue;
            auto stream = watchedStream(file);
            if (stream == nullptr) continue;
            ShortReadWatch* raw = stream.get();
            if (auto* reader = format->createReaderFor(stream.release(), true)) {
                watch = raw;
                return std::unique_ptr<juce::AudioFormatReader>(reader);
            }
        }
        auto stream = watchedStream(file);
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

    SampleResult read(const std::string& path, MakerFileFailure& failure, std::int64_t maxValues) const {
        const juce::File file = fileFor(path);
        // The toolkit's readers loop forever on a folder, whose stream opens
        // but never reads or ends; only a regular file (links followed) is
        // offered to them.
        std::error_code statError;
        if (!std::filesystem::is_regular_file(file.getFullPathName().toStdString(), statError)) {
            return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);
        }
        ShortReadWatch* watch = nullptr;
        std::unique_ptr<juce::AudioFormatReader> reader = openReader(file, watch);
        if (reader == nullptr) return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);

        const auto channels = static_cast<std::int64_t>(reader->numChannels);
        const juce::int64 frames = reader->lengthInSamples;
        if ((channels != 1 && channels != 2) || frames < 1) {
            return refused(failure, MakerFileFailure::WrongFormat, ErrorCode::ModelInvalid, kShapeText);
        }
        if (frames > maxValues / channels) {
            return refused(failure, MakerFileFailure::TooLong, ErrorCode::ModelInvalid, kTooLongText);
        }

        Sample sample;
        std::vector<std::vector<float>> planes;
        try {
            planes.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
            sample.pcm.resize(static_cast<std::size_t>(channels * frames));
        } catch (const std::bad_alloc&) {
            return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ReadIo, kDecodeFailedText);
        }
        float* destinations[2] = {planes[0].data(), channels > 1 ? planes[1].data() : nullptr};

        const juce::String formatName = reader->getFormatName();
        const bool watchReads = formatName == "WAV file" || formatName == "AIFF file";
        if (watchReads) watch->arm();
        bool ok = reader->read(destinations, static_cast<int>(channels), 0, static_cast<int>(frames));
        if (ok && watchReads && watch->cameShort()) ok = false;
        if (ok && formatName == "FLAC file" && !flacReachesLastFrame(file, frames)) ok = false;
        if (!ok) return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ReadIo, kDecodeFailedText);

        const std::size_t n = static_cast<std::size_t>(frames);
        if (channels == 1) {
            std::copy(planes[0].begin(), planes[0].end(), sample.pcm.begin());
        } else {
            for (std::size_t f = 0; f < n; ++f) {
                sample.pcm[2 * f] = planes[0][f];
                sample.pcm[2 * f + 1] = planes[1][f];
            }
        }
        const std::string fullPath = file.getFullPathName().toStdString();
        sample.name = sampleNameOf(fullPath);
        sample.path = fullPath;
        sample.channels = static_cast<std::uint32_t>(channels);
        sample.rate = static_cast<std::uint32_t>(std::lround(reader->sampleRate));
        return SampleResult::success(std::move(sample));
    }
};

AudioFormats::AudioFormats() : impl_(std::make_unique<Impl>()) {
    // The toolkit's basic formats, in its order: WAV, AIFF, FLAC, Ogg Vorbis,
    // MP3 (built in).
    impl_->manager.registerBasicFormats();
}

AudioFormats::~AudioFormats() = default;

AudioReader AudioFormats::reader(std::int64_t maxValues) {
    const Impl* impl = impl_.get();
    AudioReader r;
    r.isAudio = [impl](const std::string& path) { return impl->isAudio(path); };
    r.read = [impl, maxValues](const std::string& path, MakerFileFailure& failure) {
        return impl->read(path, failure, maxValues);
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

}  // namespace tw6::maker::cli
