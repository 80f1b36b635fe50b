#include "format/Zov6Writer.h"

#include "format/Directory.h"
#include "format/ModelValidation.h"
#include "format/Zov6Reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

namespace tw6::fmt {

namespace {

std::string u64s(std::uint64_t v) { return std::to_string(v); }

// The fixpoint moves only when the width of the head_bytes integer changes
// (1, 2, 3, 5 or 9 bytes), so a handful of rounds always suffices.
constexpr int kFixpointRounds = 8;

std::uint64_t round16(std::uint64_t x) { return (x + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment; }

using PayloadKey = std::pair<ChunkType, std::uint64_t>;

std::string payloadName(const PayloadKey& k) { return "('" + fourccName(k.first) + "', uid " + u64s(k.second) + ")"; }

struct StagedChunk {
    ChunkType type;
    std::uint32_t flags;
    std::uint64_t uid;
    std::span<const std::uint8_t> payload;
};

Result<Unit> checkBlobs(const Zov6Model& model, std::span<const PayloadBlob> blobs) {
    std::map<PayloadKey, int> staged;
    for (const auto& b : blobs) {
        if (b.type != chunk::kAudi && b.type != chunk::kAudt)
            return Error(ErrorCode::ModelInvalid,
                         "payload blob type must be AUDI or AUDT (got '" + fourccName(b.type) + "')");
        if (b.uid == 0) return Error(ErrorCode::UidLaw, "payload blob uid 0 is reserved");
        if (b.uid >= model.mtad.next_uid)
            return Error(ErrorCode::UidLaw, "payload blob uid " + u64s(b.uid) + " >= MTAD.next_uid " +
                                                u64s(model.mtad.next_uid));
        if (!staged.emplace(PayloadKey{b.type, b.uid}, 1).second)
            return Error(ErrorCode::ModelInvalid, "duplicate payload blob " + payloadName({b.type, b.uid}));
    }

    std::map<PayloadKey, int> referenced;
    for (const auto& row : model.samples) {
        if (!staged.count({chunk::kAudi, row.audi_uid}))
            return Error(ErrorCode::ModelInvalid, "sample uid " + u64s(row.uid) + " references AUDI uid " +
                                                      u64s(row.audi_uid) + " but no such payload blob was staged");
        ++referenced[{chunk::kAudi, row.audi_uid}];
        if (row.audt_uid) {
            if (!staged.count({chunk::kAudt, *row.audt_uid}))
                return Error(ErrorCode::ModelInvalid, "sample uid " + u64s(row.uid) + " references AUDT uid " +
                                                          u64s(*row.audt_uid) +
                                                          " but no such payload blob was staged");
            ++referenced[{chunk::kAudt, *row.audt_uid}];
        }
    }
    for (const auto& [key, count] : referenced)
        if (count > 1)
            return Error(ErrorCode::ModelInvalid, "payload " + payloadName(key) + " referenced by more than one sample");
    for (const auto& [key, count] : staged)
        if (!referenced.count(key))
            return Error(ErrorCode::ModelInvalid, "staged payload " + payloadName(key) + " is referenced by no sample");
    return ok();
}

}  // namespace

Result<std::vector<std::uint8_t>> writeZov6ToBytes(const Zov6Model& model, std::span<const PayloadBlob> blobs,
                                                   const WriteOptions& options) {
    TW6_TRY(validateModel(model));
    TW6_TRY(checkBlobs(model, blobs));

    const std::vector<std::uint8_t> smpl = encodeSmpl(model.samples);

    std::vector<std::uint8_t> peak;
    if (!model.peak.rows.empty()) {
        auto encoded = encodePeak(model.peak);
        if (!encoded.ok()) return encoded.takeError();
        peak = std::move(encoded.value());
    }

    std::vector<std::uint8_t> summ;
    const bool hasSumm = model.summ.present;
    if (hasSumm) {
        // The summary records the sizes of this very file's SMPL and PEAK
        // payloads, whatever the model held.
        SummData copy = model.summ;
        copy.smpl_bytes = smpl.size();
        copy.peak_bytes = peak.size();
        auto encoded = encodeSumm(copy);
        if (!encoded.ok()) return encoded.takeError();
        summ = std::move(encoded.value());
        if (summ.size() > kSummMaxPayloadBytes)
            return Error(ErrorCode::SummTooLarge, "SUMM payload is " + u64s(summ.size()) +
                                                      " bytes; the hard cap is 65536 (SUMM is bounded regardless "
                                                      "of sample count)");
    }

    std::vector<std::uint8_t> lgcy;
    if (model.lgcy) {
        auto encoded = encodeLgcy(*model.lgcy);
        if (!encoded.ok()) return encoded.takeError();
        lgcy = std::move(encoded.value());
    }

    std::vector<const PayloadBlob*> audi, audt;
    for (const auto& b : blobs) (b.type == chunk::kAudi ? audi : audt).push_back(&b);
    std::vector<const PreservedChunk*> before, after;
    for (const auto& p : model.preserved) (p.afterAudio ? after : before).push_back(&p);

    // head_bytes is written inside MTAD, whose length depends on the width of
    // that very number: iterate until the layout agrees with itself.
    MtadModel mtad = model.mtad;
    std::vector<std::uint8_t> mtadBytes;
    std::uint64_t candidate = 0;
    bool converged = false;
    for (int round = 0; round < kFixpointRounds && !converged; ++round) {
        mtad.head_bytes = candidate;
        mtadBytes = encodeMtad(mtad);
        std::uint64_t pos = round16(kSuperblockBytes + kChunkFramingBytes + mtadBytes.size());
        if (hasSumm) pos = round16(pos + kChunkFramingBytes + summ.size());
        pos = round16(pos + kChunkFramingBytes + smpl.size());
        if (!peak.empty()) pos = round16(pos + kChunkFramingBytes + peak.size());
        for (const auto* p : before) pos = round16(pos + kChunkFramingBytes + p->bytes.size());
        if (pos == candidate)
            converged = true;
        else
            candidate = pos;
    }
    if (!converged) return Error(ErrorCode::ModelInvalid, "layout fixpoint did not converge (internal)");

    const std::uint64_t mtadEnd = kSuperblockBytes + kChunkFramingBytes + mtadBytes.size();
    if (mtadEnd > kTwoStepReadBytes)
        return Error(ErrorCode::MtadTooLarge, "superblock+MTAD end at byte " + u64s(mtadEnd) +
                                                  " — they must end within the first 65536 bytes (the two-step "
                                                  "range read law)");

    std::vector<StagedChunk> staged;
    staged.push_back({chunk::kMtad, kChunkCritical, 0, mtadBytes});
    if (hasSumm) staged.push_back({chunk::kSumm, 0, 0, summ});
    staged.push_back({chunk::kSmpl, kChunkCritical, 0, smpl});
    if (!peak.empty()) staged.push_back({chunk::kPeak, 0, 0, peak});
    for (const auto* p : before) staged.push_back({p->type, p->flags, p->uid, p->bytes});
    for (const auto* b : audi) staged.push_back({chunk::kAudi, kChunkCritical, b->uid, b->bytes});
    for (const auto* b : audt) staged.push_back({chunk::kAudt, kChunkCritical, b->uid, b->bytes});
    if (model.lgcy) staged.push_back({chunk::kLgcy, 0, 0, lgcy});
    for (const auto* p : after) staged.push_back({p->type, p->flags, p->uid, p->bytes});

    // The file is one vector; reserving it whole keeps hundreds of megabytes
    // of audio from being copied again at every doubling.
    std::uint64_t expected = kSuperblockBytes + kFooterBytes + kChunkAlignment;
    for (const auto& s : staged) expected += round16(kChunkFramingBytes + s.payload.size());
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(expected + staged.size() * 64));
    out.resize(kSuperblockBytes, 0);
    std::vector<DirEntry> entries;
    entries.reserve(staged.size());
    for (const auto& s : staged) entries.push_back(Directory::appendChunk(out, s.type, s.flags, s.uid, s.payload));

