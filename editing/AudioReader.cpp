#include "editing/AudioReader.h"

#include "editing/AudioContent.h"
#include "editing/AudioFileStream.h"
#include "editing/LongPaths.h"
#include "editing/Mpg123AudioFormat.h"
#include "editing/SndfileAudioFormat.h"
#include "editing/SoundChunks.h"
#include "editing/Utf8Repair.h"
#include "editing/VorbisFileAudioFormat.h"
#include "format/AddressSpace.h"
#include "format/AudioBytes.h"
#include "format/HeldMemory.h"

#include <FLAC/stream_decoder.h>
#include <sys/stat.h>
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
const char* const kNoAudioText = "The file holds no audio";
const char* const kTooLongText = "Sample exceeds the 256 MB decoded-audio limit";
const char* const kDecodeFailedText = "Audio decoding failed";
const char* const kCutShortText = "The file ends before its audio does";
const char* const kLinksDifferText = "The file's chained Ogg streams differ in channels or sample rate";

// A workspace keeps its decode planes for files up to this long (a minute
// at 48 kHz, 11 MB per channel), the length of every drum hit.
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

// The file name without its extension, unless the only "." opens the name.
std::string sampleNameOf(const std::string& fullPath) {
    const auto slash = fullPath.rfind('/');
    const std::string name = slash == std::string::npos ? fullPath : fullPath.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Throws std::bad_alloc unless the room a decoder needs is free: asked
// after one gave up, which it may have done for want of memory rather than
// for the file (they report both alike), and between an Ogg decode's blocks
// of audio, which take room as they grow. The read then stops as memory
// that ran out, not as an unreadable file.
void requireDecoderRoom() { fmt::requireAddressSpace(AudioFormats::kDecoderWorkBytes); }

SampleResult refused(MakerFileFailure& failure, MakerFileFailure kind, ErrorCode code, const char* text) {
    failure = kind;
    return SampleResult(code, text);
}

// libFLAC reads the completeness check's stream through these. A failed
// read aborts the decode: the error is the stream's to report, and libFLAC
// would otherwise ask again for as long as the stream is not at its end.
FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* user) {
    auto& stream = *static_cast<AudioFileStream*>(user);
    const int want = static_cast<int>(std::min<size_t>(*bytes, std::size_t{1} << 30));
    *bytes = static_cast<size_t>(stream.read(buffer, want));
    if (stream.readError() != 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}
FLAC__StreamDecoderSeekStatus flacSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* user) {
    auto& stream = *static_cast<AudioFileStream*>(user);
    return stream.setPosition(static_cast<juce::int64>(offset)) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                 : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}
FLAC__StreamDecoderTellStatus flacTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user) {
    *offset = static_cast<FLAC__uint64>(static_cast<AudioFileStream*>(user)->getPosition());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}
FLAC__StreamDecoderLengthStatus flacLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* user) {
    *length = static_cast<FLAC__uint64>(static_cast<AudioFileStream*>(user)->getTotalLength());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}
FLAC__bool flacEof(const FLAC__StreamDecoder*, void* user) { return static_cast<AudioFileStream*>(user)->isExhausted(); }
// The audio itself is not kept.
FLAC__StreamDecoderWriteStatus discardFrame(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                            const FLAC__int32* const[], void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void ignoreError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// Whether the FLAC stream that begins `start` bytes into `stream` (past the
// tags and padding a tagger put before it) really holds the frame its
// STREAMINFO promises last. The toolkit's FLAC reader pads a stream that
// ends early with zeros and reports success; seeking to the last declared
// frame fails on such a stream while costing only a few frames' decoding on
// a whole one. Positions are the file's own, as the decoder only compares
// them with each other and with the length.
bool flacReachesLastFrame(AudioFileStream& file, juce::int64 start, juce::int64 frames) {
    if (!file.setPosition(start)) return false;
    std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> decoder(FLAC__stream_decoder_new(),
                                                                                  FLAC__stream_decoder_delete);
    if (decoder == nullptr) return false;
    bool reached = false;
    if (FLAC__stream_decoder_init_stream(decoder.get(), flacRead, flacSeek, flacTell, flacLength, flacEof,
                                         discardFrame, nullptr, ignoreError, &file) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        reached = FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) &&
                  FLAC__stream_decoder_seek_absolute(decoder.get(), static_cast<FLAC__uint64>(frames - 1));
        FLAC__stream_decoder_finish(decoder.get());
    }
    return reached;
}

}  // namespace

