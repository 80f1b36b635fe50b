// VorbisCodebooks are the codebooks a Vorbis setup header declares: the one
// part of a stream's headers whose size the file alone sets, and with it
// the memory libvorbis takes to open the stream, which it never checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw6::maker {

// One codebook as its declaration reads.
struct VorbisCodebook {
    std::uint32_t dimensions = 0;
    std::uint32_t entries = 0;
    // Entries given a codeword (a length above 0): every entry of an
    // ordered or dense book, the marked ones of a sparse one.
    std::uint32_t usedEntries = 0;
    // 0: no values; 1: a lattice of lookupValues values per dimension;
    // 2: dimensions values for each entry.
    int lookupType = 0;
    std::uint64_t lookupValues = 0;
};

// The codebooks of a setup header, in order, each as far as its
// declaration goes.
struct VorbisCodebooks {
    std::vector<VorbisCodebook> books;
    // Every declared codebook was read to its end; `endBit` is then where
    // the header's next part (its time-domain transforms) begins.
    bool whole = false;
    std::size_t endBit = 0;
};

// The codebooks declared by `packet` (`bytes` long), a setup header (type 5,
// "vorbis"); none for any other packet. A declaration the packet ends in, or
// that no decoder reads past, is the last, with what it declared so far:
// libvorbis, which unpacks the books in order, may have allocated that much
// for it before it gives up.
VorbisCodebooks readVorbisCodebooks(const unsigned char* packet, long bytes);

// The most libvorbis allocates for `book`, from its unpacking to its
// readying for decoding (VorbisCodebooks.cpp says how it was measured).
std::uint64_t vorbisCodebookBytes(const VorbisCodebook& book);

// Whether libvorbis never finishes readying `book`: a lattice (lookup type
// 1) of no dimensions, whose values per dimension it searches for without
// end (a decode of one was seen spinning there, never to return).
bool vorbisCodebookNeverReady(const VorbisCodebook& book);

// The most libvorbis allocates for all of `books` at once.
std::uint64_t vorbisCodebooksBytes(const VorbisCodebooks& books);

}  // namespace tw6::maker
