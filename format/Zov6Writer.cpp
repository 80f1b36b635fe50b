#include "format/Zov6Writer.h"

#include "format/Directory.h"
#include "format/SizedThread.h"
#include "format/ModelValidation.h"
#include "format/Zov6Reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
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

// Files smaller than this are hashed as they are written; a handful of
// helper threads is what hashing a large library is worth.
constexpr std::uint64_t kDigestAheadBytes = std::uint64_t{8} << 20;
constexpr std::size_t kMaxDigestThreads = 4;

// Chunk digests taken on helper threads in chunk order, for a writer that
// needs chunk i's digest before it writes chunk i. Without helpers, or when
// a digest could not be taken, the chunk is hashed as it is written.
class DigestRun {
public:
    DigestRun(std::size_t count, std::size_t helpers, std::function<FramedChunk(std::size_t)> digestOf)
        : digestOf_(std::move(digestOf)), digests_(count), ready_(count, false) {
        try {
            for (std::size_t t = 0; t < helpers; ++t) helpers_.emplace_back([this] { work(); });
        } catch (const std::exception&) {
            // Fewer helpers than hoped (no thread, or no room for one); with
            // none at all the writer hashes.
        }
    }
    DigestRun(const DigestRun&) = delete;
    DigestRun& operator=(const DigestRun&) = delete;
    ~DigestRun() {
        stop_ = true;
        for (auto& t : helpers_) t.join();
    }

    // Chunk i's digest once taken, or null when the writer is to hash it.
    const FramedChunk* wait(std::size_t i) {
        if (helpers_.empty()) return nullptr;
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return ready_[i]; });
        return digests_[i] ? &*digests_[i] : nullptr;
    }

private:
    void work() {
        for (std::size_t i = next_++; i < digests_.size() && !stop_; i = next_++) {
            std::optional<FramedChunk> digest;
            try {
                digest = digestOf_(i);
            } catch (...) {
                // Left to the writer, which hashes the chunk itself.
            }
            std::lock_guard<std::mutex> lock(mutex_);
            digests_[i] = std::move(digest);
            ready_[i] = true;
            done_.notify_all();
        }
    }

    std::function<FramedChunk(std::size_t)> digestOf_;
    std::vector<std::optional<FramedChunk>> digests_;  // guarded by mutex_
    std::vector<bool> ready_;                           // guarded by mutex_
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<SizedThread> helpers_;  // last: started once everything above exists
};

// The digests a blob brings, when they still describe it as it will be
// framed; otherwise the writer hashes it.
const FramedChunk* knownDigestsOf(const PayloadBlob& blob, ChunkType type, std::uint32_t flags) {
    if (!blob.known) return nullptr;
    const KnownDigests& k = *blob.known;
    if (k.type != type || k.flags != flags || k.uid != blob.uid || k.bytes != blob.bytes ||
        k.shared != blob.shared.bytes.data() || k.sharedSize != blob.shared.bytes.size())
        return nullptr;
    return &k.digests;
}

