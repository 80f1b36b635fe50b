#include "editing/AudioContent.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tw6::maker {

namespace id3 {

std::optional<std::int64_t> version2TagBytes(const unsigned char* head) {
    // "ID3", a major version of 2 to 4, a revision below 0xFF, flags, and a
    // size of four 7-bit bytes that counts what follows the header.
    if (std::memcmp(head, "ID3", 3) != 0 || head[3] < 2 || head[3] > 4 || head[4] == 0xFF) return std::nullopt;
    std::int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (head[i] & 0x80u) return std::nullopt;
        size = (size << 7) | head[i];
    }
    // Version 4 may end the tag with a footer, which its header announces.
    const bool footer = head[3] == 4 && (head[5] & 0x10u) != 0;
    return static_cast<std::int64_t>(kHeadBytes) + size + (footer ? static_cast<std::int64_t>(kHeadBytes) : 0);
}

std::optional<std::int64_t> version2TagBytesFromFooter(const unsigned char* footer) {
    // A footer is the header with "3DI" for "ID3", and only version 4 has one.
    if (std::memcmp(footer, "3DI", 3) != 0 || footer[3] != 4 || (footer[5] & 0x10u) == 0) return std::nullopt;
    std::array<unsigned char, kHeadBytes> head{};
    std::memcpy(head.data(), footer, kHeadBytes);
    std::memcpy(head.data(), "ID3", 3);
    return version2TagBytes(head.data());
}

bool isVersion1Tag(const unsigned char* tag) {
    // "TAG", then text fields (title, artist, album, year, comment) of
    // characters or zero bytes, a track number where the comment ends in a
    // zero byte (version 1.1), and a genre byte: audio bytes that spell
    // "TAG" are followed by control codes long before 125 bytes have passed.
    if (std::memcmp(tag, "TAG", 3) != 0) return false;
    const std::size_t textEnd = tag[125] == 0 ? 125 : 127;
    return std::all_of(tag + 3, tag + textEnd, [](unsigned char b) { return b == 0 || (b >= 0x20 && b != 0x7F); });
}

}  // namespace id3

namespace {

// The head bytes looked at: a RIFF or FORM id, its length and its form type.
constexpr std::size_t kHeadBytes = 12;
// ID3v2 tags in a row that are stepped over before the content is judged.
constexpr int kMostLeadingTags = 16;
// Zero bytes after a tag are stepped over, up to kMostBytesBesideAudio of
// them: taggers pad a tag to leave room for it to grow, some of them outside
// its size.
constexpr int kPaddingBlock = 4096;

bool isMpegFrameHeader(const unsigned char* b) {
    // Eleven bits of sync, then a version, layer, bitrate and rate that are
    // not the reserved values (a free-format bitrate of 0 is allowed).
    return b[0] == 0xFF && (b[1] & 0xE0u) == 0xE0u && ((b[1] >> 3) & 3u) != 1u && ((b[1] >> 1) & 3u) != 0u &&
           (b[2] >> 4) != 15u && ((b[2] >> 2) & 3u) != 3u;
}

// Heads of audio containers the import does not read: none of them is MPEG
// audio, whatever such a file is named.
bool isForeignHead(const unsigned char* b) {
    for (const char* id : {".snd", "caff", "wvpk", "MAC ", "MThd", "#!AM", "TTA1", "DSD ", "FRM8"})
        if (std::memcmp(b, id, 4) == 0) return true;
    static constexpr unsigned char kAsf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
    return std::memcmp(b + 4, "ftyp", 4) == 0 || std::memcmp(b, kAsf, sizeof kAsf) == 0;
}

std::optional<AudioContent> containerOf(const unsigned char* b) {
    const auto is = [b](const char* id) { return std::memcmp(b, id, 4) == 0; };
    if (is("RIFF") || is("RIFX") || is("RF64")) return AudioContent::Wav;
    if (is("FORM")) return AudioContent::Aiff;
    if (is("fLaC")) return AudioContent::Flac;
    if (is("OggS")) return AudioContent::OggVorbis;
    if (isForeignHead(b)) return AudioContent::Foreign;
    return std::nullopt;
}

}  // namespace

juce::int64 pastLeadingTags(juce::InputStream& stream) {
    const juce::int64 origin = stream.getPosition();
    const auto headAt = [&](juce::int64 at, std::array<unsigned char, kHeadBytes>& head) {
        head.fill(0);
        return stream.setPosition(origin + at) && stream.read(head.data(), static_cast<int>(head.size())) > 0;
    };
    // Where the zero bytes from `at` end, if they end within the padding a
    // tagger may leave; `at` itself where they do not.
    const auto pastZeros = [&](juce::int64 at) {
        std::array<unsigned char, kPaddingBlock> block{};
        for (juce::int64 from = at; from - at <= kMostBytesBesideAudio;) {
            if (!stream.setPosition(origin + from)) return at;
            const int got = stream.read(block.data(), static_cast<int>(block.size()));
            if (got <= 0) return at;
            const unsigned char* first = block.data();
            const unsigned char* end = first + got;
            const unsigned char* nonZero = std::find_if(first, end, [](unsigned char b) { return b != 0; });
            if (nonZero != end) {
                const juce::int64 past = from + (nonZero - first);
                return past - at <= kMostBytesBesideAudio ? past : at;
            }
            from += got;
        }
        return at;
    };
    std::array<unsigned char, kHeadBytes> head{};
    juce::int64 at = 0;
    bool any = headAt(at, head);
    for (int tags = 0; any && tags < kMostLeadingTags; ++tags) {
        const auto tag = id3::version2TagBytes(head.data());
        if (!tag) break;
        at += *tag;
        any = headAt(at, head);
        if (any && head[0] == 0) {
            const juce::int64 past = pastZeros(at);
            if (past != at) {
                at = past;
                any = headAt(at, head);
            }
        }
    }
    stream.setPosition(origin);
    return at;
}

SniffedContent sniffAudioContent(juce::InputStream& stream, bool namedMpeg) {
    const juce::int64 origin = stream.getPosition();
    // Zero bytes are stepped over only after a tag.
    const juce::int64 at = pastLeadingTags(stream);
    const bool tagged = at > 0;
    std::array<unsigned char, kHeadBytes> head{};
    const bool any = stream.setPosition(origin + at) && stream.read(head.data(), static_cast<int>(head.size())) > 0;
    SniffedContent out;
    stream.setPosition(origin);
    if (const auto container = any ? containerOf(head.data()) : std::nullopt) {
        out.content = *container;
        out.start = at;
    } else if ((any && isMpegFrameHeader(head.data())) || tagged || namedMpeg) {
        // The MPEG decoder reads the tags itself.
        out.content = AudioContent::Mpeg;
    }
    return out;
}

}  // namespace tw6::maker
