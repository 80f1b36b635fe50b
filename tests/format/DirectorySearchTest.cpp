/*
 * Pins down where a reader takes the directory from and which error it reports when a file is
 * damaged. Files start as real writer output, split into chunks and put together again, so the
 * edits made here are their only faults. The helpers patch fixed positions: superblock bytes 16,
 * 24 and 32 begin the directory's offset, length and hash, and the footer opens with offset and
 * length again. A superblock edit must be followed by a reseal before the file is used. One test
 * runs the whole search through Zov6File::open, the other tries single pointers with
 * attemptDirectory.
 */
#include "format/DirectorySearch.h"

#include "format/Zov6Reader.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tw6::fmt {
namespace {

using test::RawChunk;

// Writes the library anew on each call. Callers mix results of separate calls, as damageAudio does
// when it looks up a uid in a file built earlier, so types, uids and the number of chunks must
// come out the same each time.
std::vector<RawChunk> libraryChunks() {
    return test::splitFile(test::writeLibrary(test::makeLibrary({.samples = 3, .frames = 120})));
}

// Lays the chunks out as the writer would, then lets `edit` change the
// directory's entries before they are encoded; superblock and footer point at
// the resulting DIRC chunk and carry its hash, so only the entries are off.
Bytes fileWithEntries(const std::vector<RawChunk>& chunks, const std::function<void(std::vector<DirEntry>&)>& edit) {
    test::AssembleOptions options;
    options.editEntries = edit;
    return test::assembleFile(chunks, options);
}

std::uint64_t dirOffsetOf(const Bytes& f) { return loadLe64(f.data() + 16); }
std::uint64_t footerAt(const Bytes& f) { return f.size() - kFooterBytes; }

// Changes the superblock's pointer and leaves the footer's copy alone, so a row that wants both
// pointers wrong has to patch the footer as well.
void setSuperblockPointer(Bytes& f, std::uint64_t offset) {
    test::putLe64(f, 16, offset);
    test::resealSuperblock(f);
}

// Byte 32 is the first of the directory hash. The DIRC chunk and both pointers stay intact, yet
// neither pointer helps: the footer's candidate is held to the same hash, which is why the search
// goes on to the scan.
void flipDirHash(Bytes& f) {
    f[32] ^= 0x01;
    test::resealSuperblock(f);
}

// A payload byte of the first audio chunk: the scan then fails its CRC.
void damageAudio(Bytes& f) {
    for (const auto& c : libraryChunks())
        if (c.type == chunk::kAudi) {
            const auto off = test::chunkOffset(f, c.type, c.uid);
            // A fatal assertion leaves this helper but not the lambda that called it, so the row
            // would go on with an undamaged file after the failure is recorded.
            ASSERT_TRUE(off.has_value());
            f[*off + kChunkHeaderBytes + 70] ^= 0x10;
            return;
        }
    FAIL() << "no audio chunk";
}

// Puts the offsets out of ascending order; it needs at least two entries. Used as an edit before
// encoding, it gives a directory whose CRC and hash are right and whose content alone is wrong.
void swapFirstTwoEntries(std::vector<DirEntry>& entries) { std::swap(entries[0], entries[1]); }

// Each source of the directory in turn, and which failure is reported when
// several fail: a policy limit over an overflow over a hash mismatch over
// anything else, the earliest among equals; an intact directory chunk whose
// content is refused ends the search at once.
TEST(DirectorySearch, SourcesAndTheReportedFailure) {
    struct Row {
        const char* what;
        std::function<Bytes()> make;
        // Gets the finished file too, because some limits are set from its size.
        std::function<void(Zov6ReaderPolicy&, const Bytes&)> limit;
        ErrorCode code;  // ReadIo: opens
        // A text ending in an ellipsis is compared as a prefix, for messages that go on with
        // numbers depending on the file.
        std::string message;
        std::uint32_t dirSource = 0;
    };
    const auto valid = [] { return test::assembleFile(libraryChunks()); };
    const auto defaults = [](Zov6ReaderPolicy&, const Bytes&) {};
    const ErrorCode opens = ErrorCode::ReadIo;
    // Where an unsorted directory must stop the search, the recovery limit is set one byte below
    // the file size. Had the search gone on to the scan, that policy limit would outrank the
    // sorting error and show up instead. The pointer at 16 bytes before the footer is out of
    // bounds because a frame takes at least 28. With maxDirEntries at 1 the scan allows 3 chunks
    // and fails on the fourth. In the last row both pointers declare 20 bytes, and the earliest
    // complaint is the one quoted in the final message.
    const std::vector<Row> rows = {
        {"hash mismatch outranks a failed scan",
         [&] {
             Bytes f = valid();
             flipDirHash(f);
             damageAudio(f);
             return f;
         },
         defaults, ErrorCode::DirHashMismatch, "located DIRC does not hash to the superblock dir_hash"},
        {"hash mismatch with a clean scan rebuilds from the chunks",
         [&] {
             Bytes f = valid();
             flipDirHash(f);
             return f;
         },
         defaults, opens, "", kDirFromScan},
        {"scan entry limit outranks a hash mismatch",
         [&] {
             Bytes f = valid();
             flipDirHash(f);
             return f;
         },
         [](Zov6ReaderPolicy& p, const Bytes&) { p.maxDirEntries = 1; }, ErrorCode::DirPolicyEntries,
         "scan requires at least 4 chunks; the current limit is 3"},
        {"directory pointer beyond the size limit",
         [&] {
             Bytes f = valid();
             test::putLe64(f, 24, 0x7FFFFFFF);
             test::resealSuperblock(f);
             test::putLe64(f, footerAt(f) + 8, 0x7FFFFFFF);
             damageAudio(f);
             return f;
         },
         defaults, ErrorCode::DirPolicyBytes,
         "this file declares a 2147483647-byte directory; the current limit is 67108864 bytes"},
        {"pointer outside the chunk region",
         [&] {
             Bytes f = valid();
             setSuperblockPointer(f, footerAt(f) - 16);
             test::putLe64(f, footerAt(f), footerAt(f) - 16);
             damageAudio(f);
             return f;
         },
         defaults, ErrorCode::DirEntryOutOfBounds, "directory pointer […"},
        {"unsorted directory through the superblock pointer stops the search",
         [&] { return fileWithEntries(libraryChunks(), swapFirstTwoEntries); },
         [](Zov6ReaderPolicy& p, const Bytes& f) { p.maxRecoveryBytes = f.size() - 1; },
         ErrorCode::DirEntryUnsorted, "DIRC entries not sorted by ascending offset (…"},
        {"unsorted directory stops the search before a footer candidate",
         [&] {
             Bytes f = fileWithEntries(libraryChunks(), swapFirstTwoEntries);
             test::putLe64(f, footerAt(f), dirOffsetOf(f) - 16);
             return f;
         },
         [](Zov6ReaderPolicy& p, const Bytes& f) { p.maxRecoveryBytes = f.size() - 1; },
         ErrorCode::DirEntryUnsorted, "DIRC entries not sorted by ascending offset (…"},
        {"unsorted directory through the footer pointer stops the search",
         [&] {
             Bytes f = fileWithEntries(libraryChunks(), swapFirstTwoEntries);
             setSuperblockPointer(f, dirOffsetOf(f) - 16);
             return f;
         },
         [](Zov6ReaderPolicy& p, const Bytes& f) { p.maxRecoveryBytes = f.size() - 1; },
         ErrorCode::DirEntryUnsorted, "DIRC entries not sorted by ascending offset (…"},
        {"unsorted directory found by the scan",
         [&] {
             Bytes f = fileWithEntries(libraryChunks(), swapFirstTwoEntries);
             setSuperblockPointer(f, dirOffsetOf(f) - 16);
             test::putLe64(f, footerAt(f), dirOffsetOf(f));
             return f;
         },
         defaults, ErrorCode::DirEntryUnsorted, "DIRC entries not sorted by ascending offset (…"},
        {"file one byte above the recovery limit",
         [&] {
             Bytes f = valid();
             const auto wrong = dirOffsetOf(f) - 16;
             setSuperblockPointer(f, wrong);
             test::putLe64(f, footerAt(f), wrong);
             return f;
         },
         [](Zov6ReaderPolicy& p, const Bytes& f) { p.maxRecoveryBytes = f.size() - 1; },
         ErrorCode::RecoveryPolicyBytes, "directory recovery requires …"},
        {"file exactly at the recovery limit",
         [&] {
             Bytes f = valid();
             const auto wrong = dirOffsetOf(f) - 16;
             setSuperblockPointer(f, wrong);
             test::putLe64(f, footerAt(f), wrong);
             return f;
         },
         [](Zov6ReaderPolicy& p, const Bytes& f) { p.maxRecoveryBytes = f.size(); }, opens, "", kDirFromScan},
        {"superblock and footer only, declaring a 20-byte directory",
         [] {
             Bytes f(kSuperblockBytes, 0);
             Superblock sb;
             sb.dir_offset = 64;
             sb.dir_length = 20;
             sb.file_bytes = kSuperblockBytes + kFooterBytes;
             const auto footer = serializeFooter({sb.dir_offset, sb.dir_length, sb.file_bytes});
             f.insert(f.end(), footer.begin(), footer.end());
             const auto head = serializeSuperblock(sb);
             std::copy(head.begin(), head.end(), f.begin());
             return f;
         },
         defaults, ErrorCode::DirectoryUnrecoverable,
         "directory unrecoverable (superblock pointer, footer pointer and linear scan all failed): directory "
         "pointer declares only 20 bytes"},
    };
    const std::string ellipsis = "…";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Made before the policy, since limit may need its size.
        const Bytes file = row.make();
        Zov6ReaderPolicy policy;
        row.limit(policy, file);
        test::TempDir dir;
        test::writeFile(dir.file("lib.zov"), file);
        auto r = Zov6File::open(dir.file("lib.zov"), policy);
        if (row.code == opens) {
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r->dirSource, row.dirSource);
            // The same count libraryChunks asks for, so opening must also have loaded the samples
            // through the rebuilt directory.
            EXPECT_EQ(r->model.samples.size(), 3u);
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, row.code) << r.error().message;
        if (row.message.ends_with(ellipsis)) {
            // The ellipsis takes several bytes in UTF-8, so its size is subtracted and not 1.
            const auto prefix = row.message.substr(0, row.message.size() - ellipsis.size());
            EXPECT_EQ(r.error().message.substr(0, prefix.size()), prefix);
        } else {
            EXPECT_EQ(r.error().message, row.message);
        }
    }
}