std::uint64_t round16(std::uint64_t x) { return (x + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment; }

using PayloadKey = std::pair<ChunkType, std::uint64_t>;

std::string payloadName(const PayloadKey& k) { return "('" + fourccName(k.first) + "', uid " + u64s(k.second) + ")"; }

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

// Writes through a descriptor. Small pieces (chunk headers, trailers, the
// metadata) gather in a buffer; a large piece goes out directly from the
// caller's memory, so audio is never copied on its way to the file.
class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {
        buffer_.reserve(kBufferBytes);
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        start_ = at < 0 ? 0 : static_cast<std::uint64_t>(at);
    }

    bool put(ByteView bytes) override {
        if (buffer_.size() + bytes.size() <= kBufferBytes) {
            buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
            return true;
        }
        if (!flush()) return false;
        if (bytes.size() < kBufferBytes / 2) {
            buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
            return true;
        }
        return writeAll(bytes);
    }

    bool flush() {
        const bool ok = writeAll(buffer_);
        buffer_.clear();
        return ok;
    }

private:
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

    // The disk is set to work on what has been written while the rest is
    // still being written, rather than only when the caller flushes the
    // file: the flush at the end then has little left to wait for. Only a
    // hint: where it is not understood (a pipe), nothing changes.
    static constexpr std::uint64_t kWritebackBytes = std::uint64_t{32} << 20;
    static constexpr std::uint64_t kWritebackAlign = std::uint64_t{1} << 20;

    bool writeAll(ByteView bytes) {
        while (!bytes.empty()) {
            const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (put == 0) return false;
            bytes = bytes.subspan(static_cast<std::size_t>(put));
            written_ += static_cast<std::uint64_t>(put);
        }
        // Whole pages only: a page still being filled would otherwise be
        // under way to the disk when the next write comes to it.
        const std::uint64_t end = (start_ + written_) / kWritebackAlign * kWritebackAlign;
        const std::uint64_t from = start_ + handedToDisk_;
        if (end > from && end - from >= kWritebackBytes) {
            (void)::sync_file_range(fd_, static_cast<off_t>(from), static_cast<off_t>(end - from),
                                    SYNC_FILE_RANGE_WRITE);
            handedToDisk_ = end - start_;
        }
        return true;
    }

    int fd_;
    Bytes buffer_;
    std::uint64_t start_ = 0;         // where the first byte went
    std::uint64_t written_ = 0;       // bytes written since
    std::uint64_t handedToDisk_ = 0;  // of which the disk was set to work on
};

bool writeAllAt(int fd, ByteView bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(put));
        offset += put;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> PayloadBlob::joined() const {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), shared.bytes.begin(), shared.bytes.end());
    return out;
}