struct AudioFormats::Impl {
    juce::AudioFormatManager manager;
    AudioFileOpener openFile;
    // Each format's extensions, in the manager's order, listed once when the
    // formats are registered: the toolkit hands out a fresh copy on every
    // request, and its arrays do not survive an allocation that fails (a
    // null dereference, not an exception) on a reader's thread.
    std::vector<juce::StringArray> extensions;

    // The extension of the absolute path: from the last "." to the end when
    // that "." comes after the last "/". Bytes that are not UTF-8 before it
    // do not matter; an extension that is not UTF-8 matches no format.
    // Asks the lists above, not the manager, which copies each format's.
    bool isAudio(const std::string& path) const {
        const std::string ext = extensionOf(absoluteBytes(path));
        for (std::size_t i = 0; i < extensions.size(); ++i)
            if (claims(static_cast<int>(i), ext)) return true;
        return false;
    }

    bool claims(int format, const std::string& ext) const {
        if (format < 0 || ext.empty() || !text::isValidUtf8(ext)) return false;
        const juce::String e = juce::String::fromUTF8(ext.data(), static_cast<int>(ext.size()));
        for (const juce::String& known : extensions[static_cast<std::size_t>(format)])
            if (known.equalsIgnoreCase(e)) return true;
        return false;
    }

    // The format that reads each kind of content, by the name it registers
    // under; -1 for content no format reads.
    int formatFor(AudioContent content) const {
        const char* name = nullptr;
        switch (content) {
        case AudioContent::Wav: name = "WAV file"; break;
        case AudioContent::Aiff: name = "AIFF file"; break;
        case AudioContent::Flac: name = "FLAC file"; break;
        case AudioContent::OggVorbis: name = "Ogg-Vorbis file"; break;
        case AudioContent::Mpeg: name = "MP3 file"; break;
        case AudioContent::Foreign:
        case AudioContent::Unknown: return -1;
        }
        for (int i = 0; i < manager.getNumKnownFormats(); ++i)
            if (manager.getKnownFormat(i)->getFormatName() == name) return i;
        return -1;
    }

    // An open audio file: the stream on the file, owned here, and the
    // format's reader of it, which reads it through a view it owns and goes
    // first.
    struct OpenedAudio {
        std::unique_ptr<AudioFileStream> file;
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::int64 start = 0;  // where the container begins in the file
        // Ogg Vorbis, which is decoded whole from `start` (DecodedVorbis)
        // rather than through a reader that is told its length first: the
        // frames a chained or damaged stream holds are known only once it
        // has been decoded. It runs `oggBytes` bytes (-1: to the end), less
        // in a WAV file that holds it as its audio.
        bool oggVorbis = false;
        juce::int64 oggBytes = -1;
    };

    // The file's content decides the one format it is offered to, whatever
    // its name: a WAV or AIFF file that its reader declines is refused as
    // such, never handed on to a decoder of another kind that might find
    // something in its bytes. The name counts only where the content is no
    // known container: a file named as MPEG audio is offered to the MPEG
    // decoder, which finds its frames past leading bytes of any kind.
    OpenedAudio openReader(const std::string& path, std::int64_t maxValues) const {
        OpenedAudio opened;
        opened.file = openFile ? openFile(path) : AudioFileStream::open(path);
        if (opened.file == nullptr) return opened;
        const bool namedMpeg = claims(formatFor(AudioContent::Mpeg), extensionOf(path));
        const SniffedContent sniffed = sniffAudioContent(*opened.file, namedMpeg);
        const int format = formatFor(sniffed.content);
        if (format < 0) return opened;
        opened.start = sniffed.start;
        if (sniffed.content == AudioContent::OggVorbis) {
            opened.oggVorbis = true;
            return opened;
        }
        if (sniffed.content == AudioContent::Wav && opened.file->setPosition(sniffed.start)) {
            if (const auto ogg = findOggInWave(*opened.file)) {
                opened.oggVorbis = true;
                opened.start = ogg->start;
                opened.oggBytes = ogg->bytes;
                return opened;
            }
        }
        // The format gets a view of the file that does not own it, from the
        // container's first byte (a tag a tagger put before it is not
        // shown): the file is closed here whichever way the format goes,
        // also where it throws before it took the view. The most it can
        // leak is that view, never the file.
        auto view = std::make_unique<juce::SubregionStream>(opened.file.get(), sniffed.start, -1, false);
        juce::AudioFormat* chosen = manager.getKnownFormat(format);
        if (auto* sndfile = dynamic_cast<SndfileAudioFormat*>(chosen))
            opened.reader.reset(sndfile->createReaderWithin(view.release(), true, maxValues));
        else
            opened.reader.reset(chosen->createReaderFor(view.release(), true));
        return opened;
    }

