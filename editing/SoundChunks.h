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

    // The frames the header declares, for frames of `frameBytes` bytes: the
    // common chunk's count for AIFF where it is true (no more than the file
    // holds where the sound chunk's length is a placeholder), the data or
    // sound chunk's length otherwise, and what the file holds where that
    // length is a placeholder too.
    juce::int64 declaredFrames(juce::int64 frameBytes) const;
};

// The sound chunks of the container that begins where the stream stands,
// which is left where it was found. None when the bytes are not that
// container, lack a usable format or audio chunk, or hold an encoding the
// import does not read (only integer PCM, floating point, A-law and mu-law
// are read; ADPCM, GSM, MPEG audio and the rest are declined here, before
// any decoder parses them).
//
// Where the audio's length is unset, it runs to the end of the stream (or
// of the container, where its length is true) less only what is certainly
// not audio: an ID3v1 tag; ID3v2 tags whose footer or whose header and size
// lead exactly to the end; a second WAV or AIFF file with its format chunk;
// chunks of the kinds writers and taggers put after audio, with lengths that
// are no placeholders, leading exactly to the end. Only whole frames are
// audio. Audio that would be more than `mostValues` values whatever trailer
// stood after it is told from the bytes to the end before anything is
// looked for: its held bytes are then the least it can hold, none of them
// read, and more than the import reads.
std::optional<SoundChunks> findSoundChunks(juce::InputStream& stream, SoundChunks::Container container,
                                           std::int64_t mostValues = INT64_MAX);

}  // namespace tw6::maker
