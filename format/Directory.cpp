/*
 * Encodes, decodes and checks the table that lists a file's chunks, and finds entries in it by
 * type and uid. A table arrives either as CBOR through parse or as a ready list through
 * fromEntries; both apply the entry limit first and then hand over to validateAndIndex, which
 * checks the entries in file order and builds the sorted positions that lookup searches. The
 * entries themselves are never reordered, so the index is valid only for the list it was built
 * from. Code that changes the entries must validate again before calling lookup.
 */
#include "format/Directory.h"

#include <algorithm>
#include <limits>
#include <string>

#include "format/CborReader.h"
#include "format/CborWriter.h"

namespace tw6::fmt {

namespace {

// Each entry is [type, uid, offset, length, flags, crc32c, hash].
constexpr std::uint64_t kEntryElements = 7;
// Exclusive bound, tested on the 64-bit value before it is narrowed: 4294967295 passes and
// 4294967296 is refused, where a bare cast would have turned it into 0.
constexpr std::uint64_t kU32Limit = std::uint64_t{1} << 32;
// The chunk region runs from the end of the superblock to the footer; a file
// shorter than both together cannot hold a chunk.
constexpr std::uint64_t kChunkRegionStart = kSuperblockBytes;
constexpr std::uint64_t kMinFileBytes = kSuperblockBytes + kFooterBytes;
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::string quotedName(ChunkType type) {
    // Appended rather than concatenated: GCC 12 at -O3 misreports
    // `"'" + std::string` as an overlapping copy (-Wrestrict).
    std::string s(1, '\'');
    s += fourccName(type);
    s += '\'';
    return s;
}

// Orders by type first and by uid within a type. The sort in validateAndIndex and the binary
// search in lookup must share this order, or lookup would miss entries that exist. Taking type and
// uid separately spares lookup from building a whole entry to compare with.
bool lessByTypeUid(const DirEntry& a, ChunkType type, std::uint64_t uid) {
    return a.type != type ? a.type < type : a.uid < uid;
}

}  // namespace

// The index holds positions, not pointers, so it stays correct when the entries move to another
// object. Both source lists are cleared together, since an index left beside an empty list would
// point at nothing.
Directory::Directory(Directory&& other) noexcept
    : entries(std::move(other.entries)), index(std::move(other.index)) {
    other.entries.clear();
    other.index.clear();
}

Directory& Directory::operator=(Directory&& other) noexcept {
    // Without this guard a self-assignment would reach the clear calls below and empty the object.
    if (this != &other) {
        entries = std::move(other.entries);
        index = std::move(other.index);
        other.entries.clear();
        other.index.clear();
    }
    return *this;
}

// The order of the seven fields is the format: parse reads them by position, so a change here
// needs the same change there. No checks are made on the list.
std::vector<std::uint8_t> Directory::encode(std::span<const DirEntry> list) {
    CborWriter w;
    w.arrayHeader(list.size());
    for (const DirEntry& e : list) {
        w.arrayHeader(kEntryElements);
        w.uint(e.type);
        w.uint(e.uid);
        w.uint(e.offset);
        w.uint(e.length);
        w.uint(e.flags);
        w.uint(e.crc32c);
        w.bytes(e.hash);
    }
    return std::move(w.out);
}

DirEntry Directory::appendChunk(std::vector<std::uint8_t>& out, ChunkType type, std::uint32_t flags,
                                std::uint64_t uid, std::span<const std::uint8_t> payload) {
    DirEntry e;
    e.type = type;
    e.uid = uid;
    // Taken before framing, while the size of the buffer is still the position at which the new
    // chunk starts. The payload must not point into the same buffer, because growing it may move
    // its storage.
    e.offset = out.size();
    e.length = payload.size();
    e.flags = flags;
    VectorSink sink(out);
    const auto framed = frameChunk(sink, e.offset, type, flags, uid, std::span<const ByteView>(&payload, 1));
    e.crc32c = framed->crc32c;
    e.hash = framed->hash;
    return e;
}

Result<Directory> Directory::parse(std::span<const std::uint8_t> payload, std::uint64_t fileBytes,
                                   const Zov6ReaderPolicy& policy) {
    // Compares payload plus framing with the limit without adding, so the sum cannot wrap; the
    // first test keeps the subtraction from going below zero. With 28 framing bytes and a limit of
    // 100, a payload of 72 passes and one of 73 is refused.
    if (policy.maxDirBytes < payload.size() ||
        policy.maxDirBytes - payload.size() < kChunkFramingBytes) {
        return Error(ErrorCode::DirPolicyBytes,
                     "directory payload requires " + std::to_string(payload.size()) + " bytes plus " +
                         std::to_string(kChunkFramingBytes) + " framing bytes; the current limit is " +
                         std::to_string(policy.maxDirBytes) + " bytes");
    }

    CborReader r(payload);
    auto count = r.readArrayHeader();
    if (!count.ok())
        return count.takeError();
    // Refused from the declared count alone, so a hostile count costs nothing.
    if (*count > policy.maxDirEntries) {
        return Error(ErrorCode::DirPolicyEntries,
                     "this file declares " + std::to_string(*count) +
                         " directory entries; the current limit is " +
                         std::to_string(policy.maxDirEntries));
    }

    Directory dir;
    // Grown entry by entry rather than reserved from the count: the count is
    // untrusted until the entries are actually there.
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto elements = r.readArrayHeader();
        if (!elements.ok())
            return elements.takeError();
        // The count must match exactly because the reads that follow go by position; a longer or
        // shorter entry would shift every later field.
        if (*elements != kEntryElements) {
            return Error(ErrorCode::ModelInvalid, "DIRC entry must be a 7-element array (got " +
                                                      std::to_string(*elements) + ")");
        }
        DirEntry e;
        auto type = r.readUint();
        if (!type.ok())
            return type.takeError();
        if (*type >= kU32Limit)
            return Error(ErrorCode::ModelInvalid, "DIRC entry type exceeds u32");
        e.type = static_cast<ChunkType>(*type);

        // The three 64-bit fields need no range check here, since any value fits. Their order in
        // this table must match encode; the bounds of offset and length are judged later in
        // validateAndIndex.
        std::uint64_t* const wide[] = {&e.uid, &e.offset, &e.length};
        for (std::uint64_t* field : wide) {
            auto v = r.readUint();
            if (!v.ok())
                return v.takeError();
            *field = *v;
        }

        auto flags = r.readUint();
        if (!flags.ok())
            return flags.takeError();
        // Tested before the known-flags limit so that a number too wide for the field is reported
        // as a malformed entry, and a narrower one with unfamiliar bits as UnknownChunkFlag.
        if (*flags >= kU32Limit)
            return Error(ErrorCode::ModelInvalid, "DIRC entry flags exceed u32");
        if (*flags >= kChunkKnownFlagsLimit) {
            return Error(ErrorCode::UnknownChunkFlag,
                         "DIRC entry for " + quotedName(e.type) + " carries unknown flag bits");
        }
        e.flags = static_cast<std::uint32_t>(*flags);

        auto crc = r.readUint();
        if (!crc.ok())
            return crc.takeError();
        if (*crc >= kU32Limit)
            return Error(ErrorCode::ModelInvalid, "DIRC entry crc32c exceeds u32");
        e.crc32c = static_cast<std::uint32_t>(*crc);

        auto hash = r.readBytes();
        if (!hash.ok())
            return hash.takeError();
        // Must precede the copy, which trusts the source length and would write past the fixed
        // array if the hash were longer.
        if (hash->size() != e.hash.size()) {
            return Error(ErrorCode::ModelInvalid, "DIRC entry hash must be 16 bytes (got " +
                                                      std::to_string(hash->size()) + ")");
        }
        std::copy(hash->begin(), hash->end(), e.hash.begin());
        dir.entries.push_back(e);
    }
    TW6_TRY(r.finish());
    // Runs once all entries are present, as order and uniqueness concern the list as a whole. A
    // declared count of 0 gives an empty directory, provided the file size passes.
    TW6_TRY(dir.validateAndIndex(fileBytes));
    return Result<Directory>::success(std::move(dir));
}

