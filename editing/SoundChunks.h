// SoundChunks is what a WAV or AIFF file is made of as far as decoding its
// audio goes: the format chunk, the audio chunk, and the lengths they
// declare. It is found by a bounded walk over the container's chunks that
// reads nothing else, and it gives libsndfile a file of its own made of just
// those chunks. Every other chunk a file carries (markers, labels, peaks,
// broadcast and XML metadata, instruments, comments, chunks no one knows) is
// parsing code a crafted file could turn against the decoder, and none of it
// is needed to read the audio: libsndfile never sees it.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tw6::maker {

struct SoundChunks {
    enum class Container { Wav, Aiff };
    Container container = Container::Wav;

    // The container's header, the format chunk and the audio chunk's head,
    // rebuilt with exact lengths: the bytes libsndfile reads before the audio.
    std::vector<unsigned char> head;
    // Where the audio begins in the stream, and how many of its bytes the
    // rebuilt audio chunk holds: what the file holds of it, never more than
    // it declares.
    juce::int64 audioStart = 0;
    juce::int64 audioBytes = 0;
    // The audio bytes the file holds, up to what it declares. Equal to
    // audioBytes except for a length beyond what the rebuilt chunk's 32-bit
    // field can say, which is far over any length the import accepts.
    juce::int64 heldBytes = 0;
    // The audio bytes the data chunk (in RF64, the ds64 chunk) or the sound
    // chunk after its offset declares; none when the writer left a
    // placeholder because it could not go back to fill the length in (a
    // recording written to a pipe, or one that never ended). The audio then
    // runs to the end of the file, or sooner to the container's end where
    // the file states it truly, less what follows the audio and is certainly
    // not audio (tags, chunks, a second file).
    std::optional<juce::int64> declaredBytes;
    // AIFF: the frame count of the common chunk.
    juce::int64 commonFrames = 0;
    // AIFF: the sample rate the common chunk states, fraction and all
    // (classic Macintosh sound runs at 22,254.545 Hz). libsndfile hands it
    // on cut to a whole number; the import rounds it.
    double commonRate = 0;

    // The frames the header declares, for frames of `frameBytes` bytes: the
    // common chunk's count for AIFF where it is true (no more than the file
    // holds where the sound chunk's length is a placeholder), the data or
    // sound chunk's length otherwise, and what the file holds where that
    // length is a placeholder too.
    juce::int64 declaredFrames(juce::int64 frameBytes) const;
};

// The sound chunks of the container that begins where the stream stands,
// which is left where it was found. None when the bytes are not that
// container, lack a usable format or audio chunk (an AIFF common chunk
// whose rate, rounded, is no rate from 1 Hz to the most a WAV file's can
// be), or hold an encoding the import does not read (only integer PCM,
// floating point, A-law and mu-law are read; ADPCM, GSM, MPEG audio and the
// rest are declined here, before any decoder parses them).
//
// Where the audio's length is unset, it ends where endOfUnsetAudio
// (AudioEnd) puts it, given the chunk ids that follow audio in the
// container, and `mostValues`, the most values the import reads: audio that
// would be more whatever stood after it is told from the size of the stream,
// none of it read, and its held bytes are then more than the import reads.
std::optional<SoundChunks> findSoundChunks(juce::InputStream& stream, SoundChunks::Container container,
                                           std::int64_t mostValues = INT64_MAX);

// Where the Ogg stream lies that a RIFF WAV file holds as its audio: the
// Vorbis codec for Windows' audio compression manager wrote such files (and
// sample packs still ship them), with one of its format tags and a whole Ogg
// Vorbis stream in the data chunk. `start` counts from the stream's start;
// `bytes` is what the file holds of the data chunk, up to what it declares.
// None for any other WAV file, and for what is no RIFF WAV file. The stream
// is left where it was found.
struct OggInWave {
    juce::int64 start = 0;
    juce::int64 bytes = 0;
};
std::optional<OggInWave> findOggInWave(juce::InputStream& stream);

}  // namespace tw6::maker
