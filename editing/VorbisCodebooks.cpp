#include "editing/VorbisCodebooks.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <bit>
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

// Steps to bit `bit` of the packet; false where the packet ends first.
bool skipTo(oggpack_buffer& b, std::size_t bit) {
    const long at = oggpack_bits(&b);
    return at >= 0 && bit >= static_cast<std::size_t>(at) && skipBits(b, bit - static_cast<std::size_t>(at));
}

// Reads `bits` (at most 32) into `v`; false where the packet ends first.
bool readBits(oggpack_buffer& b, int bits, long& v) {
    v = oggpack_read(&b, bits);
    return v >= 0;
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

// Time-domain transforms, floors and residues each open with their count
// less one (6 bits).
constexpr int kCountBits = 6;
constexpr std::uint64_t kMostResidues = std::uint64_t{1} << kCountBits;

// Steps over the time-domain transforms, placeholders of 16 bits that are
// all 0 (libvorbis refuses a header with any other).
bool skipTimes(oggpack_buffer& b) {
    long count = 0;
    if (!readBits(b, kCountBits, count)) return false;
    for (long i = 0; i <= count; ++i) {
        long type = 0;
        if (!readBits(b, 16, type) || type != 0) return false;
    }
    return true;
}

// Floor 0: its order (8 bits), rate (16), bark map size (16), amplitude
// bits (6) and offset (8), then a count of books less one (4 bits) and
// the books (8 bits each).
bool skipFloor0(oggpack_buffer& b) {
    long books = 0;
    return skipBits(b, 8 + 16 + 16 + 6 + 8) && readBits(b, 4, books) && skipBits(b, 8 * (books + 1));
}

// Floor 1: its partitions (5 bits), each of a class (4 bits); each class
// up to the highest used, its dimensions less one (3 bits), its subclasses
// as a power of two (2 bits), a master book (8 bits) where it has
// subclasses and a book for each subclass (8 bits); then the multiplier
// (2 bits), the bits of an X value (4 bits) and an X value for each
// dimension of each partition's class.
bool skipFloor1(oggpack_buffer& b) {
    long partitions = 0;
    if (!readBits(b, 5, partitions)) return false;
    long classOf[32] = {};
    long highest = -1;
    for (long i = 0; i < partitions; ++i) {
        if (!readBits(b, 4, classOf[i])) return false;
        highest = std::max(highest, classOf[i]);
    }
    long dimensions[16] = {};
    for (long c = 0; c <= highest; ++c) {
        long subclasses = 0;
        if (!readBits(b, 3, dimensions[c]) || !readBits(b, 2, subclasses)) return false;
        ++dimensions[c];
        if (!skipBits(b, (subclasses != 0 ? 8 : 0) + (std::uint64_t{8} << subclasses))) return false;
    }
    long rangeBits = 0;
    if (!skipBits(b, 2) || !readBits(b, 4, rangeBits)) return false;
    std::uint64_t values = 0;
    for (long i = 0; i < partitions; ++i) values += static_cast<std::uint64_t>(dimensions[classOf[i]]);
    return skipBits(b, values * static_cast<std::uint64_t>(rangeBits));
}

bool skipFloors(oggpack_buffer& b) {
    long count = 0;
    if (!readBits(b, kCountBits, count)) return false;
    for (long i = 0; i <= count; ++i) {
        long type = 0;
        if (!readBits(b, 16, type)) return false;
        // No other floor types are defined, and libvorbis refuses them.
        if (type == 0 ? !skipFloor0(b) : type == 1 ? !skipFloor1(b) : true) return false;
    }
    return true;
}

// Reads one residue (types 0 to 2 share a layout) into `residue`: its type
// (16 bits), begin and end (24 bits each), partition size less one (24),
// classifications less one (6), classbook (8), then for each
// classification a cascade of 3 low bits, a flag and, where it is set, 5
// high bits, and a book (8 bits) for each bit the cascades set.
bool readResidue(oggpack_buffer& b, const VorbisCodebooks& books, VorbisResidue& residue) {
    long type = 0;
    if (!readBits(b, 16, type) || type > 2 || !skipBits(b, 24 + 24 + 24)) return false;
    long classifications = 0, classbook = 0;
    if (!readBits(b, 6, classifications) || !readBits(b, 8, classbook)) return false;
    // libvorbis refuses a header whose residue names a book it lacks.
    if (static_cast<std::size_t>(classbook) >= books.books.size()) return false;
    residue.classifications = static_cast<std::uint32_t>(classifications + 1);
    residue.classbook = static_cast<std::uint32_t>(classbook);
    std::uint64_t cascadeBooks = 0;
    for (std::uint32_t i = 0; i < residue.classifications; ++i) {
        long low = 0, flag = 0, high = 0;
        if (!readBits(b, 3, low) || !readBits(b, 1, flag) || (flag == 1 && !readBits(b, 5, high))) return false;
        cascadeBooks += static_cast<std::uint64_t>(std::popcount(static_cast<unsigned long>(high << 3 | low)));
    }
    if (!skipBits(b, 8 * cascadeBooks)) return false;
    const VorbisCodebook& book = books.books[residue.classbook];
    residue.dimensions = book.dimensions;
    residue.partitionValues = 1;
    for (std::uint32_t d = 0; d < book.dimensions && residue.partitionValues <= book.entries; ++d)
        residue.partitionValues *= residue.classifications;
    return true;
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

VorbisResidues readVorbisResidues(const unsigned char* packet, long bytes, const VorbisCodebooks& books) {
    VorbisResidues out;
    if (!books.whole) return out;
    oggpack_buffer b;
    oggpack_readinit(&b, const_cast<unsigned char*>(packet), bytes);
    if (!skipTo(b, books.endBit) || !skipTimes(b) || !skipFloors(b)) return out;
    out.countBit = static_cast<std::size_t>(oggpack_bits(&b));
    long count = 0;
    if (!readBits(b, kCountBits, count)) return out;
    for (long i = 0; i <= count; ++i)
        if (!readResidue(b, books, out.residues.emplace_back())) return out;
    out.whole = true;
    out.endBit = static_cast<std::size_t>(oggpack_bits(&b));
    return out;
}

// What libvorbis allocates for a residue, as the allocation meter saw it:
// the peak of a decode with a residue added to the encoder's header, less
// the peak of the same file without it (its classbook, a sparse book of as
// many entries as values, declared in both), over classbooks of 1 to 16
// dimensions and 2 to 64 classifications, of 2 to 2^20 partition values
// (HeldMemoryBounds.EachResidueTakesLessThanItsBound measures them again).
// It grew by a pointer and a block of an int a dimension for each
// partition value: 31.3 bytes a value for 4 or 5 dimensions (the
// allocator's least block holds 6 ints), 48 for 8, 63.5 for 12, 80 for 16;
// a residue of 2 values took 3 KB. The figures here count each value's
// block with the allocator's header and rounding (the meter counts what a
// block holds): the bound was 1.3 times each residue's measure or more.
constexpr std::uint64_t kResidueBytes = 4096;
constexpr std::uint64_t kPartitionValueBytes = 40;

std::uint64_t vorbisResidueBytes(const VorbisResidue& residue) {
    return kResidueBytes +
           residue.partitionValues * (kPartitionValueBytes + sizeof(int) * std::uint64_t{residue.dimensions});
}

std::uint64_t vorbisResiduesBytes(const VorbisResidues& residues, const VorbisCodebooks& books) {
    std::uint64_t sum = 0;
    if (residues.whole) {
        for (const VorbisResidue& residue : residues.residues) sum += vorbisResidueBytes(residue);
        return sum;
    }
    // A header whose residues the walk cannot read whole ends, or declares
    // what no decoder reads, inside them: libvorbis refuses it before it
    // readies any. Should the two ever part, this counts what any residues
    // could take with these books (a classbook's partition values are at
    // most its entries), so that no walk in doubt holds too little.
    std::uint64_t most = 0;
    for (const VorbisCodebook& book : books.books) {
        const VorbisResidue largest = {64, 0, book.dimensions, std::max<std::uint64_t>(book.entries, 1)};
        most = std::max(most, vorbisResidueBytes(largest));
    }
    return kMostResidues * most;
}

}  // namespace tw6::maker