Result<Directory> Directory::fromEntries(std::vector<DirEntry> list, std::uint64_t fileBytes,
                                         const Zov6ReaderPolicy& policy) {
    // Same entry limit as in parse. The byte limit has no counterpart because no encoded payload
    // exists on this path.
    if (list.size() > policy.maxDirEntries) {
        return Error(ErrorCode::DirPolicyEntries,
                     "this file holds " + std::to_string(list.size()) +
                         " directory entries; the current limit is " +
                         std::to_string(policy.maxDirEntries));
    }
    Directory dir;
    dir.entries = std::move(list);
    TW6_TRY(dir.validateAndIndex(fileBytes));
    return Result<Directory>::success(std::move(dir));
}

Result<Unit> Directory::validateAndIndex(std::uint64_t fileBytes) {
    // Cleared first, so that after any failure below lookup finds nothing instead of using
    // positions from an earlier list.
    index.clear();
    if (fileBytes < kMinFileBytes)
        return Error(ErrorCode::DirEntryOutOfBounds, "file too small for any chunk");
    // Cannot wrap, because the size check above guarantees room for the footer.
    const std::uint64_t regionEnd = fileBytes - kFooterBytes;

    std::uint64_t prevOffset = 0;
    std::uint64_t prevEnd = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DirEntry& e = entries[i];
        // offset + length + 28 must fit in 64 bits before any bound is tested,
        // or a wrapped end would slip under the footer.
        if (e.length > kU64Max - kChunkFramingBytes ||
            e.offset > kU64Max - kChunkFramingBytes - e.length) {
            return Error(ErrorCode::LengthOverflow,
                         "DIRC entry " + quotedName(e.type) + " uid " + std::to_string(e.uid) +
                             ": offset " + std::to_string(e.offset) + " + length " +
                             std::to_string(e.length) + " overflows 64-bit arithmetic");
        }
        const std::uint64_t end = e.offset + e.length + kChunkFramingBytes;
        // The end is exclusive and may touch the footer. With a region end of 1000, an entry at
        // 900 with length 72 ends at 900 + 72 + 28 = 1000 and passes; length 73 does not.
        if (e.offset < kChunkRegionStart || end > regionEnd) {
            return Error(ErrorCode::DirEntryOutOfBounds,
                         "DIRC entry " + quotedName(e.type) + " uid " + std::to_string(e.uid) +
                             " spans [" + std::to_string(e.offset) + "," + std::to_string(end) +
                             ") outside the chunk region [64," + std::to_string(regionEnd) + ")");
        }
        // Suppose the previous chunk spans [192,320). An offset of 320 or more passes, gaps
        // included; 192 or 250 is an overlap; 64 lies before the previous start and is reported as
        // unsorted.
        if (i > 0 && e.offset < prevEnd) {
            if (e.offset >= prevOffset) {
                return Error(ErrorCode::DirEntryOverlap,
                             "DIRC entry at offset " + std::to_string(e.offset) +
                                 " overlaps the previous chunk ending at " + std::to_string(prevEnd));
            }
            return Error(ErrorCode::DirEntryUnsorted,
                         "DIRC entries not sorted by ascending offset (offset " +
                             std::to_string(e.offset) + " after " + std::to_string(prevOffset) + ")");
        }
        // The directory and the signature cover everything else; listing them
        // would make each depend on itself.
        if (e.type == chunk::kSign || e.type == chunk::kDirc) {
            return Error(ErrorCode::ModelInvalid, "DIRC must not list " + quotedName(e.type) +
                                                      " (SIGN and DIRC itself are excluded)");
        }
        prevOffset = e.offset;
        prevEnd = end;
    }

    // Positions are 32-bit; a list beyond that cannot be indexed without
    // silently wrapping positions onto the wrong entries.
    if (entries.size() > std::numeric_limits<std::uint32_t>::max()) {
        return Error(ErrorCode::DirPolicyEntries,
                     "this file holds " + std::to_string(entries.size()) +
                         " directory entries; the index holds at most 4294967295");
    }
    // Positions are sorted in place of the entries, which have to stay in file order.
    std::vector<std::uint32_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return lessByTypeUid(entries[a], entries[b].type, entries[b].uid);
    });
    // Sorting has put equal pairs side by side, so comparing neighbours finds every duplicate,
    // even when the two chunks lie far apart in the file.
    for (std::size_t i = 1; i < order.size(); ++i) {
        const DirEntry& a = entries[order[i - 1]];
        const DirEntry& b = entries[order[i]];
        if (a.type == b.type && a.uid == b.uid) {
            return Error(ErrorCode::DirUidDuplicate, "duplicate (type, uid) in DIRC: " +
                                                         quotedName(b.type) + " uid " +
                                                         std::to_string(b.uid));
        }
    }
    // Installed only once all checks have passed.
    index = std::move(order);
    return ok();
}

const DirEntry* Directory::lookup(ChunkType type, std::uint64_t uid) const {
    // The 0u is a placeholder that the comparison ignores; the wanted type and uid come from the
    // capture.
    auto it = std::lower_bound(index.begin(), index.end(), 0u,
                               [&](std::uint32_t pos, unsigned) {
                                   return lessByTypeUid(entries[pos], type, uid);
                               });
    if (it == index.end())
        return nullptr;
    const DirEntry& e = entries[*it];
    // The search stops at the first entry not below the wanted pair, which may be a different one:
    // with uids 1 and 5 of a type, asking for 3 lands on 5 and yields null. A returned pointer
    // refers into the entries and lasts only until that list is changed or destroyed.
    return (e.type == type && e.uid == uid) ? &e : nullptr;
}

}  // namespace tw6::fmt