Result<Zov6WritePlan> Zov6WritePlan::make(const Zov6Model& model, std::span<const PayloadBlob> blobs,
                                          const WriteOptions& options) {
    TW6_TRY(validateModel(model));
    TW6_TRY(checkBlobs(model, blobs));

    Zov6WritePlan plan;
    plan.smpl_ = encodeSmpl(model.samples);

    if (!model.peak.rows.empty()) {
        auto encoded = encodePeak(model.peak);
        if (!encoded.ok()) return encoded.takeError();
        plan.peak_ = std::move(encoded.value());
    }

    const bool hasSumm = model.summ.present;
    if (hasSumm) {
        // The summary records the sizes of this very file's SMPL and PEAK
        // payloads, whatever the model held.
        SummData copy = model.summ;
        copy.smpl_bytes = plan.smpl_.size();
        copy.peak_bytes = plan.peak_.size();
        auto encoded = encodeSumm(copy);
        if (!encoded.ok()) return encoded.takeError();
        plan.summ_ = std::move(encoded.value());
        if (plan.summ_.size() > kSummMaxPayloadBytes)
            return Error(ErrorCode::SummTooLarge, "SUMM payload is " + u64s(plan.summ_.size()) +
                                                      " bytes; the hard cap is 65536 (SUMM is bounded regardless "
                                                      "of sample count)");
    }

    if (model.lgcy) {
        auto encoded = encodeLgcy(*model.lgcy);
        if (!encoded.ok()) return encoded.takeError();
        plan.lgcy_ = std::move(encoded.value());
    }

    std::vector<const PayloadBlob*> audi, audt;
    for (const auto& b : blobs) (b.type == chunk::kAudi ? audi : audt).push_back(&b);
    std::vector<const PreservedChunk*> before, after;
    for (const auto& p : model.preserved) (p.afterAudio ? after : before).push_back(&p);

    // head_bytes is written inside MTAD, whose length depends on the width of
    // that very number: iterate until the layout agrees with itself.
    MtadModel mtad = model.mtad;
    std::uint64_t candidate = 0;
    bool converged = false;
    for (int round = 0; round < kFixpointRounds && !converged; ++round) {
        mtad.head_bytes = candidate;
        plan.mtad_ = encodeMtad(mtad);
        std::uint64_t pos = round16(kSuperblockBytes + kChunkFramingBytes + plan.mtad_.size());
        if (hasSumm) pos = round16(pos + kChunkFramingBytes + plan.summ_.size());
        pos = round16(pos + kChunkFramingBytes + plan.smpl_.size());
        if (!plan.peak_.empty()) pos = round16(pos + kChunkFramingBytes + plan.peak_.size());
        for (const auto* p : before) pos = round16(pos + kChunkFramingBytes + p->bytes.size());
        if (pos == candidate)
            converged = true;
        else
            candidate = pos;
    }
    if (!converged) return Error(ErrorCode::ModelInvalid, "layout fixpoint did not converge (internal)");

    const std::uint64_t mtadEnd = kSuperblockBytes + kChunkFramingBytes + plan.mtad_.size();
    if (mtadEnd > kTwoStepReadBytes)
        return Error(ErrorCode::MtadTooLarge, "superblock+MTAD end at byte " + u64s(mtadEnd) +
                                                  " — they must end within the first 65536 bytes (the two-step "
                                                  "range read law)");

    // The vectors stay where they are when the plan moves: the views below
    // point into their heap buffers, not into the plan.
    auto& staged = plan.staged_;
    staged.push_back({chunk::kMtad, kChunkCritical, 0, {ByteView(plan.mtad_), {}}});
    if (hasSumm) staged.push_back({chunk::kSumm, 0, 0, {ByteView(plan.summ_), {}}});
    staged.push_back({chunk::kSmpl, kChunkCritical, 0, {ByteView(plan.smpl_), {}}});
    if (!plan.peak_.empty()) staged.push_back({chunk::kPeak, 0, 0, {ByteView(plan.peak_), {}}});
    for (const auto* p : before) staged.push_back({p->type, p->flags, p->uid, {ByteView(p->bytes), {}}});
    for (const auto* b : audi)
        staged.push_back({chunk::kAudi, kChunkCritical, b->uid, {ByteView(b->bytes), b->shared.bytes},
                          knownDigestsOf(*b, chunk::kAudi, kChunkCritical)});
    for (const auto* b : audt)
        staged.push_back({chunk::kAudt, kChunkCritical, b->uid, {ByteView(b->bytes), b->shared.bytes},
                          knownDigestsOf(*b, chunk::kAudt, kChunkCritical)});
    if (model.lgcy) staged.push_back({chunk::kLgcy, 0, 0, {ByteView(plan.lgcy_), {}}});
    for (const auto* p : after) staged.push_back({p->type, p->flags, p->uid, {ByteView(p->bytes), {}}});

    // Every offset follows from the payload lengths, so the first AUDI chunk's
    // place is known before anything is written.
    std::uint64_t offset = kSuperblockBytes;
    bool audiSeen = false;
    for (const Staged& s : staged) {
        if (s.type == chunk::kAudi && !audiSeen) {
            audiSeen = true;
            if (offset != candidate)
                return Error(ErrorCode::ModelInvalid, "internal: head_bytes " + u64s(candidate) +
                                                          " != first AUDI offset " + u64s(offset));
        }
        offset = round16(offset + kChunkFramingBytes + s.pieces[0].size() + s.pieces[1].size());
    }
    plan.directoryOffset_ = offset;

    if (!audt.empty()) plan.superblockFlags_ |= kSbHasTail;
    if (model.lgcy || options.legacy) plan.superblockFlags_ |= kSbLegacy;
    return Result<Zov6WritePlan>::success(std::move(plan));
}

