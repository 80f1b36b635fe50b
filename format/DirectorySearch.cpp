/*
 * Gets a file's directory by trying the superblock's pointer, then the footer's, then a scan of
 * the whole file, and reports one error if all of them fail. Each pointer goes through
 * attemptDirectory, which ends in success, in a failure that lets the search go on, or in a stop
 * that ends it at once. Failures that let it go on are weighed by consider into a single best
 * error, shared by the pointer attempts and the scan. A DIRC chunk is accepted only if it hashes
 * to superblock.dir_hash, whichever way it was reached.
 */
#include "format/DirectorySearch.h"

#include "format/DirectoryRecovery.h"
#include "format/PositionedRead.h"

#include <vector>

namespace tw6::fmt {

namespace {

std::string u64s(std::uint64_t v) { return std::to_string(v); }

// Doubles as a marker: consider compares message text with it to see that best is still the
// placeholder, so no real failure may carry this wording.
const char* const kNoCandidate = "no directory candidate";

// Policy limits say the most about why a file was refused, then arithmetic
// overflow, then a hash mismatch; everything else ranks last.
int rank(ErrorCode code) {
    switch (code) {
        case ErrorCode::DirPolicyEntries:
        case ErrorCode::DirPolicyBytes:
            return 4;
        case ErrorCode::LengthOverflow:
            return 3;
        case ErrorCode::DirHashMismatch:
            return 2;
        default:
            return 1;
    }
}

// The comparison is strict, so of two failures with equal rank the earlier stays. The placeholder
// ranks 1 itself, hence the message test, without which a first failure of rank 1 would be lost.
// For example, a CRC mismatch (1) at the superblock's pointer gives way to a hash mismatch (2) at
// the footer's, and a scan that finds no chunks (1) then changes nothing.
void consider(Error& best, Error candidate) {
    if (rank(candidate.code) > rank(best.code) || best.message == kNoCandidate) best = std::move(candidate);
}

DirAttempt failed(ErrorCode code, std::string message) {
    DirAttempt a;
    a.error = Error(code, std::move(message));
    return a;
}


// The linear scan over a memory copy of the whole file, released when this
// returns. A result settles the search (a directory, or a refusal that must
// not be outranked); nothing means the scan failed and its error was ranked.
std::optional<Result<DirSearchResult>> scanForDirectory(int fd, std::uint64_t fileSize, const Superblock& superblock,
                                                        const Zov6ReaderPolicy& policy, Error& best) {
    // findDirectory has already held fileSize to policy.maxRecoveryBytes, which bounds this
    // allocation.
    std::vector<std::uint8_t> file(static_cast<std::size_t>(fileSize));
    auto full = preadFull(fd, file.data(), file.size(), 0);
    // A read the system failed settles the search: the file may be whole,
    // and no other place to look is worth asking the failing disk for.
    if (!full.ok())
        return Result<DirSearchResult>(Error(ErrorCode::ReadIo, "whole-file read for scan failed: " + full.error().message));
    if (!full.value()) {
        consider(best, Error(ErrorCode::ReadIo, "whole-file read for scan failed"));
        return std::nullopt;
    }
    auto scanned = scanChunks(file, fileSize, policy.maxScannedChunks());
    if (!scanned.ok()) {
        consider(best, scanned.takeError());
        return std::nullopt;
    }
    if (scanned->empty()) {
        consider(best, Error(ErrorCode::DirectoryUnrecoverable, "linear scan found no chunks"));
        return std::nullopt;
    }

    DirSearchResult r;
    r.dirSource = kDirFromScan;
    r.warning = "directory rebuilt by linear scan";
    for (const auto& c : *scanned)
        if (c.type == chunk::kSign) {
            r.firstScannedSign = c.offset;
            break;
        }

    // The view runs from the chunk header to the end of the payload and leaves out the trailer,
    // the same bytes attemptDirectory hashes. It points into file, so it must not outlive this
    // function.
    auto headerAndPayload = [&](const ScannedChunk& c) {
        return std::span<const std::uint8_t>(file.data() + c.offset, kChunkHeaderBytes + c.length);
    };
    for (const auto& c : *scanned) {
        if (c.type != chunk::kDirc || blake2b128(headerAndPayload(c)) != superblock.dir_hash) continue;
        auto dir = Directory::parse(headerAndPayload(c).subspan(kChunkHeaderBytes), fileSize, policy);
        // The hash has matched, so this is the directory the superblock names. Refusing its
        // content is final; rebuilding from the chunks would sidestep that refusal.
        if (!dir.ok()) return Result<DirSearchResult>(dir.takeError());
        r.directory = std::move(dir.value());
        r.location = DirPointer{c.offset, c.length + kChunkFramingBytes};
        return Result<DirSearchResult>::success(std::move(r));
    }

    // No DIRC chunk matched, so the list is rebuilt from the other chunks and location stays
    // empty. The scan yields no hash, so each one is computed here.
    std::vector<DirEntry> entries;
    for (const auto& c : *scanned) {
        if (c.type == chunk::kDirc || c.type == chunk::kSign) continue;
        DirEntry e;
        e.type = c.type;
        e.uid = c.uid;
        e.offset = c.offset;
        e.length = c.length;
        e.flags = c.flags;
        e.crc32c = c.crc32c;
        e.hash = blake2b128(headerAndPayload(c));
        entries.push_back(e);
    }
    auto dir = Directory::fromEntries(std::move(entries), fileSize, policy);
    if (!dir.ok()) {
        consider(best, dir.takeError());
        return std::nullopt;
    }
    r.directory = std::move(dir.value());
    return Result<DirSearchResult>::success(std::move(r));
}

}  // namespace

DirAttempt attemptDirectory(int fd, std::uint64_t fileSize, const Superblock& superblock, std::uint64_t dirOffset,
                            std::uint64_t dirLength, const Zov6ReaderPolicy& policy) {
    // Comes before the allocation below, which it caps, and before the bounds check, so that an
    // oversized length is reported as a policy limit.
    if (dirLength > policy.maxDirBytes)
        return failed(ErrorCode::DirPolicyBytes, "this file declares a " + u64s(dirLength) +
                                                     "-byte directory; the current limit is " +
                                                     u64s(policy.maxDirBytes) + " bytes");
    // Equality is refused as well, so a DIRC chunk must have a payload, and the later subtraction
    // of kChunkFramingBytes cannot wrap.
    if (dirLength <= kChunkFramingBytes)
        return failed(ErrorCode::DirectoryUnrecoverable,
                      "directory pointer declares only " + u64s(dirLength) + " bytes");
    // Subtracts instead of adding because dirOffset + dirLength can wrap; each subtraction is
    // guarded by the test before it. If 1000 bytes lie before the footer and dirLength is 300, the
    // largest offset accepted is 700.
    if (dirOffset < kSuperblockBytes || fileSize < kFooterBytes || dirLength > fileSize - kFooterBytes ||
        dirOffset > fileSize - kFooterBytes - dirLength)
        // The end is printed as the sum even when it wraps, as the pointer declared it.
        return failed(ErrorCode::DirEntryOutOfBounds, "directory pointer [" + u64s(dirOffset) + "," +
                                                          u64s(dirOffset + dirLength) +
                                                          ") lies outside the chunk region");

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(dirLength));
    auto full = preadFull(fd, bytes.data(), bytes.size(), dirOffset);
    if (!full.ok()) {
        // Not damage: the system failed the read. The search stops here
        // rather than scan a file whose disk fails, with the reason.
        DirAttempt a = failed(ErrorCode::ReadIo, "directory read failed: " + full.error().message);
        a.stop = true;
        return a;
    }
    if (!full.value()) return failed(ErrorCode::ReadIo, "directory read failed");

