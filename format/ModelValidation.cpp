#include "format/ModelValidation.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "format/Container.h"

namespace tw6::fmt {
namespace {

// The only content-hash scheme: unkeyed BLAKE2b-128 of the packed PCM.
constexpr std::uint64_t kHashSchemeUnkeyedBlake2b128 = 0;

std::string dec(std::uint64_t v) { return std::to_string(v); }


Result<Unit> fail(ErrorCode code, std::string message) { return Result<Unit>(code, std::move(message)); }

// A playback range, when one is given, must be a non-empty range inside the
// sample's frames; without frames there is nothing to bound it by.
bool playbackBoundsValid(const SmplEntry& row) {
    if (!row.playback_start && !row.playback_end) return true;
    if (!row.frames) return false;
    const std::uint64_t start = row.playback_start.value_or(0);
    const std::uint64_t end = row.playback_end.value_or(*row.frames);
    return start < end && end <= *row.frames;
}

Result<Unit> checkRow(const SmplEntry& row, std::uint64_t nextUid, std::unordered_set<std::uint64_t>& seen) {
    // Uid 0 names the chunks a file holds once; a sample must never take it.
    if (row.uid == 0) return fail(ErrorCode::UidLaw, "sample uid 0 is reserved for singleton chunks");
    // Uids are handed out upward from next_uid and never reused; one at or
    // above it would collide with the next uid the editor allocates.
    if (row.uid >= nextUid) {
        return fail(ErrorCode::UidLaw, "sample uid " + dec(row.uid) + " >= MTAD.next_uid " + dec(nextUid) +
                                           " (uids are allocated monotonically, never reused)");
    }
    if (!seen.insert(row.uid).second) return fail(ErrorCode::ModelInvalid, "duplicate sample uid " + dec(row.uid));
    if (row.audi_uid >= nextUid)
        return fail(ErrorCode::UidLaw, "audi_uid " + dec(row.audi_uid) + " >= MTAD.next_uid " + dec(nextUid));
    if (row.audt_uid && *row.audt_uid >= nextUid)
        return fail(ErrorCode::UidLaw, "audt_uid " + dec(*row.audt_uid) + " >= MTAD.next_uid " + dec(nextUid));
    if (row.head_frames && row.frames && *row.head_frames > *row.frames) {
        return fail(ErrorCode::ModelInvalid, "sample uid " + dec(row.uid) + ": head_frames " +
                                                 dec(*row.head_frames) + " > frames " + dec(*row.frames));
    }
    if (!playbackBoundsValid(row))
        return fail(ErrorCode::ModelInvalid, "sample uid " + dec(row.uid) + ": invalid playback bounds");
    return ok();
}

Result<Unit> checkPreserved(const PreservedChunk& c) {
    // A reader that does not know a CRITICAL chunk must refuse the file, so
    // writing one would produce a file that never opens.
    if ((c.flags & kChunkCritical) != 0 && !isKnownChunkType(c.type)) {
        return fail(ErrorCode::UnknownCriticalChunk, "unknown chunk '" + fourccName(c.type) + "' has CRITICAL set");
    }
    // Bits 1 and 2 are reserved and bits 3 up unknown: nothing may set them,
    // and a chunk carrying bits 3 up would make the written file unreadable.
    const std::uint32_t otherBits = c.flags & ~kChunkCritical;
    if (otherBits != 0) {
        return fail(ErrorCode::ModelInvalid, "preserved chunk '" + fourccName(c.type) +
                                                 "' sets reserved or unknown flag bits 0x" + errdetail::hex(otherBits));
    }
    // The chunk header is written from the bytes, so a stale length would
    // silently change what the chunk says about itself.
    if (c.length != c.bytes.size()) {
        return fail(ErrorCode::ModelInvalid,
                    "preserved chunk '" + fourccName(c.type) + "' header length disagrees with its payload bytes");
    }
    return ok();
}

}  // namespace

Result<Unit> validateModel(const Zov6Model& model) {
    const std::uint64_t nextUid = model.mtad.next_uid;
    if (nextUid < 1) return fail(ErrorCode::UidLaw, "MTAD next_uid must be >= 1");
    if (model.mtad.hash_scheme != kHashSchemeUnkeyedBlake2b128) {
        return fail(ErrorCode::ModelInvalid, "MTAD hash_scheme " + dec(model.mtad.hash_scheme) +
                                                 " unsupported until M7c (0 = unkeyed BLAKE2b-128)");
    }

    std::unordered_set<std::uint64_t> seen;
    seen.reserve(model.samples.size());
    for (const SmplEntry& row : model.samples) TW6_TRY(checkRow(row, nextUid, seen));

    const std::uint64_t rows = model.samples.size();
    if (model.summ.present && model.summ.sample_count != rows) {
        return fail(ErrorCode::ModelInvalid, "SUMM sample_count " + dec(model.summ.sample_count) +
                                                 " disagrees with the SMPL row count " + dec(rows));
    }

    if (!model.peak.rows.empty()) {
        // The PEAK codec owns the byte-level form; a partial last row is its
        // business, so the count here rounds down.
        const std::uint64_t p = model.peak.points_per_sample;
        const std::uint64_t peakRows = p > 0 ? model.peak.rows.size() / (2 * p) : 0;
        if (peakRows != rows) {
            return fail(ErrorCode::ModelInvalid,
                        "PEAK holds " + dec(peakRows) + " rows but SMPL holds " + dec(rows) + " samples");
        }
    }

    for (const PreservedChunk& c : model.preserved) TW6_TRY(checkPreserved(c));
    return ok();
}

}  // namespace tw6::fmt
