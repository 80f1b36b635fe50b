#include "editing/VorbisCodebooks.h"

#include "editing/VorbisFileAudioFormat.h"
#include "format/SizedThread.h"
#include "support/AddressSpaceLimit.h"
#include "support/OggFiles.h"
#include "support/Watchdog.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace tw6::maker {
namespace {

using test::CodebookShape;
using test::OggBytes;

// The setup header of a Vorbis file of one stream.
OggBytes setupOf(const OggBytes& file) {
    std::size_t headPages = 0;
    return test::vorbisHeaders(test::oggPages(file), headPages).at(2);
}

OggBytes monoFile(std::uint32_t serial = 5) {
    return test::encodeVorbis(test::noiseValues(4410, serial), 1, 44100, serial);
}

// Each declaration is read as it was written, the encoder's own as far as
// the decoder takes them; a header cut inside a declaration ends there,
// with what that declaration had declared.
TEST(VorbisCodebooks, ReadsEachDeclarationAsWrittenAndAsFarAsItGoes) {
    struct Case {
        const char* what;
        CodebookShape shape;
        std::uint32_t used;
        std::uint64_t lookupValues;
    };
    const Case cases[] = {
        {"ordered, one length", {1, 1024, false, 0}, 1024, 0},
        {"ordered, two lengths", {2, 1000, false, 0}, 1000, 0},
        {"sparse", {1, 100, true, 0}, 32, 0},
        {"lattice of 3 dimensions", {3, 1000, false, 1}, 1000, 10},
        {"lattice of 1023 dimensions", {1023, 16383, false, 1}, 16383, 1},
        {"a vector for each entry", {4, 81, false, 2}, 81, 324},
        {"sparse, a vector for each entry", {2, 64, true, 2}, 32, 128},
    };
    const OggBytes setup = setupOf(monoFile());
    const VorbisCodebooks own = readVorbisCodebooks(setup.data(), static_cast<long>(setup.size()));
    ASSERT_TRUE(own.whole);
    ASSERT_FALSE(own.books.empty());
    for (const VorbisCodebook& book : own.books) {
        EXPECT_GT(book.usedEntries, 0u);
        EXPECT_LE(book.usedEntries, book.entries);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OggBytes more = test::setupWithCodebooks(setup, {c.shape, {1, 4, false, 0}});
        const VorbisCodebooks read = readVorbisCodebooks(more.data(), static_cast<long>(more.size()));
        ASSERT_TRUE(read.whole);
        ASSERT_EQ(read.books.size(), own.books.size() + 2);
        const VorbisCodebook& book = read.books[own.books.size()];
        EXPECT_EQ(book.dimensions, c.shape.dimensions);
        EXPECT_EQ(book.entries, c.shape.entries);
        EXPECT_EQ(book.usedEntries, c.used);
        EXPECT_EQ(book.lookupType, c.shape.lookupType);
        EXPECT_EQ(book.lookupValues, c.lookupValues);
        // The decoder takes the books as written (an unused book of a
        // stream is unpacked all the same).
        const OggBytes file = test::withCodebooks(monoFile(), {c.shape});
        juce::MemoryInputStream ogg(file.data(), file.size(), false);
        EXPECT_EQ(DecodedVorbis::decode(ogg, INT64_MAX).outcome, DecodedVorbis::Outcome::Decoded);

        // Cut after the book's pattern and dimensions, before its entries.
        const OggBytes cut(more.begin(), more.begin() + static_cast<long>((own.endBit + 24 + 16 + 7) / 8));
        const VorbisCodebooks part = readVorbisCodebooks(cut.data(), static_cast<long>(cut.size()));
        EXPECT_FALSE(part.whole);
        ASSERT_EQ(part.books.size(), own.books.size() + 1);
        EXPECT_EQ(part.books.back().dimensions, c.shape.dimensions);
        EXPECT_EQ(part.books.back().usedEntries, 0u);
    }
    // Not a setup header: nothing.
    const OggBytes id = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0};
    EXPECT_TRUE(readVorbisCodebooks(id.data(), static_cast<long>(id.size())).books.empty());
}

