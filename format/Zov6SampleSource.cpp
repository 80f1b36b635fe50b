#include "format/Zov6SampleSource.h"

#include "format/Checksums.h"
#include "format/Container.h"
#include "format/FirstFailureRun.h"
#include "format/FlacDecode.h"
#include "format/Pcm.h"
#include "format/PayloadCodec.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

namespace tw6::fmt {

namespace {

// Channels a sample may carry: the playback engine mixes mono and stereo only.
constexpr std::uint16_t kMaxServedChannels = 2;
// Decoded heads kept after open; a verification on a cache miss makes room.
constexpr std::size_t kHeadCacheLimit = 4;
// Open FLAC tail cursors kept between reads.
constexpr std::size_t kCursorCacheLimit = 8;

// Encoded payloads held at once by the workers that verify heads in parallel
// (beyond the largest single payload, which is always let through): enough
// to keep every core busy on libraries of short samples, and a small bound
// beside the decoded heads that opening keeps.
constexpr std::uint64_t kEncodedInFlightBytes = std::uint64_t{64} << 20;
// A worker's encoded scratch larger than this is released after each use
// rather than kept idle for the next payload.
constexpr std::size_t kKeptScratchBytes = std::size_t{4} << 20;
// Raw heads share one block from this much on: one huge page.
constexpr std::uint64_t kHeadBlockMinBytes = std::uint64_t{2} << 20;

std::string u64s(std::uint64_t v) { return std::to_string(v); }

}  // namespace

// Bytes of encoded payload the verifying workers may hold at once. A request
// waits until it fits, or until nothing else is held, so a single payload
// larger than the whole budget still goes through, alone.
class Zov6SampleSource::EncodedBudget {
public:
    explicit EncodedBudget(std::uint64_t limit) : limit_(limit) {}

    void acquire(std::uint64_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= limit_; });
        held_ += bytes;
    }
    void release(std::uint64_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ -= bytes;
        }
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::uint64_t limit_;
    std::uint64_t held_ = 0;
};

// ---- byte source ----

Result<std::uint32_t> Zov6SampleSource::PayloadByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
    // An offset this large lies past any payload; adding the head would wrap.
    if (offset > std::numeric_limits<std::uint64_t>::max() - kAudiHeadBytes)
        return Result<std::uint32_t>::success(0);
    return io_.pread(kAudiHeadBytes + offset, out);
}

std::uint64_t Zov6SampleSource::PayloadByteSource::size() const {
    return io_.length < kAudiHeadBytes ? 0 : io_.length - kAudiHeadBytes;
}

// ---- open and index ----

Zov6SampleSource::Zov6SampleSource(Zov6File file) : file_(std::move(file)) {}

Zov6SampleSource::~Zov6SampleSource() = default;

std::string Zov6SampleSource::uidTag(std::uint64_t uid) { return "sample uid " + u64s(uid); }

Result<std::unique_ptr<Zov6SampleSource>> Zov6SampleSource::open(const std::string& path,
                                                                 const Zov6SampleSourceOptions& options) {
    // Opening decodes every head, so a library larger than memory fails here;
    // that must reach the caller as a code, not end its thread.
    try {
        registerFlacCodec();
        auto file = Zov6File::open(path, options.policy);
        if (!file.ok()) return file.takeError();
        std::unique_ptr<Zov6SampleSource> source(new Zov6SampleSource(std::move(file.value())));
        source->indexing_ = true;
        auto indexed = source->indexSamples();
        source->indexing_ = false;
        if (!indexed.ok()) return indexed.takeError();
        return Result<std::unique_ptr<Zov6SampleSource>>::success(std::move(source));
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::AllocationFailed, "not enough memory to open zov sample source");
    } catch (const std::length_error&) {
        return Error(ErrorCode::AllocationFailed, "zov sample source allocation exceeds this machine's limits");
    }
}