std::optional<std::array<std::uint8_t, kSuperblockBytes>> Zov6WritePlan::stream(ByteSink& sink) const {
    // Hashing is the costly part of writing: for a large file helper threads
    // hash the chunks in order while this one writes each as soon as its
    // digest is there, so the hashing and the writing overlap.
    std::uint64_t total = 0;
    for (const Staged& s : staged_)
        if (s.known == nullptr) total += s.pieces[0].size() + s.pieces[1].size();
    const unsigned cores = std::thread::hardware_concurrency();
    const std::size_t helpers =
        total < kDigestAheadBytes ? 0 : std::min<std::size_t>({cores == 0 ? 1 : cores, kMaxDigestThreads, staged_.size()});
    DigestRun digests(staged_.size(), helpers, [this](std::size_t i) {
        const Staged& s = staged_[i];
        return s.known ? *s.known : digestChunk(s.type, s.flags, s.uid, s.viewPieces());
    });
    const std::array<std::uint8_t, kSuperblockBytes> room{};
    if (!sink.put(room)) return std::nullopt;
    std::uint64_t offset = kSuperblockBytes;
    std::vector<DirEntry> entries;
    entries.reserve(staged_.size());
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        const Staged& s = staged_[i];
        const std::uint64_t length = s.pieces[0].size() + s.pieces[1].size();
        const FramedChunk* known = s.known ? s.known : digests.wait(i);
        const auto framed = frameChunk(sink, offset, s.type, s.flags, s.uid, s.viewPieces(), known);
        if (!framed) return std::nullopt;
        DirEntry e;
        e.type = s.type;
        e.uid = s.uid;
        e.offset = offset;
        e.length = length;
        e.flags = s.flags;
        e.crc32c = framed->crc32c;
        e.hash = framed->hash;
        entries.push_back(e);
        offset = round16(offset + kChunkFramingBytes + length);
    }

    const std::vector<std::uint8_t> dirPayload = Directory::encode(entries);
    const ByteView dirView(dirPayload);
    const auto dir = frameChunk(sink, offset, chunk::kDirc, kChunkCritical, 0, std::span(&dirView, 1));
    if (!dir) return std::nullopt;
    Superblock sb;
    sb.flags = superblockFlags_;
    sb.dir_offset = offset;
    sb.dir_length = dirPayload.size() + kChunkFramingBytes;
    sb.dir_hash = dir->hash;
    sb.file_bytes = round16(offset + sb.dir_length) + kFooterBytes;
    const auto footer = serializeFooter({sb.dir_offset, sb.dir_length, sb.file_bytes});
    if (!sink.put(footer)) return std::nullopt;
    return serializeSuperblock(sb);
}

std::vector<std::uint8_t> Zov6WritePlan::toBytes() const {
    std::vector<std::uint8_t> out;
    // Reserved whole, so that hundreds of megabytes of audio are not copied
    // again at every doubling; the directory is small beside them.
    const std::uint64_t directoryGuess = (staged_.size() + 1) * 64 + kChunkAlignment * 2 + kFooterBytes;
    out.reserve(static_cast<std::size_t>(directoryOffset_ + directoryGuess));
    VectorSink sink(out);
    const auto superblock = stream(sink);  // a vector takes every byte
    std::copy(superblock->begin(), superblock->end(), out.begin());
    return out;
}

bool Zov6WritePlan::writeTo(int fd) const {
    // The superblock goes in last, over the first 64 bytes; a descriptor that
    // cannot go back gets the file built whole instead.
    if (::lseek(fd, 0, SEEK_CUR) < 0) {
        DescriptorSink sink(fd);
        const auto bytes = toBytes();
        return sink.put(bytes) && sink.flush();
    }
    DescriptorSink sink(fd);
    const auto superblock = stream(sink);
    return superblock && sink.flush() && writeAllAt(fd, *superblock, 0);
}

Result<std::vector<std::uint8_t>> writeZov6ToBytes(const Zov6Model& model, std::span<const PayloadBlob> blobs,
                                                   const WriteOptions& options) {
    auto plan = Zov6WritePlan::make(model, blobs, options);
    if (!plan.ok()) return plan.takeError();
    return Result<std::vector<std::uint8_t>>::success(plan.value().toBytes());
}

Result<Unit> writeZov6(const std::string& path, const Zov6Model& model, std::span<const PayloadBlob> blobs,
                       const WriteOptions& options) {
    auto plan = Zov6WritePlan::make(model, blobs, options);
    if (!plan.ok()) return plan.takeError();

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
    // Nothing went through the stream's own buffer: the descriptor beneath
    // it takes the file directly.
    const bool written = plan.value().writeTo(::fileno(f));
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