// The encoder's residues are read whole, each with a classbook the header
// declares and no more partition values than that book's entries; residues
// added after them are read as written, their partition values counted to
// the first power past the classbook's entries (where libvorbis refuses the
// header). A header cut inside its residues is counted as the most any
// residues could take with its books.
TEST(VorbisCodebooks, ReadsEachResidueAsWrittenAndBoundsOneCutShortByItsBooks) {
    struct Case {
        const char* what;
        CodebookShape classbook;
        std::uint32_t classifications;
        std::uint64_t partitionValues;
    };
    const Case cases[] = {
        {"one dimension, the most classifications", {1, 100, false, 0}, 64, 64},
        {"four dimensions of a sparse book of 2^20 entries", {4, 1u << 20, true, 0, 2}, 32, 1u << 20},
        {"a book of 1,023 dimensions, one classification", {1023, 16, false, 0}, 1, 1},
        {"more values than the book's entries", {3, 20, false, 0}, 3, 27},
    };
    const OggBytes setup = setupOf(monoFile());
    const VorbisCodebooks ownBooks = readVorbisCodebooks(setup.data(), static_cast<long>(setup.size()));
    const VorbisResidues own = readVorbisResidues(setup.data(), static_cast<long>(setup.size()), ownBooks);
    ASSERT_TRUE(own.whole);
    ASSERT_FALSE(own.residues.empty());
    for (const VorbisResidue& residue : own.residues) {
        ASSERT_LT(residue.classbook, ownBooks.books.size());
        EXPECT_EQ(residue.dimensions, ownBooks.books[residue.classbook].dimensions);
        EXPECT_GE(residue.partitionValues, 1u);
        EXPECT_LE(residue.partitionValues, ownBooks.books[residue.classbook].entries);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OggBytes more = test::setupWithCodebooks(setup, {{1, 4, false, 0}, c.classbook},
                                                       {{c.classifications, 1}, {2, 0}});
        const VorbisCodebooks books = readVorbisCodebooks(more.data(), static_cast<long>(more.size()));
        const VorbisResidues read = readVorbisResidues(more.data(), static_cast<long>(more.size()), books);
        ASSERT_TRUE(read.whole);
        ASSERT_EQ(read.residues.size(), own.residues.size() + 2);
        const VorbisResidue& residue = read.residues[own.residues.size()];
        EXPECT_EQ(residue.classifications, c.classifications);
        EXPECT_EQ(residue.classbook, ownBooks.books.size() + 1);
        EXPECT_EQ(residue.dimensions, c.classbook.dimensions);
        EXPECT_EQ(residue.partitionValues, c.partitionValues);
        // What follows the residues is found where the walk says.
        EXPECT_EQ(read.endBit - read.countBit, own.endBit - own.countBit + 2 * (16 + 3 * 24 + 6 + 8) +
                                                   4 * (c.classifications + 2));

        // Cut inside the last residue.
        const OggBytes cut(more.begin(), more.begin() + static_cast<long>((read.endBit - 8) / 8));
        const VorbisCodebooks cutBooks = readVorbisCodebooks(cut.data(), static_cast<long>(cut.size()));
        ASSERT_TRUE(cutBooks.whole);
        const VorbisResidues part = readVorbisResidues(cut.data(), static_cast<long>(cut.size()), cutBooks);
        EXPECT_FALSE(part.whole);
        std::uint64_t most = 0;
        for (const VorbisCodebook& book : cutBooks.books)
            most = std::max(most, vorbisResidueBytes({64, 0, book.dimensions, std::max(book.entries, 1u)}));
        EXPECT_EQ(vorbisResiduesBytes(part, cutBooks), 64 * most);
        if (c.partitionValues <= c.classbook.entries) {
            EXPECT_GE(vorbisResiduesBytes(part, cutBooks), 64 * vorbisResidueBytes(residue));
        }
    }
}