namespace {

// The head at the start of a payload, read without touching the rest.
Result<AudiHead> readPayloadHead(const Zov6File& file, const ChunkInfo& chunk, const std::string& tooShort) {
    auto io = file.openPayload(chunk);
    if (!io.ok()) return io.takeError();
    std::array<std::uint8_t, kAudiHeadBytes> raw{};
    auto got = io.value().pread(0, raw);
    if (!got.ok()) return got.takeError();
    if (got.value() < raw.size()) return Error(ErrorCode::PayloadHeadInvalid, tooShort);
    return parseAudiHead(raw);
}

}  // namespace

Result<Unit> Zov6SampleSource::indexSamples() {
    const auto& rows = file_.model.samples;
    samples_.reserve(rows.size());
    for (const auto& row : rows) {
        const std::string tag = uidTag(row.uid);
        SampleRef ref;

        const ChunkInfo* audi = file_.findChunk(chunk::kAudi, row.audi_uid);
        if (!audi)
            return Error(ErrorCode::ModelInvalid, tag + ": AUDI uid " + u64s(row.audi_uid) + " not in the directory");
        auto audiHead = readPayloadHead(file_, *audi, tag + ": AUDI payload shorter than the 64-byte head");
        if (!audiHead.ok()) return audiHead.takeError();
        const AudiHead& ah = audiHead.value();
        if (ah.codec == kCodecRawPcm && audi->length != kAudiHeadBytes + ah.plain_bytes)
            return Error(ErrorCode::PayloadHeadInvalid, tag + ": codec-0 AUDI length " + u64s(audi->length) +
                                                            " != 64 + plain_bytes " + u64s(ah.plain_bytes));

        ref.uid = row.uid;
        ref.headFrames = ah.frames;
        ref.channels = ah.channels;
        ref.bits = ah.bits;
        ref.sampleRate = ah.sample_rate;
        ref.codec = ah.codec;
        ref.audiChunk = *audi;
        ref.audiHead = ah;

        if (row.audt_uid) {
            const ChunkInfo* audt = file_.findChunk(chunk::kAudt, *row.audt_uid);
            if (!audt)
                return Error(ErrorCode::ModelInvalid, tag + " references AUDT uid " + u64s(*row.audt_uid) +
                                                          " but no such chunk exists");
            auto audtHead = readPayloadHead(file_, *audt, tag + ": AUDT payload shorter than the 64-byte head");
            if (!audtHead.ok()) return audtHead.takeError();
            const AudiHead& th = audtHead.value();
            ref.hasTail = true;
            if (ah.role != kRoleHead)
                return Error(ErrorCode::ModelInvalid, tag + ": AUDI role must be 'head' (1) when an AUDT exists");
            if (th.role != kRoleTail) return Error(ErrorCode::ModelInvalid, tag + ": AUDT role must be 'tail' (2)");
            if (th.first_frame != ah.frames)
                return Error(ErrorCode::ModelInvalid, tag + ": AUDT first_frame " + u64s(th.first_frame) +
                                                          " != AUDI frames " + u64s(ah.frames));
            if (th.bits != ah.bits || th.channels != ah.channels || th.sample_rate != ah.sample_rate ||
                th.codec != ah.codec)
                return Error(ErrorCode::ModelInvalid, tag + ": AUDT geometry/codec disagrees with its AUDI");
            if (th.codec == kCodecRawPcm) {
                if (audt->length != kAudiHeadBytes + th.plain_bytes)
                    return Error(ErrorCode::PayloadHeadInvalid, tag + ": codec-0 AUDT length " + u64s(audt->length) +
                                                                    " != 64 + plain_bytes " + u64s(th.plain_bytes));
                auto io = file_.openPayload(*audt);
                if (!io.ok()) return io.takeError();
                ref.tailReader = io.value();
            }
            ref.audtChunk = *audt;
            ref.audtHead = th;
        } else if (ah.role != kRoleWhole) {
            return Error(ErrorCode::ModelInvalid, tag + ": AUDI role must be 'whole' (0) when no AUDT exists");
        }

        // Both counts are at most 2^26 (the head's limit), so the sum fits.
        ref.totalFrames = ah.frames + (ref.hasTail ? ref.audtHead.frames : 0);

        if (row.frames && *row.frames != ref.totalFrames)
            return Error(ErrorCode::ModelInvalid, tag + ": SMPL frames " + u64s(*row.frames) + " != payload frames " +
                                                      u64s(ref.totalFrames));
        if (row.head_frames && *row.head_frames != ah.frames)
            return Error(ErrorCode::ModelInvalid,
                         tag + ": SMPL head_frames " + u64s(*row.head_frames) + " != " + u64s(ah.frames));
        if (row.rate && *row.rate != ref.sampleRate)
            return Error(ErrorCode::ModelInvalid, tag + ": SMPL rate disagrees with the payload head");
        if (row.bits && *row.bits != ref.bits)
            return Error(ErrorCode::ModelInvalid, tag + ": SMPL bits disagrees with the payload head");
        if (row.channels && *row.channels != ref.channels)
            return Error(ErrorCode::ModelInvalid, tag + ": SMPL channels disagrees with the payload head");
        if (row.codec && *row.codec != ref.codec)
            return Error(ErrorCode::ModelInvalid, tag + ": SMPL codec disagrees with the payload head");
        if (ref.channels > kMaxServedChannels)
            return Error(ErrorCode::ModelInvalid, tag + " declares " + u64s(ref.channels) +
                                                      " channels; the engine limit is 2");
        samples_.push_back(std::move(ref));
    }
    tailVerified_.assign(samples_.size(), 0);
    return verifyAllHeads();
}