    SampleResult read(const std::string& path, MakerFileFailure& failure, std::int64_t maxValues,
                      const AudioFormats::DecodedBy& decodedBy, DecodeWorkspace& workspace) const {
        const std::string fullPath = absoluteBytes(path);
        // A folder's stream opens but never reads or ends; only a regular
        // file (links followed) is offered to the formats, however deep.
        struct stat status {};
        if (fullPath.empty() || statLongPath(fullPath, status) != 0 || !S_ISREG(status.st_mode)) {
            return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);
        }
        // Where memory is too short for a decoder to run, the read stops
        // before any of them runs: it says nothing about the file. The
        // decoders write through what their allocator failed to give, so
        // they run on memory held for them (fmt::HeldMemory), taken in turn
        // by the workers of an import that all look at once.
        fmt::AddressSpaceClaim room;
        OpenedAudio opened = [&] {
            const fmt::HeldMemory decoders(AudioFormats::kDecoderWorkBytes, fmt::WhenShort::WaitForClaims);
            return openReader(fullPath, maxValues);
        }();
        juce::AudioFormatReader* const reader = opened.reader.get();
        const auto readFailed = [&] { return readFailedOf(opened, failure); };
        const auto cutShort = [&] { return cutShortRefusal(failure); };
        if (opened.oggVorbis) return readOggVorbis(opened, fullPath, failure, maxValues, room, decodedBy);
        if (reader == nullptr) {
            requireDecoderRoom();
            if (auto failed = readFailed()) return std::move(*failed);
            return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);
        }
        if (auto failed = readFailed()) return std::move(*failed);

        const auto channels = static_cast<std::int64_t>(reader->numChannels);
        const juce::int64 frames = reader->lengthInSamples;
        // A WAV or AIFF file that holds fewer frames than its header declares,
        // and an MP3 file that holds fewer than its info frame states, was cut
        // short and fails now, before a few bytes that declare 256 MiB of
        // audio have that much allocated, and before the length is judged: a
        // hundred bytes that declare a gigabyte are a damaged file, not a long
        // one.
        if (const auto held = SndfileAudioFormat::framesInFile(*reader);
            (held && *held < frames) || Mpg123AudioFormat::endsEarly(*reader)) {
            if (auto failed = readFailed()) return std::move(*failed);
            return cutShort();
        }
        // An audio chunk without a frame is said to be empty whatever else
        // the header says: its channels and rate are not what is wrong.
        if (frames < 1) return refused(failure, MakerFileFailure::NoAudio, ErrorCode::ModelInvalid, kNoAudioText);
        if (channels != 1 && channels != 2) {
            return refused(failure, MakerFileFailure::WrongFormat, ErrorCode::ModelInvalid, kShapeText);
        }
        if (frames > maxValues / channels) {
            return refused(failure, MakerFileFailure::TooLong, ErrorCode::ModelInvalid, kTooLongText);
        }
        const juce::String formatName = reader->getFormatName();

        Sample sample;
        // The buffers below (the planes and the kept audio), claimed first:
        // where a program keeps room free for others, the buffers never take
        // it, however many workers claim at once.
        const std::size_t bufferBytes = static_cast<std::size_t>(channels * frames) * sizeof(float) * 2;
        room = fmt::AddressSpaceClaim(bufferBytes);
        // The toolkit decodes into one plane per channel, the workspace's.
        // Buffers that do not fit throw std::bad_alloc: the file may be fine.
        std::vector<std::vector<float>>& planes = workspace.planes;
        if (planes.size() < static_cast<std::size_t>(channels)) planes.resize(static_cast<std::size_t>(channels));
        for (std::int64_t c = 0; c < channels; ++c)
            if (planes[static_cast<std::size_t>(c)].size() < static_cast<std::size_t>(frames))
                planes[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(frames));
        // The kept audio is faulted in by one call rather than a fault per
        // page as the zero-fill reaches it.
        const auto values = static_cast<std::size_t>(channels * frames);
        sample.pcm.reserve(values);
        fmt::audiobytesdetail::prepareLargeBuffer(sample.pcm.data(), values * sizeof(float));
        sample.pcm.resize(values);
        float* destinations[2] = {planes[0].data(), channels > 1 ? planes[1].data() : nullptr};
        room.spend(bufferBytes);
        // This thread holds no claim while the decoder's room may wait for
        // the others'.
        room.release();

        bool ok = false;
        bool endsEarly = false;
        {
            const fmt::HeldMemory decoders(AudioFormats::kDecoderWorkBytes, fmt::WhenShort::WaitForClaims);
            ok = reader->read(destinations, static_cast<int>(channels), 0, static_cast<int>(frames));
            // Decoders that pad what they could not read with silence report
            // success all the same: the stream knows better.
            endsEarly = ok && formatName == "FLAC file" && opened.file->readError() == 0 &&
                        !flacReachesLastFrame(*opened.file, opened.start, frames);
        }
        if (auto failed = readFailed()) {
            requireDecoderRoom();
            return std::move(*failed);
        }
        if (endsEarly) {
            requireDecoderRoom();
            return cutShort();
        }
        if (!ok) {
            requireDecoderRoom();
            return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ReadIo, kDecodeFailedText);
        }

        const std::size_t n = static_cast<std::size_t>(frames);
        if (channels == 1) {
            std::copy_n(planes[0].begin(), n, sample.pcm.begin());
        } else {
            for (std::size_t f = 0; f < n; ++f) {
                sample.pcm[2 * f] = planes[0][f];
                sample.pcm[2 * f + 1] = planes[1][f];
            }
        }
        // A long take's planes are not kept: an import would otherwise hold
        // that much memory per worker until its end.
        if (n > kKeptPlaneFrames) planes = {};
        return decoded(std::move(sample), fullPath, channels, std::lround(reader->sampleRate),
                       formatName.toStdString(), decodedBy);
    }

    // A read that failed says nothing about the content: whatever the
    // decoders made of what they were given, the file is reported as one
    // whose read failed, with the system's reason.
    static std::optional<SampleResult> readFailedOf(const OpenedAudio& opened, MakerFileFailure& failure) {
        if (opened.file == nullptr || opened.file->readError() == 0) return std::nullopt;
        failure = MakerFileFailure::ReadFailed;
        return SampleResult(ErrorCode::ReadIo, std::strerror(opened.file->readError()));
    }

    // A file cut short is said to be so, not unreadable or empty: the user
    // is to fetch it again.
    static SampleResult cutShortRefusal(MakerFileFailure& failure) {
        return refused(failure, MakerFileFailure::CutShort, ErrorCode::ReadIo, kCutShortText);
    }

    // The sample whose audio `sample` holds, named after its file.
    static SampleResult decoded(Sample sample, const std::string& fullPath, std::int64_t channels, long rate,
                                const std::string& formatName, const AudioFormats::DecodedBy& decodedBy) {
        // The path stays as the file system spells it, so that the file is
        // found again; the name goes into the library, whose texts are UTF-8.
        sample.name = text::validUtf8(sampleNameOf(fullPath));
        sample.path = fullPath;
        sample.channels = static_cast<std::uint32_t>(channels);
        sample.rate = static_cast<std::uint32_t>(rate);
        if (decodedBy) decodedBy(formatName);
        return SampleResult::success(std::move(sample));
    }

    // Ogg Vorbis: every link decoded in one pass, in file order; what was
    // decoded is the sample, moved out of the decoder's blocks.
    SampleResult readOggVorbis(const OpenedAudio& opened, const std::string& fullPath, MakerFileFailure& failure,
                               std::int64_t maxValues, fmt::AddressSpaceClaim& room,
                               const AudioFormats::DecodedBy& decodedBy) const {
        using Outcome = DecodedVorbis::Outcome;
        if (!opened.file->setPosition(opened.start)) {
            return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);
        }
        juce::SubregionStream stream(opened.file.get(), opened.start, opened.oggBytes, false);
        // The decoder runs again after each block of audio it adds, which
        // may have taken the room it needs.
        DecodedVorbis ogg = DecodedVorbis::decode(stream, maxValues, requireDecoderRoom);
        if (ogg.outcome != Outcome::Decoded) requireDecoderRoom();
        if (auto failed = readFailedOf(opened, failure)) return std::move(*failed);
        switch (ogg.outcome) {
            case Outcome::Decoded: break;
            case Outcome::CutShort: return cutShortRefusal(failure);
            case Outcome::NotVorbis:
                return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ModelInvalid, kUnreadableText);
            case Outcome::Failed:
                return refused(failure, MakerFileFailure::Unreadable, ErrorCode::ReadIo, kDecodeFailedText);
            case Outcome::LinksDiffer:
                return refused(failure, MakerFileFailure::LinksDiffer, ErrorCode::ModelInvalid, kLinksDifferText);
            case Outcome::WrongShape:
                return refused(failure, MakerFileFailure::WrongFormat, ErrorCode::ModelInvalid, kShapeText);
            case Outcome::TooLong:
                return refused(failure, MakerFileFailure::TooLong, ErrorCode::ModelInvalid, kTooLongText);
        }
        if (ogg.frames() < 1) return refused(failure, MakerFileFailure::NoAudio, ErrorCode::ModelInvalid, kNoAudioText);

        // The kept audio is claimed and faulted in at once, as a reader's
        // planes are; the decoder's blocks go as they are copied.
        const auto values = static_cast<std::size_t>(ogg.frames() * ogg.channels);
        Sample sample;
        room.release();
        room = fmt::AddressSpaceClaim(values * sizeof(float));
        sample.pcm.reserve(values);
        fmt::audiobytesdetail::prepareLargeBuffer(sample.pcm.data(), values * sizeof(float));
        sample.pcm.resize(values);
        room.spend(values * sizeof(float));
        ogg.moveTo(sample.pcm.data());
        return decoded(std::move(sample), fullPath, ogg.channels, ogg.rate, "Ogg-Vorbis file", decodedBy);
    }
};

