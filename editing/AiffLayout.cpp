#include "editing/AiffLayout.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tw6::maker {

namespace {

// The toolkit's reader converts these sample widths and no others; any other
// width leaves the decode planes as they were.
bool convertibleWidth(std::uint32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

std::uint32_t be32(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

bool isId(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

bool isAsciiUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool isAsciiLower(unsigned char c) { return c >= 'a' && c <= 'z'; }

// Every marker and comment costs the toolkit's reader a few texts in a
// sorted map, about a microsecond each, however few bytes the entry takes:
// 65,535 entries of 8 bytes in each of a few chunks took seconds to read.
// Files carry a handful (loop points, a note); the whole file may declare
// this many.
constexpr std::uint32_t kMostMarkersAndComments = 4096;

// For every category tag it finds, the toolkit's reader keeps a copy of the
// chunk from the tag to its end, so the work and memory grow with the square
// of the chunk's length (200 KB of tags took a minute and 800 MB). A tag
// takes 50 or 118 bytes and files carry a few.
constexpr std::uint32_t kMostCategoryBytes = 4096;

// Reads the bytes of the file at absolute offsets, all or nothing, through a
// window of the file kept in memory: the walk reads a few bytes at a time,
// mostly close together.
class FileBytes {
public:
    explicit FileBytes(juce::InputStream& in) : in_(in), size_(in.getTotalLength()) {}

    std::int64_t size() const { return size_; }

    bool get(std::int64_t at, unsigned char* out, int n) {
        if (at < 0 || n < 0 || size_ < 0 || at + n > size_ || n > kWindow) return false;
        if (at < windowStart_ || at + n > windowStart_ + windowBytes_) {
            windowStart_ = at;
            windowBytes_ = in_.setPosition(at) ? std::max(0, in_.read(window_.data(), kWindow)) : 0;
            if (n > windowBytes_) return false;
        }
        std::memcpy(out, window_.data() + (at - windowStart_), static_cast<std::size_t>(n));
        return true;
    }

private:
    static constexpr int kWindow = 16 * 1024;
    juce::InputStream& in_;
    std::int64_t size_;
    std::array<unsigned char, kWindow> window_{};
    std::int64_t windowStart_ = 0;
    int windowBytes_ = 0;
};

// What the toolkit's reader holds once it has walked the chunks. Its values
// are taken as the reader takes them: the channel count and the width are
// 16-bit signed fields widened to unsigned, the length a 32-bit signed field.
struct Walked {
    std::int64_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
    std::int64_t frames = 0;
    std::int64_t bytesPerFrame = 0;
    bool floatData = false;
    std::uint32_t markersAndComments = 0;
    bool hasSound = false;
    std::int64_t soundDataStart = 0;  // where the sound chunk's samples begin, after its two fields
    std::int64_t audioStart = 0;      // where the reader starts reading samples
    std::int64_t soundEnd = 0;        // where the sound chunk ends, as declared
};

// Chunk ids whose contents the toolkit's reader reads; a header of one of
// these cut by the end of the file would have it read past the end.
bool readsContents(const unsigned char* id) {
    for (const char* known : {"FVER", "COMM", "SSND", "MARK", "COMT", "INST", "basc", "cate"})
        if (isId(id, known)) return true;
    return false;
}

// Each marker: id (2), position (4), then a name of one length byte and its
// text, padded so that the name takes an even number of bytes. Each comment:
// time stamp (4), marker id (2), text length (2), text padded to even.
// The toolkit's reader reads as many entries as the count says wherever they
// end, so each must lie inside its chunk.
bool entriesFit(FileBytes& bytes, std::int64_t start, std::int64_t end, bool markers, std::uint32_t& entries) {
    std::array<unsigned char, 8> head{};
    if (end - start < 2 || !bytes.get(start, head.data(), 2)) return false;
    const std::uint16_t count = be16(head.data());
    entries += count;
    if (entries > kMostMarkersAndComments) return false;
    std::int64_t at = start + 2;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (markers) {
            if (at + 7 > end || !bytes.get(at, head.data(), 7)) return false;
            const std::uint32_t length = head[6];
            at += 7 + length + ((length & 1u) == 0 ? 1 : 0);
        } else {
            if (at + 8 > end || !bytes.get(at, head.data(), 8)) return false;
            const std::uint32_t length = be16(head.data() + 6);
            at += 8 + length + (length & 1u);
        }
        if (at > end) return false;
    }
    return true;
}

// The toolkit's reader looks for category tags in the bytes after the
// chunk's first four, testing three bytes wherever an upper-case letter
// (followed by a lower-case one) may start a tag, without checking that the
// three lie inside the bytes it read. Only an end in "X" or "Xy" can take
// that test past the end.
bool categoryTagsStayInside(FileBytes& bytes, std::int64_t tagsStart, std::int64_t tagsEnd) {
    std::array<unsigned char, 2> tail{};
    const std::int64_t n = tagsEnd - tagsStart;
    if (n <= 0) return true;
    if (n == 1) return bytes.get(tagsStart, tail.data(), 1) && !isAsciiUpper(tail[0]);
    if (!bytes.get(tagsEnd - 2, tail.data(), 2)) return false;
    return !isAsciiUpper(tail[1]) && !(isAsciiUpper(tail[0]) && isAsciiLower(tail[1]));
}

enum class Step { Go, Stop, Unsafe };

// One chunk as the toolkit's reader handles it, with its header at `at`.
Step walkChunk(FileBytes& bytes, const unsigned char* id, std::uint32_t length, std::int64_t contentStart,
               Walked& w) {
    const std::int64_t chunkEnd = contentStart + length;
    const bool inFile = chunkEnd <= bytes.size();
    std::array<unsigned char, 22> b{};
    if (isId(id, "FVER")) {
        // A version the reader does not know ends its walk; bytes missing
        // read as version 0.
        const std::uint32_t version = bytes.get(contentStart, b.data(), 4) ? be32(b.data()) : 0;
        return version == 0 || version == 0xA2805140u ? Step::Go : Step::Stop;
    }
    if (isId(id, "COMM")) {
        // The reader reads 18 bytes, and 4 more for the compression type
        // when the chunk is longer than 18, whatever the chunk's length;
        // bytes it cannot read would be taken from uninitialised memory.
        const bool typed = length > 18;
        if (!bytes.get(contentStart, b.data(), typed ? 22 : 18)) return Step::Unsafe;
        w.channels = static_cast<std::uint32_t>(static_cast<std::int16_t>(be16(b.data())));
        w.frames = static_cast<std::int32_t>(be32(b.data() + 2));
        w.bits = static_cast<std::uint32_t>(static_cast<std::int16_t>(be16(b.data() + 6)));
        w.bytesPerFrame = static_cast<int>((w.channels * w.bits) >> 3);
        // The rate is an 80-bit extended float; the reader takes only
        // exponents 2^1 to 2^29 and the top 32 bits of the mantissa.
        const unsigned char* rate = b.data() + 8;
        if ((rate[0] & 0x80) != 0 || rate[0] != 0x40 || rate[1] > 0x1C) return Step::Stop;
        w.sampleRate = be32(rate + 2) >> (16414 - be16(rate));
        if (!typed) return Step::Go;
        const unsigned char* type = b.data() + 18;
        if (isId(type, "fl32") || isId(type, "FL32")) {
            w.floatData = true;
        } else if (!isId(type, "NONE") && !isId(type, "twos") && !isId(type, "sowt")) {
            w.sampleRate = 0;  // the reader declines a compressed file
            return Step::Stop;
        }
        return Step::Go;
    }
    if (isId(id, "SSND")) {
        // The sample offset is read as signed; bytes missing read as 0.
        const std::int32_t offset = bytes.get(contentStart, b.data(), 4) ? static_cast<std::int32_t>(be32(b.data())) : 0;
        w.hasSound = true;
        w.soundDataStart = contentStart + 8;
        w.audioStart = contentStart + 8 + offset;
        w.soundEnd = chunkEnd;
        w.frames = w.bytesPerFrame > 0 ? std::min<std::int64_t>(w.frames, length / w.bytesPerFrame) : 0;
        return Step::Go;
    }
    if (isId(id, "MARK") || isId(id, "COMT"))
        return inFile && entriesFit(bytes, contentStart, chunkEnd, isId(id, "MARK"), w.markersAndComments)
                   ? Step::Go
                   : Step::Unsafe;
    // The reader allocates the instrument chunk's length as declared.
    if (isId(id, "INST")) return inFile ? Step::Go : Step::Unsafe;
    if (isId(id, "cate")) {
        // Below four bytes, the reader would take the tags from every byte
        // to the end of the file.
        if (!inFile || length < 4 || length > kMostCategoryBytes) return Step::Unsafe;
        return categoryTagsStayInside(bytes, contentStart + 4, chunkEnd) ? Step::Go : Step::Unsafe;
    }
    // "basc" is read into a fixed record, whatever its length: nothing to
    // check. Any other chunk is skipped.
    return Step::Go;
}

}  // namespace

AiffLayout checkAiffLayout(juce::InputStream& stream) {
    const std::int64_t start = stream.getPosition();
    FileBytes bytes(stream);
    AiffLayout verdict = AiffLayout::NotAiff;
    std::array<unsigned char, 12> head{};
    if (bytes.get(0, head.data(), 12) && isId(head.data(), "FORM") &&
        (isId(head.data() + 8, "AIFF") || isId(head.data() + 8, "AIFC"))) {
        verdict = AiffLayout::Sound;
        // The form's length is read as signed; the reader walks chunks until
        // its end, or until the file gives out under a chunk it skips.
        const std::int64_t formEnd = 8 + static_cast<std::int64_t>(static_cast<std::int32_t>(be32(head.data() + 4)));
        Walked w;
        bool version = false, sound = false, common = false;
        std::int64_t at = 12;
        while (at < formEnd) {
            std::array<unsigned char, 8> chunk{};
            if (!bytes.get(at, chunk.data(), 8)) {
                // A header cut by the end of the file: the reader reads its
                // length as 0, and its contents from past the end.
                if (bytes.get(at, chunk.data(), 4) && readsContents(chunk.data())) verdict = AiffLayout::Unsafe;
                break;
            }
            const std::uint32_t length = be32(chunk.data() + 4);
            const std::int64_t contentStart = at + 8;
            if (!readsContents(chunk.data()) && ((version && sound && common) || contentStart >= bytes.size())) break;
            if (isId(chunk.data(), "FVER")) version = true;
            if (isId(chunk.data(), "COMM")) common = true;
            if (isId(chunk.data(), "SSND")) sound = true;
            const Step step = walkChunk(bytes, chunk.data(), length, contentStart, w);
            if (step == Step::Unsafe) verdict = AiffLayout::Unsafe;
            if (step != Step::Go) break;
            // Chunks start on even offsets.
            const std::int64_t chunkEnd = contentStart + length;
            at = chunkEnd + (chunkEnd & 1);
        }
        // The reader declines a file without a rate or channels; otherwise
        // it opens with what it walked.
        if (verdict == AiffLayout::Sound && w.sampleRate > 0 && w.channels > 0) {
            if (w.channels > 2) {
                verdict = AiffLayout::NotMonoOrStereo;
            } else if (!convertibleWidth(w.bits) || (w.floatData && w.bits != 32)) {
                verdict = AiffLayout::Unsafe;
            } else if (w.frames > 0) {
                // Frames declared with no sound chunk would be read from
                // wherever the stream stands; the samples must begin inside
                // the sound chunk and end inside it as it is declared (the
                // end of the file is the reader's concern: a file cut short
                // fails to decode).
                const std::int64_t audioEnd = w.audioStart + w.frames * w.bytesPerFrame;
                if (!w.hasSound || w.audioStart < w.soundDataStart || audioEnd > w.soundEnd)
                    verdict = AiffLayout::Unsafe;
            }
        }
    }
    stream.setPosition(start);
    return verdict;
}

}  // namespace tw6::maker
