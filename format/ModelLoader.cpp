// Loading the metadata model: the second half of opening a library file.
// Every metadata chunk is read with full verification, decoded, and the model
// is cross-checked against the directory before validation.
#include "format/Zov6Reader.h"

#include "format/ModelValidation.h"

namespace tw6::fmt {

namespace {

std::string u64s(std::uint64_t v) { return std::to_string(v); }


// The types the preserving loop in loadModel passes over. Being listed does not mean being decoded
// there: AUDI and AUDT chunks only have their offsets and uids checked, and DIRC and SIGN are just
// skipped.
bool isInterpreted(ChunkType t) {
    return t == chunk::kMtad || t == chunk::kSmpl || t == chunk::kSumm || t == chunk::kPeak || t == chunk::kLgcy ||
           t == chunk::kAudi || t == chunk::kAudt || t == chunk::kDirc || t == chunk::kSign;
}

}  // namespace

// Fills the model in a fixed order and stops at the first failure, leaving the members already
// decoded in place. MTAD comes first because later steps need its head_bytes and next_uid; the
// checks against the directory follow once the samples are known, and validateModel sees the model
// only when every part has been filled in. MTAD and SMPL are required, while SUMM, PEAK and LGCY
// may be absent.
Result<Unit> Zov6File::loadModel() {
    const ChunkInfo* mtad = findChunk(chunk::kMtad, 0);
    if (!mtad) return Error(ErrorCode::ModelInvalid, "MTAD chunk missing");
    if (mtad->offset != kSuperblockBytes)
        return Error(ErrorCode::ModelInvalid,
                     "MTAD must be the first chunk (at offset 64; found at " + u64s(mtad->offset) + ")");
    // The fixed parts are subtracted from the limit rather than added to the length, so a huge
    // declared length cannot wrap round and pass. The end may fall exactly on byte 65536.
    if (mtad->length > kTwoStepReadBytes - kSuperblockBytes - kChunkFramingBytes)
        return Error(ErrorCode::MtadTooLarge, "superblock+MTAD end at byte " +
                                                  u64s(kSuperblockBytes + kChunkFramingBytes + mtad->length) +
                                                  " — past the first 65536 bytes (the two-step range read law)");
    {
        auto bytes = readChunkVerified(*mtad);
        if (!bytes.ok()) return bytes.takeError();
        auto decoded = decodeMtad(bytes.value());
        if (!decoded.ok()) return decoded.takeError();
        model.mtad = std::move(decoded.value());
    }

    if (const ChunkInfo* summ = findChunk(chunk::kSumm, 0)) {
        // Tested on the declared length, before any of the payload is read.
        if (summ->length > kSummMaxPayloadBytes)
            return Error(ErrorCode::SummTooLarge,
                         "SUMM payload is " + u64s(summ->length) + " bytes; the hard cap is 65536");
        auto bytes = readChunkVerified(*summ);
        if (!bytes.ok()) return bytes.takeError();
        auto decoded = decodeSumm(bytes.value());
        if (!decoded.ok()) return decoded.takeError();
        model.summ = std::move(decoded.value());
    }

    {
        const ChunkInfo* smpl = findChunk(chunk::kSmpl, 0);
        if (!smpl) return Error(ErrorCode::ModelInvalid, "SMPL chunk missing");
        auto bytes = readChunkVerified(*smpl);
        if (!bytes.ok()) return bytes.takeError();
        auto decoded = decodeSmpl(bytes.value());
        if (!decoded.ok()) return decoded.takeError();
        model.samples = std::move(decoded.value());
    }

    if (const ChunkInfo* peak = findChunk(chunk::kPeak, 0)) {
        auto bytes = readChunkVerified(*peak);
        if (!bytes.ok()) return bytes.takeError();
        auto decoded = decodePeak(bytes.value());
        if (!decoded.ok()) return decoded.takeError();
        model.peak = std::move(decoded.value());
    }

    if (const ChunkInfo* lgcy = findChunk(chunk::kLgcy, 0)) {
        auto bytes = readChunkVerified(*lgcy);
        if (!bytes.ok()) return bytes.takeError();
        auto decoded = decodeLgcy(bytes.value());
        if (!decoded.ok()) return decoded.takeError();
        model.lgcy = std::move(decoded.value());
    }

    for (const auto& c : chunks) {
        if (isInterpreted(c.fourcc)) continue;
        auto bytes = readChunkVerified(c);
        if (!bytes.ok()) return bytes.takeError();
        PreservedChunk p;
        p.type = c.type;
        p.flags = c.flags;
        p.length = c.length;
        p.uid = c.uid;
        p.bytes = std::move(bytes.value());
        // With head_bytes at 4096, a chunk at 4096 or later counts as after the audio and one at
        // 4000 as before it. The value has not been compared with the directory yet; the check
        // below fails the load if it does not match the first AUDI chunk.
        p.afterAudio = c.offset >= model.mtad.head_bytes;
        model.preserved.push_back(std::move(p));
    }

    const std::uint64_t headBytes = model.mtad.head_bytes;
    const ChunkInfo* firstAudi = nullptr;
    for (const auto& c : chunks)
        if (c.fourcc == chunk::kAudi) {
            firstAudi = &c;
            break;
        }
    // With audio, head_bytes must equal the offset of the first AUDI chunk in the order of the
    // chunk list. Without any, it has nothing to match and need only not exceed the file size;
    // being equal to it is allowed.
    if (firstAudi) {
        if (headBytes != firstAudi->offset)
            return Error(ErrorCode::ModelInvalid, "MTAD.head_bytes " + u64s(headBytes) +
                                                      " != first AUDI chunk offset " + u64s(firstAudi->offset));
    } else if (headBytes > size) {
        return Error(ErrorCode::ModelInvalid, "MTAD.head_bytes " + u64s(headBytes) + " lies past the file end");
    }

    for (const auto& row : model.samples) {
        if (!findChunk(chunk::kAudi, row.audi_uid))
            return Error(ErrorCode::ModelInvalid, "sample uid " + u64s(row.uid) + " references AUDI uid " +
                                                      u64s(row.audi_uid) + " but the directory has no such chunk");
        // The AUDT reference is optional; a row without one passes.
        if (row.audt_uid && !findChunk(chunk::kAudt, *row.audt_uid))
            return Error(ErrorCode::ModelInvalid, "sample uid " + u64s(row.uid) + " references AUDT uid " +
                                                      u64s(*row.audt_uid) + " but the directory has no such chunk");
    }

    for (const auto& c : chunks) {
        if (c.fourcc != chunk::kAudi && c.fourcc != chunk::kAudt) continue;
        // next_uid must lie above each AUDI and AUDT uid: with next_uid 10, uid 9 passes and uid
        // 10 is refused.
        if (c.uid >= model.mtad.next_uid)
            return Error(ErrorCode::UidLaw, "chunk '" + fourccName(c.type) + "' uid " + u64s(c.uid) +
                                                " >= MTAD.next_uid " + u64s(model.mtad.next_uid));
    }

    return validateModel(model);
}

}  // namespace tw6::fmt