// One pointer tried on its own: every refusal before the directory content
// is judged leaves the search free to go on; a refused content stops it.
TEST(DirectorySearch, AttemptStepsInOrder) {
    const Bytes valid = test::assembleFile(libraryChunks());
    // Filled from the file's own superblock bytes. The hash has to be the real one, or the good
    // row would end in a mismatch.
    Superblock sb;
    sb.dir_offset = dirOffsetOf(valid);
    sb.dir_length = loadLe64(valid.data() + 24);
    std::copy(valid.begin() + 32, valid.begin() + 48, sb.dir_hash.begin());
    const std::uint64_t size = valid.size();

    struct Row {
        const char* what;
        std::uint64_t offset;
        std::uint64_t length;
        bool damageCrc;
        ErrorCode code;  // ReadIo: ok
        std::string message;
    };
    const std::uint64_t off = sb.dir_offset;
    const std::uint64_t len = sb.dir_length;
    // The bounds rows sit one byte outside: 63 is just before the first chunk at 64, and the
    // length size - kFooterBytes - off + 1 makes the range end one byte past the footer's start.
    // The pointer to 64 is within bounds but meets a chunk of another type. A length one byte
    // short fails as well, so the declared length must match the frame exactly.
    const std::vector<Row> rows = {
        {"the directory", off, len, false, ErrorCode::ReadIo, ""},
        {"28 bytes", off, 28, false, ErrorCode::DirectoryUnrecoverable, "directory pointer declares only 28 bytes"},
        {"before the chunk region", 63, len, false, ErrorCode::DirEntryOutOfBounds,
         "directory pointer [63," + std::to_string(63 + len) + ") lies outside the chunk region"},
        {"one byte into the footer", off, size - kFooterBytes - off + 1, false, ErrorCode::DirEntryOutOfBounds,
         "directory pointer [" + std::to_string(off) + "," + std::to_string(size - kFooterBytes + 1) +
             ") lies outside the chunk region"},
        {"another chunk", 64, len, false, ErrorCode::DirectoryUnrecoverable,
         "directory pointer does not frame a DIRC chunk"},
        {"length one short of the frame", off, len - 1, false, ErrorCode::DirectoryUnrecoverable,
         "directory pointer does not frame a DIRC chunk"},
        {"damaged trailer", off, len, true, ErrorCode::ChunkCrcMismatch, "DIRC chunk fails its crc32c"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes f = valid;
        // The declared length covers header, payload and CRC without padding, so its last byte
        // belongs to the CRC and the payload stays as it was.
        if (row.damageCrc) f[off + len - 1] ^= 0x01;
        test::TempDir dir;
        test::writeFile(dir.file("lib.zov"), f);
        const int fd = ::open(dir.file("lib.zov").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        DirAttempt a = attemptDirectory(fd, size, sb, row.offset, row.length, Zov6ReaderPolicy{});
        ::close(fd);
        // Holds for the good row too: stop says nothing about success, so ok has to be looked at
        // as well.
        EXPECT_FALSE(a.stop);
        if (row.code == ErrorCode::ReadIo) {
            EXPECT_TRUE(a.ok) << a.error.message;
            EXPECT_EQ(a.directory.entries.size(), libraryChunks().size());
        } else {
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(a.error.code, row.code);
            EXPECT_EQ(a.error.message, row.message);
        }
    }

    // The file is left intact and just the hash to compare with differs. The chunk is therefore
    // found and framed properly and fails at the hash, which still lets the search try another
    // source.
    Superblock otherHash = sb;
    otherHash.dir_hash[0] ^= 0x01;
    test::TempDir dir;
    test::writeFile(dir.file("lib.zov"), valid);
    // Kept open for two attempts on the same file and closed after the second.
    const int fd = ::open(dir.file("lib.zov").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    DirAttempt a = attemptDirectory(fd, size, otherHash, off, len, Zov6ReaderPolicy{});
    EXPECT_FALSE(a.ok);
    EXPECT_FALSE(a.stop);
    EXPECT_EQ(a.error.code, ErrorCode::DirHashMismatch);

    // With the right hash the directory counts as intact, so its content gets judged. It has more
    // than one entry, which this limit refuses, and stop is set: another pointer to the same
    // directory could not change the outcome.
    Zov6ReaderPolicy tight;
    tight.maxDirEntries = 1;
    a = attemptDirectory(fd, size, sb, off, len, tight);
    ::close(fd);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.stop);
    EXPECT_EQ(a.error.code, ErrorCode::DirPolicyEntries);
}

}  // namespace
}  // namespace tw6::fmt