// ---- verification ----

// Every head is verified and decoded on every core. The checks of one sample
// depend on nothing but its own bytes, so running them side by side gives
// each the outcome it has alone; the failure reported is the first in sample
// order, the one a loop over the samples would stop at.
Result<Unit> Zov6SampleSource::verifyAllHeads() {
    std::vector<std::uint32_t> jobs;
    for (std::uint32_t i = 0; i < samples_.size(); ++i)
        if (samples_[i].totalFrames != 0) jobs.push_back(i);
    if (jobs.empty()) return ok();

    struct Outcome {
        std::optional<AudioBytes> decoded;
        std::span<const std::uint8_t> held;
        Error error{ErrorCode::ReadIo, ""};
    };
    std::vector<Outcome> outcomes(jobs.size());
    const std::size_t workers = std::min(machineWorkerCount(), jobs.size());
    std::vector<AudioBytes> scratch(workers);
    EncodedBudget budget(kEncodedInFlightBytes);

    // Raw heads are read into one block when together they fill at least
    // one huge page; anything else gets a buffer of its own.
    std::vector<std::uint64_t> blockSizes(jobs.size(), 0);
    std::uint64_t blockBytes = 0;
    for (std::size_t job = 0; job < jobs.size(); ++job) {
        const SampleRef& s = samples_[jobs[job]];
        if (rawHead(s)) blockSizes[job] = s.audiHead.plain_bytes;
        blockBytes += blockSizes[job];
    }
    std::unique_ptr<HeadBlock> block;
    if (blockBytes >= kHeadBlockMinBytes) {
        block = std::make_unique<HeadBlock>(blockSizes);
        if (block->empty()) block.reset();
    }

    const std::size_t failed = runUntilFirstFailure(jobs.size(), workers, [&](std::size_t job, std::size_t worker) {
        Outcome& out = outcomes[job];
        const std::span<std::uint8_t> into = block ? block->slice(job) : std::span<std::uint8_t>{};
        auto decoded = decodeVerifiedHead(samples_[jobs[job]], scratch[worker], &budget, into);
        if (scratch[worker].capacity() > kKeptScratchBytes) AudioBytes().swap(scratch[worker]);
        if (!decoded.ok()) {
            out.error = decoded.takeError();
            return false;
        }
        out.decoded = std::move(decoded.value());
        // Empty bytes: the head went into its slice.
        if (!into.empty() && out.decoded->empty()) out.held = into;
        return true;
    });
    if (failed < jobs.size()) return std::move(outcomes[failed].error);

    // Entered in sample order, stamped as one verification after another.
    headCache_.reserve(jobs.size());
    for (std::size_t job = 0; job < jobs.size(); ++job) {
        if (!outcomes[job].held.empty()) ++headsInBlock_;
        headCache_.push_back(DecodedChunk{jobs[job], kPartHead, std::move(*outcomes[job].decoded),
                                          outcomes[job].held, job, ++useCounter_});
    }
    if (headsInBlock_ > 0) headBlock_ = std::move(block);
    return ok();
}

