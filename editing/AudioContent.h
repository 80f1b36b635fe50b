// What an audio file holds, told from its bytes rather than from its name or
// from which decoder happens to accept it: a decoder offered bytes of another
// kind may find something in them (an MPEG decoder finds frame syncs in PCM
// samples and decodes noise). ID3 tags, which taggers put before and after
// the audio of files of every kind, are told apart here too.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tw6::maker {

namespace id3 {

// The bytes of an ID3v2 header (or footer) and of an ID3v1 tag.
inline constexpr std::size_t kHeadBytes = 10;
inline constexpr std::size_t kVersion1Bytes = 128;

// The whole length of the ID3v2 tag (header, frames or padding, and footer
// where the header announces one) whose header the kHeadBytes bytes at
// `head` are; none when they are no ID3v2 header.
std::optional<std::int64_t> version2TagBytes(const unsigned char* head);

// The whole length of the ID3v2 tag that ends in the footer whose kHeadBytes
// bytes are at `footer` (a version 4 tag read from its end); none when they
// are no ID3v2 footer.
std::optional<std::int64_t> version2TagBytesFromFooter(const unsigned char* footer);

// Whether the kVersion1Bytes bytes at `tag` are an ID3v1 tag: "TAG" and
// fields of text.
bool isVersion1Tag(const unsigned char* tag);

}  // namespace id3

// The most bytes of what stands beside audio and is not audio that are
// looked through to find where the audio begins or ends: the zero bytes a
// tagger pads an ID3v2 tag before the container with, and after audio of
// unset length the chunks, tags, zero padding and second file that end it.
// Far over what taggers and writers leave, and read once, a few
// milliseconds beside a decode.
inline constexpr juce::int64 kMostBytesBesideAudio = juce::int64{8} << 20;

// The kinds of content the import tells apart. Wav stands for every RIFF
// head (RIFF, RIFX, RF64), Aiff for FORM; Foreign is a container of a kind
// the import does not read (and which is never MPEG audio); Unknown is
// anything else.
enum class AudioContent { Wav, Aiff, Flac, OggVorbis, Mpeg, Foreign, Unknown };

struct SniffedContent {
    AudioContent content = AudioContent::Unknown;
    // Where the container begins: past the ID3v2 tags a tagger put before
    // it (0 for MPEG audio, whose decoder reads its own tags).
    juce::int64 start = 0;
};

// Where what follows the ID3v2 tags that open the stream begins, counted
// from where the stream stands (0 where no tag opens it): past each tag, and
// past the zero bytes taggers leave after a tag as padding its size does not
// count. The stream is left where it stood.
juce::int64 pastLeadingTags(juce::InputStream& stream);

// The content of the stream, from its first bytes: a container whose head
// comes first, after any ID3v2 tags and the zero bytes taggers leave after a
// tag as padding its size does not count, is that container, whatever the file is
// named and whether or not it can be read. MPEG audio is what opens with an
// MPEG frame header after any ID3v2 tags, what follows ID3v2 tags with no
// other known head, or, in a file named as MPEG audio (`namedMpeg`), what
// opens with no known head at all. The stream is left at its start.
SniffedContent sniffAudioContent(juce::InputStream& stream, bool namedMpeg);

}  // namespace tw6::maker