    auto header = parseChunkHeader(bytes);
    if (!header.ok()) {
        DirAttempt a;
        a.error = header.takeError();
        return a;
    }
    // The greater-than test comes first so that the sum after it cannot wrap: a payload_length
    // near 2^64 plus the framing could otherwise come out equal to dirLength.
    if (header->type != chunk::kDirc || header->payload_length > dirLength - kChunkFramingBytes ||
        header->payload_length + kChunkFramingBytes != dirLength)
        return failed(ErrorCode::DirectoryUnrecoverable, "directory pointer does not frame a DIRC chunk");

    const std::size_t covered = static_cast<std::size_t>(dirLength) - kChunkTrailerBytes;
    if (crc32c(bytes.data(), covered) != loadLe32(bytes.data() + covered))
        return failed(ErrorCode::ChunkCrcMismatch, "DIRC chunk fails its crc32c");
    // The CRC only shows that the chunk is undamaged. An intact chunk can still be a different
    // directory from the one the superblock names, and that failure ranks higher.
    if (blake2b128({bytes.data(), covered}) != superblock.dir_hash)
        return failed(ErrorCode::DirHashMismatch, "located DIRC does not hash to the superblock dir_hash");

    auto dir = Directory::parse({bytes.data() + kChunkHeaderBytes, covered - kChunkHeaderBytes}, fileSize, policy);
    DirAttempt a;
    if (dir.ok()) {
        a.ok = true;
        a.directory = std::move(dir.value());
    } else {
        a.stop = true;
        a.error = dir.takeError();
    }
    return a;
}

Result<DirSearchResult> findDirectory(int fd, std::uint64_t fileSize, const Superblock& superblock,
                                      const std::optional<DirPointer>& footerCandidate,
                                      const Zov6ReaderPolicy& policy) {
    Error best(ErrorCode::DirectoryUnrecoverable, kNoCandidate);

    auto tryPointer = [&](DirPointer p, std::uint32_t source,
                          const char* warning) -> std::optional<Result<DirSearchResult>> {
        auto a = attemptDirectory(fd, fileSize, superblock, p.offset, p.length, policy);
        if (a.ok) {
            DirSearchResult r;
            r.directory = std::move(a.directory);
            r.dirSource = source;
            r.location = p;
            if (warning) r.warning = warning;
            return Result<DirSearchResult>::success(std::move(r));
        }
        if (a.stop) return Result<DirSearchResult>(std::move(a.error));
        consider(best, std::move(a.error));
        return std::nullopt;
    };

    if (auto r = tryPointer({superblock.dir_offset, superblock.dir_length}, kDirFromSuperblock, nullptr))
        return std::move(*r);
    if (footerCandidate)
        if (auto r = tryPointer(*footerCandidate, kDirFromFooter, "directory recovered through the footer pointer"))
            return std::move(*r);

    // Returned directly, so it replaces whatever best holds from the pointers. The scan keeps the
    // whole file in memory, hence a limit on the file's size; a size equal to the limit passes.
    if (fileSize > policy.maxRecoveryBytes)
        return Error(ErrorCode::RecoveryPolicyBytes, "directory recovery requires " + u64s(fileSize) +
                                                         " bytes; the current limit is " +
                                                         u64s(policy.maxRecoveryBytes) + " bytes");
    if (auto r = scanForDirectory(fd, fileSize, superblock, policy, best)) return std::move(*r);

    // By now best holds a real failure, since the superblock's pointer is tried on every search.
    // Errors with other codes go out with their own message unchanged.
    if (best.code == ErrorCode::DirectoryUnrecoverable)
        return Error(best.code,
                     "directory unrecoverable (superblock pointer, footer pointer and linear scan all failed): " +
                         best.message);
    return best;
}

}  // namespace tw6::fmt
