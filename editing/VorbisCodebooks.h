// VorbisCodebooks are the codebooks a Vorbis setup header declares, and
// VorbisResidues its residues: the parts of a stream's headers whose size
// the file alone sets, and with it the memory libvorbis takes to open the
// stream, which it never checks.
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

// One residue of a setup header, as far as libvorbis sizes what it
// allocates for it: readying the stream for decoding, it makes a table of
// every partition value, each a classification for every dimension of the
// classbook, for every residue the header declares, used or not.
struct VorbisResidue {
    std::uint32_t classifications = 0;
    std::uint32_t classbook = 0;
    // Dimensions of the classbook.
    std::uint32_t dimensions = 0;
    // classifications ^ dimensions, counted up to the first power past the
    // classbook's entries, where libvorbis refuses the header.
    std::uint64_t partitionValues = 0;
};

// The residues of a setup header, in order.
struct VorbisResidues {
    std::vector<VorbisResidue> residues;
    // Every residue was read to its end: their count (6 bits) stands at
    // `countBit`, and the header's mappings begin at `endBit`.
    bool whole = false;
    std::size_t countBit = 0;
    std::size_t endBit = 0;
};

// The residues declared by `packet` (`bytes` long), the setup header whose
// codebooks are `books`: read past its time-domain transforms and floors.
// None where the codebooks were not read whole; a walk that cannot go on
// (the packet ends, a type no decoder knows, a classbook not declared) is
// not whole.
VorbisResidues readVorbisResidues(const unsigned char* packet, long bytes, const VorbisCodebooks& books);

// The most libvorbis allocates for `residue` (VorbisCodebooks.cpp says how
// it was measured).
std::uint64_t vorbisResidueBytes(const VorbisResidue& residue);

// The most libvorbis allocates for the residues of a header whose codebooks
// are `books`. A walk that did not read them whole counts the most any
// residues could take with those books: each of the most a header may
// declare with a classbook of the largest count any book allows.
std::uint64_t vorbisResiduesBytes(const VorbisResidues& residues, const VorbisCodebooks& books);

}  // namespace tw6::maker