// A setup header declares what libvorbis allocates, unchecked, to open the
// stream: a few bytes may declare hundreds of megabytes. Each case runs in
// a child process, on a thread with an import job's stack, under an
// address-space limit where it has one, and ends as memory running out, a
// refusal or the whole audio, never by a signal nor a decode without end:
// the room held for the call that opens a link (the first or a later one
// of a chain) is sized by the link's codebooks and residues, and a link that
// declares more than any stream holds, or a book libvorbis would never ready, is
// refused before libvorbis sees it, as is one whose setup header is not
// found where any writer puts it (the file is not held to look for it).
TEST(VorbisCodebooks, HostileCodebooksEndInMemoryRunningOutOrARefusalNeverASignal) {
    enum class Ends { Decoded, OutOfMemory, NotVorbis };
    // A book that takes 67 MB: 16,383 entries of 1,023 dimensions each,
    // values from a lattice of one value, declared in 15 bytes.
    const CodebookShape lattice = {1023, 16383, false, 1};
    const OggBytes plain = monoFile(7);
    const OggBytes twoLarge = test::withCodebooks(plain, {lattice, lattice});
    // A sparse book of 2^20 entries of 4 dimensions, two of them given a
    // codeword, declared in 128 KB, and residues of 32 classifications
    // whose classbook it is: 2^20 partition values each, some 33 MB.
    const CodebookShape classbook = {4, 1u << 20, true, 0, 2};
    const OggBytes oneResidue = test::withCodebooks(plain, {classbook}, {{32, 0}});
    const OggBytes manyResidues = test::withCodebooks(plain, {classbook}, std::vector<test::ResidueShape>(60, {32, 0}));
    OggBytes residueChain = monoFile(11);
    residueChain.insert(residueChain.end(), manyResidues.begin(), manyResidues.end());
    OggBytes chain = monoFile(8);
    chain.insert(chain.end(), twoLarge.begin(), twoLarge.end());
    struct Case {
        const char* what;
        OggBytes file;
        std::uint64_t limitRoom;  // 0: no limit
        Ends ends;
        std::int64_t frames;
    };
    const Case cases[] = {
        {"the encoder's own books", plain, 0, Ends::Decoded, 4410},
        {"two books of 67 MB", twoLarge, 0, Ends::Decoded, 4410},
        {"two books of 67 MB with 64 MiB left", twoLarge, std::uint64_t{64} << 20, Ends::OutOfMemory, 0},
        {"a chain whose second link has them, with 64 MiB left", chain, std::uint64_t{64} << 20, Ends::OutOfMemory,
         0},
        {"five books of 67 MB", test::withCodebooks(plain, {lattice, lattice, lattice, lattice, lattice}), 0,
         Ends::NotVorbis, 0},
        {"a book of more codewords than the stack holds", test::withCodebooks(plain, {{1, 1u << 20, false, 0}}), 0,
         Ends::NotVorbis, 0},
        {"a book of the most codewords", test::withCodebooks(plain, {{1, DecodedVorbis::kMaxCodewords, false, 0}}),
         0, Ends::Decoded, 4410},
        {"a setup header after 16 MiB of another stream's pages", [&] {
             // The Vorbis stream's first page and another stream's, then
             // 280 pages of 60,000 bytes of that one, then the rest.
             const std::vector<test::OggPage> pages = test::oggPages(plain);
             std::vector<test::OggPage> far = {pages.front(), test::oggPacketPage(77, OggBytes(16, 'x'), true, 0)};
             for (std::uint32_t i = 1; i <= 280; ++i) far.push_back(test::oggPacketPage(77, OggBytes(60000, 'x'), false, i));
             far.insert(far.end(), pages.begin() + 1, pages.end());
             return test::joinOggPages(far);
         }(), 0, Ends::NotVorbis, 0},
        {"a lattice of no dimensions, whose values libvorbis would search for without end",
         test::withCodebooks(plain, {{0, 16, false, 1}}), 0, Ends::NotVorbis, 0},
        {"a residue of 2^20 partition values", oneResidue, 0, Ends::Decoded, 4410},
        {"a residue of 2^20 partition values with 32 MiB left", oneResidue, std::uint64_t{32} << 20,
         Ends::OutOfMemory, 0},
        {"60 residues of 2^20 partition values", manyResidues, 0, Ends::NotVorbis, 0},
        {"60 residues of 2^20 partition values with 64 MiB left", manyResidues, std::uint64_t{64} << 20,
         Ends::NotVorbis, 0},
        {"a chain whose second link has them, with 64 MiB left", residueChain, std::uint64_t{64} << 20,
         Ends::NotVorbis, 0},
        {"a chain whose second link has a book of more codewords", [&] {
             OggBytes bytes = monoFile(9);
             const OggBytes second = test::withCodebooks(monoFile(10), {{1, 1u << 20, false, 0}});
             bytes.insert(bytes.end(), second.begin(), second.end());
             return bytes;
         }(), 0, Ends::NotVorbis, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.limitRoom != 0 && test::kAddressSpaceSanitized) continue;  // no limit can be set under the sanitizers
        const auto decodeInChild = [&c] {
            std::optional<test::AddressSpaceLimit> limit;
            if (c.limitRoom != 0) {
                limit.emplace(c.limitRoom);
                if (!limit->set) std::_Exit(3);
            }
            Ends ended = Ends::Decoded;
            std::int64_t frames = -1;
            test::finishWithin(c.what, [&] {
                fmt::SizedThread([&] {
                    try {
                        juce::MemoryInputStream stream(c.file.data(), c.file.size(), false);
                        const DecodedVorbis audio = DecodedVorbis::decode(stream, INT64_MAX);
                        ended = audio.outcome == DecodedVorbis::Outcome::NotVorbis ? Ends::NotVorbis : Ends::Decoded;
                        frames = audio.outcome == DecodedVorbis::Outcome::Decoded ? audio.frames() : -1;
                    } catch (const std::bad_alloc&) {
                        ended = Ends::OutOfMemory;
                    }
                }).join();
            });
            if (ended != c.ends) {
                std::fprintf(stderr, "ended as %d\n", static_cast<int>(ended));
                std::_Exit(1);
            }
            if (ended == Ends::Decoded && frames != c.frames) {
                std::fprintf(stderr, "%lld frames\n", static_cast<long long>(frames));
                std::_Exit(2);
            }
            std::_Exit(0);
        };
        EXPECT_EXIT(decodeInChild(), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace tw6::maker