    for (const auto& e : entries)
        if (e.type == chunk::kAudi) {
            if (e.offset != candidate)
                return Error(ErrorCode::ModelInvalid, "internal: head_bytes " + u64s(candidate) +
                                                          " != first AUDI offset " + u64s(e.offset));
            break;
        }

    const std::vector<std::uint8_t> dirPayload = Directory::encode(entries);
    Superblock sb;
    sb.dir_offset = out.size();
    sb.dir_length = dirPayload.size() + kChunkFramingBytes;
    appendFramedChunk(out, chunk::kDirc, kChunkCritical, 0, dirPayload);
    sb.dir_hash = blake2b128({out.data() + sb.dir_offset, kChunkHeaderBytes + dirPayload.size()});
    sb.file_bytes = out.size() + kFooterBytes;
    const auto footer = serializeFooter({sb.dir_offset, sb.dir_length, sb.file_bytes});
    out.insert(out.end(), footer.begin(), footer.end());

    if (!audt.empty()) sb.flags |= kSbHasTail;
    if (model.lgcy || options.legacy) sb.flags |= kSbLegacy;
    const auto head = serializeSuperblock(sb);
    std::copy(head.begin(), head.end(), out.begin());
    return Result<std::vector<std::uint8_t>>::success(std::move(out));
}

Result<Unit> writeZov6(const std::string& path, const Zov6Model& model, std::span<const PayloadBlob> blobs,
                       const WriteOptions& options) {
    auto bytes = writeZov6ToBytes(model, blobs, options);
    if (!bytes.ok()) return bytes.takeError();

    const bool createNew = options.target == TargetMode::CreateNew;
    std::FILE* f = nullptr;
    if (createNew) {
        // O_EXCL with O_CREAT also refuses a symbolic link, dangling or not.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return Error(ErrorCode::WriteIo, errno == EEXIST ? "'" + path + "' already exists; it is left alone"
                                                             : "cannot create '" + path + "'");
        f = ::fdopen(fd, "wb");
        if (!f) {
            ::close(fd);
            ::unlink(path.c_str());
            return Error(ErrorCode::WriteIo, "cannot open '" + path + "' for writing");
        }
    } else {
        f = std::fopen(path.c_str(), "wb");
        if (!f) return Error(ErrorCode::WriteIo, "cannot open '" + path + "' for writing");
    }
    const auto& data = bytes.value();
    const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The callers rename this file over a user's library right after: it must
    // be on disk, not only in a cache, before success is reported. A device or
    // pipe (EINVAL) has no disk copy to wait for, so writing to one still succeeds.
    const bool synced = written && std::fflush(f) == 0 && (::fsync(::fileno(f)) == 0 || errno == EINVAL);
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || !synced) {
        // A file this call created is nobody else's: take it away again.
        if (createNew) ::unlink(path.c_str());
        if (!written || !closed) return Error(ErrorCode::WriteIo, "short write to '" + path + "'");
        return Error(ErrorCode::WriteIo, "cannot flush '" + path + "' to disk");
    }
    return ok();
}

Result<Unit> rewriteMetadata(const std::string& sourcePath, const std::string& targetPath, const Zov6Model& model,
                             const Zov6ReaderPolicy& policy, TargetMode target) {
    auto source = Zov6File::open(sourcePath, policy);
    if (!source.ok()) return source.takeError();
    const Zov6File& file = source.value();

    std::vector<PayloadBlob> blobs;
    for (const auto& c : file.chunks) {
        if (c.fourcc != chunk::kAudi && c.fourcc != chunk::kAudt) continue;
        auto bytes = file.readChunkVerified(c);
        if (!bytes.ok()) return bytes.takeError();
        blobs.push_back(PayloadBlob{c.uid, c.type, std::move(bytes.value())});
    }
    WriteOptions options;
    options.legacy = (file.superblock.flags & kSbLegacy) != 0;
    options.target = target;
    return writeZov6(targetPath, model, blobs, options);
}

}  // namespace tw6::fmt
