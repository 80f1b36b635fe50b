#include "editing/VorbisCodebooks.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>

namespace tw6::maker {

namespace {

// A setup header opens with its packet type, 5, and the codec's name; a
// count of codebooks less one (8 bits) follows.
constexpr unsigned char kSetupHead[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};

// Each codebook declaration opens with this pattern (24 bits).
constexpr long kCodebookSync = 0x564342;

// The bits that hold every number from 0 to `v`.
int bitsFor(std::uint64_t v) {
    int bits = 0;
    for (; v != 0; v >>= 1) ++bits;
    return bits;
}

// The values per dimension of a lattice (lookup type 1): the most `v` with
// v^dimensions no more than entries.
std::uint64_t latticeValues(std::uint32_t entries, std::uint32_t dimensions) {
    if (dimensions <= 1) return entries;
    std::uint64_t v = 0;
    for (std::uint64_t step = std::uint64_t{1} << 24; step != 0; step >>= 1) {
        const std::uint64_t next = v + step;
        std::uint64_t power = 1;
        bool within = true;
        for (std::uint32_t d = 0; d < dimensions && within; ++d) {
            power *= next;
            within = power <= entries;
        }
        if (within) v = next;
    }
    return v;
}

// Steps `bits` on; false where the packet ends first.
bool skipBits(oggpack_buffer& b, std::uint64_t bits) {
    const long left = b.storage * 8 - oggpack_bits(&b);
    if (left < 0 || bits > static_cast<std::uint64_t>(left)) return false;
    for (constexpr std::uint64_t kStep = std::uint64_t{1} << 24; bits > 0;) {
        const std::uint64_t step = std::min(bits, kStep);
        oggpack_adv(&b, static_cast<int>(step));
        bits -= step;
    }
    return true;
}

// Reads one declaration into `book`; false where the walk can go no further
// (the packet ended, or what follows cannot be told).
bool readCodebook(oggpack_buffer& b, VorbisCodebook& book) {
    const long dimensions = oggpack_read(&b, 16);
    if (dimensions < 0) return false;
    book.dimensions = static_cast<std::uint32_t>(dimensions);
    const long entries = oggpack_read(&b, 24);
    if (entries < 0) return false;
    book.entries = static_cast<std::uint32_t>(entries);
    const long ordered = oggpack_read(&b, 1);
    if (ordered < 0) return false;
    if (ordered == 1) {
        // Runs of entries of one length, each length one more than the last:
        // every entry has a codeword.
        if (oggpack_read(&b, 5) < 0) return false;
        for (std::uint32_t entry = 0; entry < book.entries;) {
            const long run = oggpack_read(&b, bitsFor(book.entries - entry));
            if (run < 0 || static_cast<std::uint64_t>(run) > book.entries - entry) return false;
            entry += static_cast<std::uint32_t>(run);
            book.usedEntries = entry;
        }
    } else {
        const long sparse = oggpack_read(&b, 1);
        if (sparse < 0) return false;
        for (std::uint32_t entry = 0; entry < book.entries; ++entry) {
            if (sparse == 1) {
                const long marked = oggpack_read(&b, 1);
                if (marked < 0) return false;
                if (marked == 0) continue;
            }
            if (oggpack_read(&b, 5) < 0) return false;
            ++book.usedEntries;
        }
    }
    const long lookup = oggpack_read(&b, 4);
    if (lookup < 0) return false;
    book.lookupType = static_cast<int>(lookup);
    if (lookup == 0) return true;
    // No other lookup types are defined: their values have no known length.
    if (lookup > 2) return false;
    // The least value and the step (32 bits each), then the bits of a value
    // less one (4 bits) and whether the values are cumulative (1 bit).
    if (oggpack_read(&b, 32) < 0 || oggpack_read(&b, 32) < 0) return false;
    const long valueBits = oggpack_read(&b, 4);
    if (valueBits < 0 || oggpack_read(&b, 1) < 0) return false;
    book.lookupValues = lookup == 1 ? latticeValues(book.entries, book.dimensions)
                                    : std::uint64_t{book.entries} * book.dimensions;
    return skipBits(b, book.lookupValues * static_cast<std::uint64_t>(valueBits + 1));
}

}  // namespace

VorbisCodebooks readVorbisCodebooks(const unsigned char* packet, long bytes) {
    VorbisCodebooks out;
    if (bytes < static_cast<long>(sizeof kSetupHead) + 1 || std::memcmp(packet, kSetupHead, sizeof kSetupHead) != 0)
        return out;
    oggpack_buffer b;
    // libogg's reader takes a pointer to change, yet only reads through it.
    oggpack_readinit(&b, const_cast<unsigned char*>(packet), bytes);
    oggpack_adv(&b, 8 * static_cast<int>(sizeof kSetupHead));
    const long count = oggpack_read(&b, 8) + 1;
    for (long i = 0; i < count; ++i) {
        // A declaration without its pattern is where libvorbis stops.
        if (oggpack_read(&b, 24) != kCodebookSync) return out;
        VorbisCodebook& book = out.books.emplace_back();
        if (!readCodebook(b, book)) return out;
    }
    out.whole = true;
    out.endBit = static_cast<std::size_t>(oggpack_bits(&b));
    return out;
}

// What libvorbis allocates for a codebook, as the program's allocation
// meter (AllocationPeak) saw it: the peak of a decode with one book more
// than the encoder's, less the peak without it, over books of 4 to 2^20
// entries of 1 to 8 dimensions, ordered and sparse, with each lookup type
// (HeldMemoryBounds.EachCodebookTakesLessThanItsBound measures them again).
// It grew by 9 to 10 bytes an entry for an ordered book (every entry
// used); by 1 byte an entry and 12 to 15 a used entry for a sparse one;
// with a lookup table, by a float for each dimension of each used entry
// and a long for each value of the table; a small book took some 400
// bytes. The figures here are those rounded up, each part counted as if
// all were held at once, where libvorbis frees the unpacked book as it
// readies it: the bound was 9 percent or more above each book's measure.
constexpr std::uint64_t kBookBytes = 1024;
constexpr std::uint64_t kEntryBytes = 4;
constexpr std::uint64_t kUsedEntryBytes = 16;

std::uint64_t vorbisCodebookBytes(const VorbisCodebook& book) {
    const std::uint64_t used = book.usedEntries;
    const std::uint64_t unpacked = book.lookupType == 0 ? 0 : used * book.dimensions * sizeof(float);
    return kBookBytes + kEntryBytes * book.entries + kUsedEntryBytes * used + unpacked +
           sizeof(long) * book.lookupValues;
}

bool vorbisCodebookNeverReady(const VorbisCodebook& book) { return book.lookupType == 1 && book.dimensions == 0; }

std::uint64_t vorbisCodebooksBytes(const VorbisCodebooks& books) {
    std::uint64_t sum = 0;
    for (const VorbisCodebook& book : books.books) sum += vorbisCodebookBytes(book);
    return sum;
}

}  // namespace tw6::maker