bool Zov6SampleSource::rawHead(const SampleRef& s) {
    if (s.audiHead.codec != kCodecRawPcm) return false;
    const PayloadDecodeFn decode = PayloadCodecRegistry::instance().find(s.audiHead.codec);
    return decode != nullptr && isIdentityCodec(decode);
}

Result<AudioBytes> Zov6SampleSource::decodeVerifiedHead(const SampleRef& s, AudioBytes& scratch, EncodedBudget* budget,
                                                        std::span<std::uint8_t> into) const {
    // A worker thread has no caller to catch for it: running out of memory
    // becomes this sample's failure, worded as the open's own would be.
    try {
        return decodeVerifiedHeadOrThrow(s, scratch, budget, into);
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::AllocationFailed, "not enough memory to open zov sample source");
    } catch (const std::length_error&) {
        return Error(ErrorCode::AllocationFailed, "zov sample source allocation exceeds this machine's limits");
    }
}

Result<AudioBytes> Zov6SampleSource::decodeVerifiedHeadOrThrow(const SampleRef& s, AudioBytes& scratch,
                                                               EncodedBudget* budget, std::span<std::uint8_t> into) const {
    const std::string tag = uidTag(s.uid);
    const AudiHead& h = s.audiHead;
    const PayloadDecodeFn decode = PayloadCodecRegistry::instance().find(h.codec);
    const bool identity = rawHead(s);
    const bool builtinFlac = decode == &flacCodecDecode;

    // Encoded bytes held in the scratch count against the budget until the
    // decode is done with them.
    std::uint64_t budgeted = 0;
    struct Release {
        EncodedBudget* budget;
        std::uint64_t& bytes;
        ~Release() {
            if (budget && bytes) budget->release(bytes);
        }
    } release{budget, budgeted};
    auto intoScratch = [&](std::uint64_t length) -> Result<PayloadTarget> {
        if (budget) {
            budget->acquire(length);
            budgeted = length;
        }
        try {
            if (length > scratch.max_size()) throw std::length_error("chunk");
            scratch.resize(static_cast<std::size_t>(length));
        } catch (const std::bad_alloc&) {
            return Error(ErrorCode::AllocationFailed, "not enough memory to read zov chunk");
        } catch (const std::length_error&) {
            return Error(ErrorCode::AllocationFailed, "zov chunk allocation exceeds this machine's limits");
        }
        return Result<PayloadTarget>::success(PayloadTarget{scratch, {}});
    };

    AudioBytes decoded;
    std::size_t decodedBytes = 0;
    Blake2b128Accum plain;
    std::array<std::uint8_t, kAudiHeadBytes> headBytes{};
    if (identity) {
        // The codec bytes are the packed PCM: they are read straight into
        // the memory that is kept, and hashed piece by piece as they arrive.
        TW6_TRY(file_.readChunkVerifiedInto(
            s.audiChunk,
            [&](std::uint64_t length) -> Result<PayloadTarget> {
                if (length < kAudiHeadBytes) return intoScratch(length);
                const std::uint64_t pcm = length - kAudiHeadBytes;
                decodedBytes = static_cast<std::size_t>(pcm);
                if (!into.empty() && into.size() == pcm)
                    return Result<PayloadTarget>::success(PayloadTarget{headBytes, into});
                decoded.resize(static_cast<std::size_t>(pcm));
                return Result<PayloadTarget>::success(PayloadTarget{headBytes, decoded});
            },
            [&](std::span<const std::uint8_t> piece) { plain.feed(piece); }));
        if (s.audiChunk.length < kAudiHeadBytes)
            return Error(ErrorCode::PayloadHeadInvalid, tag + ": payload shorter than the 64-byte head");
        // The raw codec's own checks (sample width, plain_bytes against the
        // geometry, codec bytes against plain_bytes) all hold already: the
        // head rules and the codec-0 length check of indexing guarantee them.
    } else {
        TW6_TRY(file_.readChunkVerifiedInto(s.audiChunk, intoScratch, {}));
        if (scratch.size() < kAudiHeadBytes)
            return Error(ErrorCode::PayloadHeadInvalid, tag + ": payload shorter than the 64-byte head");
        const std::span<const std::uint8_t> codecBytes = std::span(scratch).subspan(kAudiHeadBytes);
        if (builtinFlac) {
            // Each block is hashed as it is packed, while still in the cache.
            TW6_TRY(flacDecodeInto(codecBytes, h.bits, h.channels, h.sample_rate, h.frames, decoded, &plain));
        } else {
            const CodecGeometry geometry{h.bits, h.channels, h.sample_rate, h.frames, h.plain_bytes};
            auto out = decodePayloadCodec(h.codec, codecBytes, geometry);
            if (!out.ok()) return out.takeError();
            decoded.assign(out.value().begin(), out.value().end());
            plain.feed(decoded);
        }
        decodedBytes = decoded.size();
    }
    if (decodedBytes != h.plain_bytes)
        return Error(ErrorCode::PlainBytesMismatch,
                     tag + ": decoded " + u64s(decodedBytes) + " bytes; the head declares " + u64s(h.plain_bytes));
    if (plain.finish() != h.plain_hash)
        return Error(ErrorCode::PlainHashMismatch, tag + " AUDI: decoded packed PCM fails the per-chunk plain_hash");
    return Result<AudioBytes>::success(std::move(decoded));
}

