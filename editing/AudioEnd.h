// AudioEnd is where audio of unset length ends in a WAV or AIFF file: a
// writer to a pipe, or one that never closed its file, leaves the audio
// chunk's length unset, and the audio then runs to the end of the file (or
// of the container, where its length is true) less only what is certainly
// not audio. One rule serves both containers, given the chunk ids that
// follow audio in each.
#pragma once

#include "editing/ChunkBytes.h"

#include <cstdint>
#include <span>

namespace tw6::maker {

// Chunk ids that writers and taggers put after the audio of a container.
using ChunkIds = std::span<const char* const>;

// What is known of audio whose length is unset. Offsets count from where the
// container begins.
struct UnsetAudio {
    juce::int64 start = 0;  // its first byte
    // The latest it may end: the end of the stream, or sooner the end of the
    // container where the file states it truly.
    juce::int64 end = 0;
    // Bytes from `start` that a true length elsewhere in the head says are
    // audio (AIFF's common chunk's frame count): whatever they spell, they
    // end nothing.
    juce::int64 trueBytes = 0;
    juce::int64 frameBytes = 1;
    // The most frames the import reads.
    juce::int64 mostFrames = INT64_MAX;
    bool bigEndian = false;
    // Whether a last zero byte that makes the audio even is the pad byte
    // with which RIFF and AIFF make an odd chunk even: in 8-bit mono where a
    // zero byte is never silence (WAV's unsigned bytes, A-law and mu-law;
    // AIFF-C's raw, A-law and mu-law). In AIFF's signed bytes a zero byte is
    // silence, a take's most likely last sample.
    bool zeroPadMayEnd = false;
    ChunkIds trailingIds;
};

// Where the audio ends: before an ID3v1 tag at the end; ID3v2 tags whose
// footer, or whose header and size, lead exactly to the end or to another
// trailer; a second WAV or AIFF file with its format chunk; and chunks of
// the trailing kinds with lengths that are no placeholders, leading exactly
// from one to the next and to the end, each after whole frames of audio (or
// whole frames of an odd length and their pad byte). All but ID3 tags with a
// footer (found from the end whatever their size) are looked for in the
// last kMostBytesBesideAudio bytes and, where a chain of trailers goes on,
// as far back as it goes, each link at most kMostBytesBesideAudio bytes
// (a larger trailer is audio): read once. Audio that would be more than
// `mostFrames` frames whatever stood in those bytes is told from the size of
// the stream before anything is read: the end is then where those bytes
// begin, which leaves it over the limit, never cut to it.
juce::int64 endOfUnsetAudio(StreamBytes& bytes, const UnsetAudio& audio);

// Whether the bytes from `from` to `to` are whole chunks of the kinds in
// `ids` (lengths no placeholders), and after them at most
// kMostBytesBesideAudio zero bytes a writer pads a file with: what follows
// an audio chunk that is empty indeed.
bool holdsChunksOnly(StreamBytes& bytes, juce::int64 from, juce::int64 to, bool bigEndian, ChunkIds ids);

// Whether the bytes from `from` to `to` hold no audio: where audio that ran
// from `from` would end (endOfUnsetAudio: tags, trailing chunks, a second
// file), nothing but whole chunks of the kinds in `ids` and zero padding
// stand before it (holdsChunksOnly). What follows an audio chunk whose
// length is true is measured so.
bool holdsNoAudio(StreamBytes& bytes, juce::int64 from, juce::int64 to, bool bigEndian, ChunkIds ids);

// Whether the four bytes at `id` are one of `ids`.
bool isOneOf(const unsigned char* id, ChunkIds ids);

}  // namespace tw6::maker
