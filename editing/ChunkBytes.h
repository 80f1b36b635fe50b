// ChunkBytes is a WAV or AIFF file's bytes as the chunk walk reads them: at
// offsets from where the container begins, through a window kept in memory,
// with the chunk heads (an id and a 32-bit length) they are made of.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tw6::maker {

// A WAV data or AIFF sound chunk length from here up is a writer's
// placeholder for a length it could not go back to fill in (all ones, the
// largest signed value, sox's 0x7FFFF000 and 0x7F000008): audio that long is
// four times what the import could ever read, so taking it for a placeholder
// loses nothing.
inline constexpr std::uint32_t kPlaceholderLength = 0x7F000000u;

// A field of `bytes` bytes in either byte order (RIFF little-endian; RIFX
// and AIFF big-endian).
inline std::uint32_t chunkWord(const unsigned char* b, int bytes, bool bigEndian) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(b[bigEndian ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

// The stream's bytes at offsets from where the walk began, read through a
// window kept in memory: chunk heads lie close together, and a file of ten
// thousand empty chunks costs ten thousand small reads otherwise. The stream
// is left where it was found.
class StreamBytes {
public:
    static constexpr int kWindow = 64 * 1024;

    explicit StreamBytes(juce::InputStream& in) : in_(in), start_(in.getPosition()) {
        const juce::int64 total = in.getTotalLength();
        size_ = total >= start_ ? total - start_ : 0;
    }
    ~StreamBytes() { in_.setPosition(start_); }
    StreamBytes(const StreamBytes&) = delete;
    StreamBytes& operator=(const StreamBytes&) = delete;

    juce::int64 size() const { return size_; }
    juce::int64 start() const { return start_; }

    // Up to `n` bytes at `at` (fewer at the end of the stream); how many.
    std::size_t get(juce::int64 at, unsigned char* out, std::size_t n) {
        if (n == 0 || at < 0 || at >= size_ || n > kWindow) return 0;
        n = static_cast<std::size_t>(std::min<juce::int64>(static_cast<juce::int64>(n), size_ - at));
        if (at < windowStart_ || at + static_cast<juce::int64>(n) > windowStart_ + windowBytes_) {
            windowStart_ = at;
            windowBytes_ = in_.setPosition(start_ + at) ? std::max(0, in_.read(window_.data(), kWindow)) : 0;
            n = std::min(n, static_cast<std::size_t>(windowBytes_));
        }
        std::memcpy(out, window_.data() + (at - windowStart_), n);
        return n;
    }

    // `n` bytes at `at` straight from the stream, in one pass however many
    // they are (what is searched as a whole); how many it held.
    std::size_t getSpan(juce::int64 at, unsigned char* out, std::size_t n) {
        if (n == 0 || at < 0 || at >= size_ || !in_.setPosition(start_ + at)) return 0;
        n = static_cast<std::size_t>(std::min<juce::int64>(static_cast<juce::int64>(n), size_ - at));
        std::size_t done = 0;
        while (done < n) {
            const int want = static_cast<int>(std::min<std::size_t>(n - done, std::size_t{1} << 30));
            const int got = in_.read(out + done, want);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        windowBytes_ = 0;  // the stream has moved
        return done;
    }

private:
    juce::InputStream& in_;
    juce::int64 start_;
    juce::int64 size_ = 0;
    // Filled before it is read: a small file's read does not zero 64 KiB.
    std::array<unsigned char, kWindow> window_;
    juce::int64 windowStart_ = 0;
    int windowBytes_ = 0;
};

struct ChunkHead {
    std::array<char, 4> id{};
    std::uint32_t size = 0;
    juce::int64 body = 0;  // where its contents begin

    bool is(const char* name) const { return std::memcmp(id.data(), name, 4) == 0; }
    // Chunks are padded to an even length; the walk moves on by at least the
    // 8-byte head, so it ends within the stream's length over 8 steps.
    juce::int64 next() const { return body + size + (size & 1u); }
};

// The chunk heads from offset `from` up to `to`, each handed to `visit` until
// it answers false or the heads run out.
template <typename Visit>
void walkChunks(StreamBytes& bytes, juce::int64 from, juce::int64 to, bool bigEndian, Visit&& visit) {
    for (juce::int64 at = from; at + 8 <= to;) {
        std::array<unsigned char, 8> head{};
        if (bytes.get(at, head.data(), 8) != 8) return;
        ChunkHead chunk;
        std::memcpy(chunk.id.data(), head.data(), 4);
        chunk.size = chunkWord(head.data() + 4, 4, bigEndian);
        chunk.body = at + 8;
        if (!visit(chunk)) return;
        at = chunk.next();
    }
}

}  // namespace tw6::maker