Result<Unit> Zov6SampleSource::verifyChunkFully(std::uint32_t sample) {
    auto decoded = decodeVerifiedHeadOrThrow(samples_[sample], encodedScratch_, nullptr, {});
    if (encodedScratch_.capacity() > kKeptScratchBytes) AudioBytes().swap(encodedScratch_);
    if (!decoded.ok()) return decoded.takeError();

    if (headCache_.size() >= kHeadCacheLimit) {
        const auto lru = std::min_element(headCache_.begin(), headCache_.end(),
                                          [](const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
        dropDecodedEntry(static_cast<std::uint64_t>(lru - headCache_.begin()));
    }
    headCache_.push_back(DecodedChunk{sample, kPartHead, std::move(decoded.value()), {}, 0, ++useCounter_});
    return ok();
}

// A tail is not decoded whole, so nothing else would notice a changed or
// damaged tail: a raw tail would be served as audio, and a tail rewritten
// with a fresh CRC would pass for the signed original. The same proof as the
// whole-chunk read (header, CRC-32C trailer, directory content hash, directory
// CRC), in pieces, so a long tail is never loaded at once.
Result<Unit> Zov6SampleSource::verifyTailChunk(std::uint32_t sample) {
    return file_.verifyChunk(samples_[sample].audtChunk);
}

// ---- reading ----

stream::TailRead Zov6SampleSource::read(std::uint32_t sample, std::uint64_t firstFrame, std::uint32_t frames,
                                        std::span<float* const> channelBuffers) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sample >= samples_.size() || firstFrame >= samples_[sample].totalFrames)
        return {stream::TailStatus::OutOfRange, 0};

    Result<std::uint32_t> result(ErrorCode::ReadIo, "");
    // A piece larger than memory allows fails this read only; the caller's
    // thread goes on and the source stays usable.
    try {
        result = readLocked(sample, firstFrame, frames, channelBuffers);
    } catch (const std::bad_alloc&) {
        result = Error(ErrorCode::AllocationFailed, uidTag(samples_[sample].uid) + ": not enough memory to read its audio");
    } catch (const std::length_error&) {
        result = Error(ErrorCode::AllocationFailed,
                       uidTag(samples_[sample].uid) + ": audio read allocation exceeds this machine's limits");
    }
    if (!result.ok()) {
        lastError_ = result.takeError();
        return {stream::TailStatus::Failed, 0};
    }
    return {stream::TailStatus::Ok, result.value()};
}

