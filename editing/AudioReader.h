// AudioReader is both programs' only access to audio files: whether a path names
// a file of a format it reads (by extension), decoding a whole file into a
// Sample, and the extensions it knows. The formats are the toolkit's, with
// WAV and AIFF read through libsndfile, Ogg Vorbis through libvorbisfile and
// MP3 through libmpg123; AudioFormats owns them and must outlive every reader
// it makes.
#pragma once

#include "editing/FailureTexts.h"
#include "editing/MakerRecords.h"
#include "format/Result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace juce {
class AudioFormatManager;
}

namespace tw6::maker {

class AudioFileStream;

// Opens the stream of an audio file: AudioFileStream::open, or a test's
// stand-in.
using AudioFileOpener = std::function<std::unique_ptr<AudioFileStream>(const std::string& path)>;

// Scratch memory of decoding, kept from one file to the next by whoever
// reads many: the planes the toolkit decodes into, one per channel. A fresh
// pair per file would be allocated, zero-filled and faulted in only to be
// copied out. An import makes one for each of its workers before they start;
// it is never shared by two reads at once.
struct DecodeWorkspace {
    std::vector<std::vector<float>> planes;
};

// Copyable: a copy shares the formats both function objects refer to.
struct AudioReader {
    // Answers from the name alone; opens nothing.
    std::function<bool(const std::string& path)> isAudio;
    // The whole file, decoded to interleaved floats, with its name, absolute
    // path, channel count and rate; nothing is trimmed or measured here. On
    // failure the kind is set (0 unreadable, 1 not mono or stereo, 2 too
    // long, 8 no audio, 9 a read of the file failed, with the system's
    // reason as the message, 10 the file ends before its audio does, 11 an
    // Ogg file whose chained streams differ in channels or rate); on
    // success it is left alone. Running out of memory
    // says nothing about the file: it throws std::bad_alloc, never a failure.
    std::function<tw6::fmt::Result<Sample>(const std::string& path, core::usertext::MakerFileFailure& failure)>
        read;
    // The same, decoding through `workspace`'s planes and leaving them there
    // for the next file.
    std::function<tw6::fmt::Result<Sample>(const std::string& path, core::usertext::MakerFileFailure& failure,
                                           DecodeWorkspace& workspace)>
        readReusing;
    // Every extension the formats claim, lower case, with its leading ".",
    // in registration order, each once.
    std::vector<std::string> extensions;
};

// At most this many values (all channels together) are decoded from one file:
// 64 Mi 32-bit floats, 256 MiB. Checked on the declared length before any
// sample memory is allocated.
inline constexpr std::int64_t kMaxDecodedValues = 64ll * 1024 * 1024;

// Registers the formats audio is imported from, in the order their
// extensions are listed: WAV and AIFF (libsndfile), FLAC, Ogg Vorbis
// (libvorbisfile), then MP3 (libmpg123); never the toolkit's own WAV, AIFF,
// Ogg Vorbis or MP3 readers. A file
// is offered to the one format its content names (AudioContent), not to
// each in turn. This platform has no system decoder service, so the
// platform's own fifth format is absent. Both programs register exactly
// these, so that what one imports the other does too.
void registerAudioFormats(juce::AudioFormatManager& manager);

// The registered audio formats (registerAudioFormats).
class AudioFormats {
public:
    // What the C decoders behind the formats (libsndfile, libFLAC through the
    // toolkit's reader, libmpg123) allocate for themselves while they open
    // and decode one file, beside the sample's own buffers (this reader's,
    // allocated before the decode, which fail as std::bad_alloc): their
    // state and stream buffers, and at most FLAC's frame buffers for the
    // largest block (65,535 frames of up to 8 channels of 32-bit values,
    // 2 MiB) twice, once for the toolkit's reader and once for the check that
    // the stream is whole. Those decoders do not survive an allocation that
    // fails (they dereference it), so this much is held for each of them
    // (fmt::HeldMemory). HeldMemoryBoundsTest measures files of every kind
    // with the program's allocation meter: 2.7 MB at most, for FLAC of the
    // largest blocks.
    static constexpr std::size_t kDecoderWorkBytes = std::size_t{4} << 20;
    // What registering the formats takes, their names, lists of extensions
    // and the manager's array of them: 1.9 KB as HeldMemoryBoundsTest
    // measures it, some sixteen times that.
    static constexpr std::size_t kFormatTablesBytes = std::size_t{32} << 10;

    // Files are opened by `openFile` where one is given (a test's stream
    // whose reads fail), else from the file system.
    explicit AudioFormats(AudioFileOpener openFile = {});
    ~AudioFormats();
    AudioFormats(const AudioFormats&) = delete;
    AudioFormats& operator=(const AudioFormats&) = delete;

    // Told the name of the format that decoded a file, after each read that
    // succeeds (a fuzz target bounds the decoded length by it).
    using DecodedBy = std::function<void(const std::string& formatName)>;

    // A reader whose function objects refer to these formats. A file longer
    // than `maxValues` decoded values is refused as too long (tests pass a
    // small limit).
    AudioReader reader(std::int64_t maxValues = kMaxDecodedValues, DecodedBy decodedBy = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tw6::maker
