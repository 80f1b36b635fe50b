#include "format/Zov6SampleSource.h"

#include "format/Checksums.h"
#include "format/Container.h"
#include "format/FlacDecode.h"
#include "format/Pcm.h"
#include "format/PayloadCodec.h"


#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace tw6::fmt {

namespace {

// Channels a sample may carry: the playback engine mixes mono and stereo only.
constexpr std::uint16_t kMaxServedChannels = 2;
// Decoded heads kept after open; a verification on a cache miss makes room.
constexpr std::size_t kHeadCacheLimit = 4;
// Open FLAC tail cursors kept between reads.
constexpr std::size_t kCursorCacheLimit = 8;

std::string u64s(std::uint64_t v) { return std::to_string(v); }



}  // namespace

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

    for (std::uint32_t i = 0; i < samples_.size(); ++i)
        if (samples_[i].totalFrames != 0) TW6_TRY(verifyChunkFully(i));
    return ok();
}

// ---- verification ----

Result<Unit> Zov6SampleSource::verifyChunkFully(std::uint32_t sample) {
    const SampleRef& s = samples_[sample];
    const std::string tag = uidTag(s.uid);
    std::vector<std::uint8_t> decoded;
    {
        auto payload = file_.readChunkVerified(s.audiChunk);
        if (!payload.ok()) return payload.takeError();
        const auto& bytes = payload.value();
        if (bytes.size() < kAudiHeadBytes)
            return Error(ErrorCode::PayloadHeadInvalid, tag + ": payload shorter than the 64-byte head");
        const AudiHead& h = s.audiHead;
        const CodecGeometry geometry{h.bits, h.channels, h.sample_rate, h.frames, h.plain_bytes};
        auto out = decodePayloadCodec(h.codec, std::span(bytes).subspan(kAudiHeadBytes), geometry);
        if (!out.ok()) return out.takeError();
        decoded = std::move(out.value());
    }  // the encoded payload is released before the decoded one is kept
    if (decoded.size() != s.audiHead.plain_bytes)
        return Error(ErrorCode::PlainBytesMismatch, tag + ": decoded " + u64s(decoded.size()) +
                                                        " bytes; the head declares " + u64s(s.audiHead.plain_bytes));
    if (blake2b128(decoded) != s.audiHead.plain_hash)
        return Error(ErrorCode::PlainHashMismatch, tag + " AUDI: decoded packed PCM fails the per-chunk plain_hash");

    // While indexing every head stays, so that each is decoded only once.
    if (!indexing_ && headCache_.size() >= kHeadCacheLimit) {
        const auto lru = std::min_element(headCache_.begin(), headCache_.end(),
                                          [](const auto& a, const auto& b) { return a.lastUse < b.lastUse; });
        dropDecodedEntry(static_cast<std::uint64_t>(lru - headCache_.begin()));
    }
    headCache_.push_back(DecodedChunk{sample, kPartHead, std::move(decoded), ++useCounter_});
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
        packedScratch_.resize(static_cast<std::size_t>(k) * bpf);
        TW6_TRY(inHead ? readHeadPiece(sample, offset, k) : readTailPiece(sample, offset, k));

        const std::size_t count = static_cast<std::size_t>(k) * s.channels;
        floatScratch_.resize(count);
        zov::decodePcm(packedScratch_.data(), packedScratch_.size(), s.bits, count, floatScratch_.data());
        for (std::size_t c = 0; c < delivered; ++c) {
            float* out = channelBuffers[c];
            if (!out) continue;  // a channel the caller does not want
            out += done;
            for (std::size_t t = 0; t < k; ++t) out[t] = floatScratch_[t * s.channels + c];
        }
        done += k;
    }
    return Result<std::uint32_t>::success(static_cast<std::uint32_t>(n));
}

Result<Unit> Zov6SampleSource::readHeadPiece(std::uint32_t sample, std::uint64_t offset, std::uint64_t k) {
    const SampleRef& s = samples_[sample];
    const std::size_t bpf = std::size_t{s.bits} / 8 * s.channels;
    auto it = std::find_if(headCache_.begin(), headCache_.end(),
                           [&](const DecodedChunk& e) { return e.sample == sample && e.part == kPartHead; });
    std::size_t position = 0;
    if (it != headCache_.end()) {
        it->lastUse = ++useCounter_;
        position = static_cast<std::size_t>(it - headCache_.begin());
    } else {
        TW6_TRY(verifyChunkFully(sample));
        position = headCache_.size() - 1;
    }
    // The decoded length equals plain_bytes, which the head rules tie to
    // frames * bpf, so [offset, offset + k) lies inside it.
    const auto& bytes = headCache_[position].bytes;
    std::memcpy(packedScratch_.data(), bytes.data() + offset * bpf, static_cast<std::size_t>(k) * bpf);
    // A head read to its end is not expected again soon: hit analysis reads
    // each sample once, front to back.
    if (offset + k >= s.headFrames) dropDecodedEntry(position);
    return ok();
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
    headCache_.erase(headCache_.begin() + static_cast<std::ptrdiff_t>(position));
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