Result<std::uint32_t> Zov6SampleSource::readLocked(std::uint32_t sample, std::uint64_t firstFrame,
                                                   std::uint32_t frames, std::span<float* const> channelBuffers) {
    const SampleRef& s = samples_[sample];
    const std::uint64_t n = std::min<std::uint64_t>(frames, s.totalFrames - firstFrame);
    const std::size_t bpf = std::size_t{s.bits} / 8 * s.channels;
    const std::size_t delivered = std::min<std::size_t>(s.channels, channelBuffers.size());
    std::uint64_t done = 0;
    while (done < n) {
        const std::uint64_t target = firstFrame + done;
        const bool inHead = target < s.headFrames;
        const std::uint64_t offset = inHead ? target : target - s.headFrames;
        const std::uint64_t partLength = inHead ? s.headFrames : s.totalFrames - s.headFrames;
        const std::uint64_t k = std::min(partLength - offset, n - done);
        const std::size_t packedBytes = static_cast<std::size_t>(k) * bpf;
        // Head frames are converted straight from the decoded head in the
        // cache; tail frames are read into the packed scratch first.
        const std::uint8_t* packed = nullptr;
        std::size_t headPosition = 0;
        if (inHead) {
            auto position = headEntry(sample);
            if (!position.ok()) return position.takeError();
            headPosition = position.value();
            // The decoded length equals plain_bytes, which the head rules tie
            // to frames * bpf, so [offset, offset + k) lies inside it.
            packed = headCache_[headPosition].data() + offset * bpf;
        } else {
            packedScratch_.resize(packedBytes);
            TW6_TRY(readTailPiece(sample, offset, k));
            packed = packedScratch_.data();
        }

        const std::size_t count = static_cast<std::size_t>(k) * s.channels;
        if (s.channels == 1) {
            // One channel needs no interleaving: convert into the caller's
            // buffer directly.
            if (delivered == 1 && channelBuffers[0])
                zov::decodePcm(packed, packedBytes, s.bits, count, channelBuffers[0] + done);
        } else {
            floatScratch_.resize(count);
            zov::decodePcm(packed, packedBytes, s.bits, count, floatScratch_.data());
            for (std::size_t c = 0; c < delivered; ++c) {
                float* out = channelBuffers[c];
                if (!out) continue;  // a channel the caller does not want
                out += done;
                for (std::size_t t = 0; t < k; ++t) out[t] = floatScratch_[t * s.channels + c];
            }
        }
        // A head read to its end is not expected again soon: hit analysis
        // reads each sample once, front to back.
        if (inHead && offset + k >= s.headFrames) dropDecodedEntry(headPosition);
        done += k;
    }
    return Result<std::uint32_t>::success(static_cast<std::uint32_t>(n));
}

Result<std::size_t> Zov6SampleSource::headEntry(std::uint32_t sample) {
    auto it = std::find_if(headCache_.begin(), headCache_.end(),
                           [&](const DecodedChunk& e) { return e.sample == sample && e.part == kPartHead; });
    if (it != headCache_.end()) {
        it->lastUse = ++useCounter_;
        return Result<std::size_t>::success(static_cast<std::size_t>(it - headCache_.begin()));
    }
    TW6_TRY(verifyChunkFully(sample));
    return Result<std::size_t>::success(headCache_.size() - 1);
}