void registerAudioFormats(juce::AudioFormatManager& manager) {
    // The toolkit's basic formats in its own order, WAV and AIFF read through
    // libsndfile, Ogg Vorbis through libvorbisfile, with MP3 last, where the
    // toolkit would put its own MP3 decoder.
    manager.registerFormat(new SndfileAudioFormat(SndfileAudioFormat::Container::Wav), true);
    manager.registerFormat(new SndfileAudioFormat(SndfileAudioFormat::Container::Aiff), false);
    manager.registerFormat(new juce::FlacAudioFormat(), false);
    manager.registerFormat(new VorbisFileAudioFormat(), false);
    manager.registerFormat(new Mpg123AudioFormat(), false);
}

AudioFormats::AudioFormats(AudioFileOpener openFile) : impl_(std::make_unique<Impl>()) {
    impl_->openFile = std::move(openFile);
    // The formats, their lists of extensions and the manager's list of them
    // are the toolkit's arrays, which do not survive an allocation that
    // fails: made on memory held for them.
    const fmt::HeldMemory toolkit(AudioFormats::kFormatTablesBytes);
    registerAudioFormats(impl_->manager);
    for (int i = 0; i < impl_->manager.getNumKnownFormats(); ++i)
        impl_->extensions.push_back(impl_->manager.getKnownFormat(i)->getFileExtensions());
}

AudioFormats::~AudioFormats() = default;

AudioReader AudioFormats::reader(std::int64_t maxValues, DecodedBy decodedBy) {
    const Impl* impl = impl_.get();
    AudioReader r;
    r.isAudio = [impl](const std::string& path) { return impl->isAudio(path); };
    r.read = [impl, maxValues, decodedBy](const std::string& path, MakerFileFailure& failure) {
        DecodeWorkspace workspace;
        return impl->read(path, failure, maxValues, decodedBy, workspace);
    };
    r.readReusing = [impl, maxValues, decodedBy = std::move(decodedBy)](
                        const std::string& path, MakerFileFailure& failure, DecodeWorkspace& workspace) {
        return impl->read(path, failure, maxValues, decodedBy, workspace);
    };
    for (const juce::StringArray& extensions : impl->extensions) {
        for (const juce::String& ext : extensions) {
            std::string e = ext.toLowerCase().toStdString();
            if (std::find(r.extensions.begin(), r.extensions.end(), e) == r.extensions.end()) {
                r.extensions.push_back(std::move(e));
            }
        }
    }
    return r;
}

}  // namespace tw6::maker
