// VorbisFileAudioFormat reads Ogg Vorbis (".ogg") through libvorbisfile, in
// one pass from the first page to the last, in place of the toolkit's own
// reader, which seeks again for every block it reads, keeps lengths in 32
// bits and copies the first link's channel count into every link of a
// chained file. It only reads; there is no writer.
#pragma once

#include "editing/ReadOnlyAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tw6::maker {

// The decoded audio of an Ogg Vorbis stream: interleaved frames kept in
// blocks of equal size as they were decoded, so that the decode never holds
// a second copy of what it has decoded so far (as a growing array would,
// each time it moves).
class DecodedVorbis {
public:
    // Values per block: 256 KiB of floats, whole frames of one or two
    // channels.
    static constexpr std::size_t kBlockValues = std::size_t{1} << 16;

    // What one call into libvorbisfile may allocate, which it never checks
    // (fmt::HeldMemory holds it for each call): the opening of a link (its
    // headers, codebooks and page buffers) and the first read of a link (the
    // synthesis tables of both block sizes). HeldMemoryBoundsTest measures
    // a whole decode less the audio it keeps, on streams of every shape the
    // encoder writes (mono and stereo, 8 to 96 kHz, qualities -0.1 to 1):
    // 230 KB at most. Codebooks and residues are the parts a writer may
    // make larger: the call that opens a link holds, beside this, what the
    // link's own codebooks and residues take (vorbisCodebooksBytes,
    // vorbisResiduesBytes, read ahead of the decoder).
    static constexpr std::size_t kCallBytes = std::size_t{4} << 20;

    // The most the codebooks of one link may take (vorbisCodebooksBytes);
    // a link that declares more is refused as no Vorbis stream. No
    // encoder's books take a thousandth of it (177 KB by that count, at
    // most, over every shape the encoder writes), yet a setup header of a
    // few bytes may declare hundreds of megabytes for each of its 256
    // books, which libvorbis would take and fill where no address-space
    // limit refuses them; this is as much as the most audio one file may
    // decode to (kMaxDecodedValues floats).
    static constexpr std::uint64_t kMaxCodebookBytes = std::uint64_t{256} << 20;

    // The most codewords (used entries) one codebook of a link may have;
    // a link with a larger book is refused as no Vorbis stream. libvorbis
    // sorts a book's codewords on the stack of the decoding thread, 12
    // bytes for each, where no limit on the address space refuses it
    // (measured on a thread whose stack was filled with a pattern first:
    // the deepest the decode reached grew by 11.9 bytes a codeword, over
    // books of 1,024 to 4 million). A book of 2^20 codewords overran the
    // 8 MiB stack of a main thread, and an import job's has 1 MiB
    // (fmt::kThreadStackBytes): this takes at most 192 KiB of it. The
    // encoder's books have no more than 625.
    static constexpr std::uint32_t kMaxCodewords = std::uint32_t{1} << 14;

    // The most the residues of one link may take (vorbisResiduesBytes); a
    // link that declares more is refused as no Vorbis stream. libvorbis
    // makes a table of each residue's partition values, as many as the
    // classifications to the power of the classbook's dimensions, checked
    // only against the classbook's entries: a sparse book may declare 2^24
    // entries at a bit each, and 64 residues may share it, some 40 GB from
    // a file of 2 MB, which libvorbis takes without looking at what it got.
    // No stream takes a thousandth of it: the encoder's residues take 14 KB
    // by that count, and over 8,064 Ogg files of Debian's packages (sound
    // themes, games, voices) no link's took more than 18 KB, with at most
    // 2 residues of at most 100 partition values. It is a quarter of what a
    // link's codebooks may take.
    static constexpr std::uint64_t kMaxResidueBytes = std::uint64_t{64} << 20;

    // Why a stream did not decode whole.
    enum class Outcome {
        Decoded,      // every link's audio, in file order
        NotVorbis,    // no Vorbis stream the decoder accepts, or a link no file holds (too many streams, codebooks too large or never readied)
        Failed,       // the decoder gave up on a link's headers part way through the file
        CutShort,     // a link of the decoded stream ends before its end-of-stream page
        LinksDiffer,  // chained links that differ in channel count or rate
        WrongShape,   // the first link's channels are not one or two
        TooLong,      // more values than the decode was allowed
    };

    Outcome outcome = Outcome::NotVorbis;
    int channels = 0;
    long rate = 0;

    std::int64_t frames() const { return frames_; }
    // Copies every frame, interleaved, to `out` (room for frames() ×
    // channels values), giving each block back as soon as it is copied.
    void moveTo(float* out);
    // Values `first` to `first + count - 1` (counted over all channels).
    void copy(std::int64_t first, std::int64_t count, float* out) const;

    // Adds `count` frames held by `planes`, one plane per channel.
    void append(float* const* planes, std::int64_t count);

    // Decodes the stream from where it stands to its end. No more than
    // `maxValues` values are kept: a longer stream stops there as TooLong.
    // `roomCheck` runs each time a block has been added, before the decoder
    // runs again (it may throw std::bad_alloc). Memory that runs out while
    // the stream is read throws std::bad_alloc, never an outcome: the
    // decoder would take it for the stream's end.
    static DecodedVorbis decode(juce::InputStream& stream, std::int64_t maxValues,
                                const std::function<void()>& roomCheck = {});

private:
    std::vector<std::vector<float>> blocks_;
    std::int64_t frames_ = 0;
};

class VorbisFileAudioFormat final : public ReadOnlyAudioFormat {
public:
    VorbisFileAudioFormat();
    ~VorbisFileAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;

    // A reader of 32-bit float frames from the whole stream, decoded here
    // (DecodedVorbis::decode), or null when it did not decode whole.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

}  // namespace tw6::maker