Result<Unit> Zov6SampleSource::readTailPiece(std::uint32_t sample, std::uint64_t offset, std::uint64_t k) {
    const SampleRef& s = samples_[sample];
    const std::size_t bpf = std::size_t{s.bits} / 8 * s.channels;
    if (!tailVerified_[sample]) {
        TW6_TRY(verifyTailChunk(sample));
        tailVerified_[sample] = 1;
    }
    if (s.codec == kCodecRawPcm) {
        const std::size_t want = static_cast<std::size_t>(k) * bpf;
        auto got = s.tailReader->pread(kAudiHeadBytes + offset * bpf, std::span(packedScratch_.data(), want));
        if (!got.ok()) return got.takeError();
        if (got.value() < want)
            return Error(ErrorCode::ChunkTruncated, uidTag(s.uid) + ": codec-0 tail read came up short");
        return ok();
    }
    auto cursor = tailCursor(sample);
    if (!cursor.ok()) return cursor.takeError();
    // k is at most the frames the caller asked for, a 32-bit count.
    const auto want = static_cast<std::uint32_t>(k);
    auto got = cursor.value()->readPacked(offset, want, packedScratch_);
    if (!got.ok()) return got.takeError();
    if (got.value() != want)
        return Error(ErrorCode::FlacError, uidTag(s.uid) + ": FLAC tail ended after " + u64s(got.value()) + " of " +
                                               u64s(want) + " requested frames");
    return ok();
}

Result<FlacStreamCursor*> Zov6SampleSource::tailCursor(std::uint32_t sample) {
    for (auto& e : cursorCache_)
        if (e.sample == sample && e.part == kPartTail && e.cursor->hasDecoder() && !e.cursor->hasFailed()) {
            e.lastUse = ++useCounter_;
            return Result<FlacStreamCursor*>::success(e.cursor.get());
        }

    const SampleRef& s = samples_[sample];
    auto io = file_.openPayload(s.audtChunk);
    if (!io.ok()) return io.takeError();
    // Declared before the cursor, so that a failed open destroys the cursor
    // first.
    std::unique_ptr<FlacPayloadSource> source = std::make_unique<PayloadByteSource>(io.value());
    const std::uint64_t stamp = ++useCounter_;
    auto cursor = std::make_unique<FlacStreamCursor>();
    TW6_TRY(cursor->open(*source, s.audtHead));

    if (cursorCache_.size() >= kCursorCacheLimit) {
        const auto lru = std::min_element(cursorCache_.begin(), cursorCache_.end(),
                                          [](const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
        dropCursorEntry(static_cast<std::size_t>(lru - cursorCache_.begin()));
    }
    cursorCache_.push_back(CursorEntry{sample, kPartTail, std::move(source), std::move(cursor), stamp});
    return Result<FlacStreamCursor*>::success(cursorCache_.back().cursor.get());
}

void Zov6SampleSource::dropDecodedEntry(std::uint64_t position) {
    const bool held = !headCache_[position].held.empty();
    const std::size_t slice = headCache_[position].blockSlice;
    headCache_.erase(headCache_.begin() + static_cast<std::ptrdiff_t>(position));
    if (!held) return;
    // The block goes with the last head in it; until then its memory goes
    // back as the heads on it are dropped.
    if (--headsInBlock_ == 0) headBlock_.reset();
    else headBlock_->release(slice);
}

void Zov6SampleSource::dropCursorEntry(std::size_t position) {
    // The cursor still points at its source: it goes first.
    cursorCache_[position].cursor.reset();
    cursorCache_[position].source.reset();
    cursorCache_.erase(cursorCache_.begin() + static_cast<std::ptrdiff_t>(position));
}

// ---- queries ----

std::uint64_t Zov6SampleSource::totalFrames(std::uint32_t sample) const {
    return sample < samples_.size() ? samples_[sample].totalFrames : 0;
}

unsigned Zov6SampleSource::channels(std::uint32_t sample) const {
    return sample < samples_.size() ? samples_[sample].channels : 0;
}

unsigned Zov6SampleSource::bits(std::uint32_t sample) const {
    return sample < samples_.size() ? samples_[sample].bits : 0;
}

std::uint32_t Zov6SampleSource::sampleRate(std::uint32_t sample) const {
    return sample < samples_.size() ? samples_[sample].sampleRate : 0;
}

Error Zov6SampleSource::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

std::size_t Zov6SampleSource::cachedHeadCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return headCache_.size();
}

std::size_t Zov6SampleSource::cachedCursorCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cursorCache_.size();
}

}  // namespace tw6::fmt
