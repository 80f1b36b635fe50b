#include "format/FlacStreamCursor.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "format/FlacBlocking.h"
#include "format/FlacDecode.h"

namespace tw6::fmt {

namespace {

// A target less than this many frames after the current block (eight 4096-frame
// blocks) is reached by decoding forward; further away a known block or a seek
// is cheaper than decoding everything in between.
constexpr std::uint64_t kForwardReach = 32768;

// Seeks aim at the start of the 4096-frame block that holds the target, so the
// block libFLAC delivers is whole and serves the reads that follow.
constexpr std::uint64_t kBlockStartMask = ~std::uint64_t{kFlacBlockFrames - 1};

// Backward jumps (resync to a known block, or seek) allowed for one target
// before any frame of it is delivered. A sound stream needs one. Every block
// is held to the frame it must start at, so a stream cannot lead the cursor
// round a resync cycle; the bound stays as the last guard against one.
constexpr unsigned kMaxJumpsPerTarget = 2;

// One libFLAC read request is capped so that the source's count fits its u32.
constexpr std::size_t kMaxReadRequest = std::size_t{1} << 30;

}  // namespace

struct FlacStreamCursor::Impl {
    FlacPayloadSource* source = nullptr;
    AudiHead head;
    FLAC__StreamDecoder* decoder = nullptr;
    std::uint64_t readPosition = 0;

    std::vector<std::uint8_t> block;
    std::uint64_t blockFirst = 0;
    std::uint32_t blockFrames = 0;  // 0: no current block
    bool blockDelivered = false;

    std::vector<FrameHint> index;  // sorted by firstFrame, unique
    std::uint64_t pendingOffset = 0;
    bool recordHint = false;
    std::uint64_t resumeFrame = 0;
    // The frame the next delivered block must start at: 0 after open, the
    // block after the last one delivered, the known block a resync restarts
    // at, or the block start a seek aims at. A block anywhere else means the
    // stream is not cut in 4096-frame blocks, and its frames would be served
    // at the wrong place.
    std::uint64_t expectedFirst = 0;

    bool streamInfoSeen = false;
    bool failed = false;
    Error failure{ErrorCode::FlacError, ""};

    ~Impl() {
        if (decoder != nullptr) {
            FLAC__stream_decoder_finish(decoder);
            FLAC__stream_decoder_delete(decoder);
        }
    }

    std::size_t bytesPerFrame() const { return std::size_t{head.bits} / 8 * head.channels; }

    // The first failure wins: later ones are usually its consequences.
    void record(ErrorCode code, std::string message) {
        if (failed) return;
        failed = true;
        failure = Error(code, std::move(message));
    }
    Error recordAndGet(ErrorCode code, std::string message) {
        record(code, std::move(message));
        return failure;
    }

    std::string stateName() const {
        return FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(decoder)];
    }
    // A call into libFLAC failed without a failure of this cursor's own: as
    // libFLAC tells it, memory that ran out included.
    Error decoderFailed(std::string message) {
        const bool allocationFailed =
            FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
        const Error e = flacDecoderFailure(allocationFailed, std::move(message) + " (state " + stateName() + ")");
        return recordAndGet(e.code, e.message);
    }

    // Counts one backward jump (resync or seek) made for `target` since the
    // last delivered frame, and fails the cursor when there are too many.
    Result<Unit> noteJump(std::uint64_t target, unsigned& jumps) {
        if (++jumps > kMaxJumpsPerTarget)
            return recordAndGet(ErrorCode::FlacError,
                                "FLAC stream makes no progress towards frame " + std::to_string(target));
        return ok();
    }

    enum class Step { Next, EndOfStream };
    Result<Step> forwardStep();
    Result<Unit> seekToBlockOf(std::uint64_t target);
};

namespace {

using Impl = FlacStreamCursor::Impl;

Impl& implOf(void* clientData) { return *static_cast<Impl*>(clientData); }

FLAC__StreamDecoderReadStatus cbRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                     void* clientData) {
    Impl& m = implOf(clientData);
    const std::uint64_t size = m.source->size();
    if (m.readPosition >= size) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const std::size_t want = std::min(*bytes, kMaxReadRequest);
    Result<std::uint32_t> got = m.source->readAt(m.readPosition, std::span<std::uint8_t>(buffer, want));
    if (!got.ok()) {
        m.record(got.error().code, got.error().message);
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    if (got.value() > want) {
        // A source that claims more than it was asked for would make libFLAC
        // read past its buffer.
        m.record(ErrorCode::ReadIo, "FLAC byte source returned more bytes than requested");
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    if (got.value() == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    m.readPosition += got.value();
    *bytes = got.value();
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus cbSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData) {
    Impl& m = implOf(clientData);
    if (offset > m.source->size()) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    m.readPosition = offset;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus cbTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData) {
    *offset = implOf(clientData).readPosition;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus cbLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* clientData) {
    *length = implOf(clientData).source->size();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool cbEof(const FLAC__StreamDecoder*, void* clientData) {
    const Impl& m = implOf(clientData);
    return m.readPosition >= m.source->size();
}

FLAC__StreamDecoderWriteStatus cbWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffers[], void* clientData) {
    Impl& m = implOf(clientData);
    if (m.failed) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    if (frame->header.channels != m.head.channels || frame->header.bits_per_sample != m.head.bits) {
        m.record(ErrorCode::GeometryMismatch, "FLAC frame geometry disagrees with the PCMA head");
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::uint64_t first = flacBlockFirstFrame(frame->header);
    const std::uint32_t frames = frame->header.blocksize;
    if (auto fault = flacBlockFault(first, frames, m.expectedFirst, m.head.frames)) {
        m.record(ErrorCode::FlacError, std::move(*fault));
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    m.expectedFirst = first + kFlacBlockFrames;
    m.block.resize(std::size_t{frames} * m.bytesPerFrame());
    flacdetail::packBlock(buffers, m.head.channels, frames, m.head.bits, m.block.data());
    m.blockFirst = first;
    m.blockFrames = frames;
    m.blockDelivered = true;
    if (m.recordHint) {
        auto at = std::lower_bound(m.index.begin(), m.index.end(), first,
                                   [](const FlacStreamCursor::FrameHint& h, std::uint64_t f) { return h.firstFrame < f; });
        if (at == m.index.end() || at->firstFrame != first) m.index.insert(at, {first, m.pendingOffset});
        m.recordHint = false;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void cbMeta(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* clientData) {
    Impl& m = implOf(clientData);
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    m.streamInfoSeen = true;
    const FLAC__StreamMetadata_StreamInfo& si = block->data.stream_info;
    if (si.channels != m.head.channels || si.bits_per_sample != m.head.bits || si.sample_rate != m.head.sample_rate ||
        si.total_samples != m.head.frames)
        m.record(ErrorCode::GeometryMismatch, "FLAC STREAMINFO disagrees with the PCMA head");
    else if (auto fault = flacStreamInfoBlockingFault(si.min_blocksize, si.max_blocksize, si.total_samples))
        m.record(ErrorCode::FlacError, std::move(*fault));
}

void cbError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* clientData) {
    implOf(clientData).record(ErrorCode::FlacError, std::string("libFLAC error callback (streamed read): ") +
                                                        FLAC__StreamDecoderErrorStatusString[status]);
}

}  // namespace

// Decodes the next unit of the stream. A block it delivers starts where the
// cursor expects (the write callback refuses any other), never after the
// target: forward steps are only taken from a block start at or before it.
Result<Impl::Step> Impl::forwardStep() {
    blockDelivered = false;
    FLAC__uint64 position = 0;
    if (FLAC__stream_decoder_get_decode_position(decoder, &position)) {
        pendingOffset = position;
        recordHint = true;
    } else {
        recordHint = false;
    }
    if (!FLAC__stream_decoder_process_single(decoder)) {
        if (failed) return failure;
        return decoderFailed("FLAC process_single failed");
    }
    if (failed) return failure;
    if (!blockDelivered) {
        recordHint = false;
        if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
            return Result<Step>::success(Step::EndOfStream);
        return Result<Step>::success(Step::Next);
    }
    return Result<Step>::success(Step::Next);
}

Result<Unit> Impl::seekToBlockOf(std::uint64_t target) {
    blockDelivered = false;
    recordHint = false;
    expectedFirst = target & kBlockStartMask;
    if (!FLAC__stream_decoder_seek_absolute(decoder, target & kBlockStartMask)) {
        if (failed) return failure;
        return decoderFailed("FLAC seek_absolute(" + std::to_string(target) + ") failed");
    }
    if (failed) return failure;
    if (!blockDelivered) return recordAndGet(ErrorCode::FlacError, "FLAC seek delivered no frame");
    return ok();
}

FlacStreamCursor::FlacStreamCursor() = default;
FlacStreamCursor::~FlacStreamCursor() = default;
FlacStreamCursor::FlacStreamCursor(FlacStreamCursor&&) noexcept = default;
FlacStreamCursor& FlacStreamCursor::operator=(FlacStreamCursor&&) noexcept = default;

bool FlacStreamCursor::hasDecoder() const { return impl_ != nullptr && impl_->decoder != nullptr; }

bool FlacStreamCursor::hasFailed() const { return impl_ != nullptr && impl_->failed; }

Result<Unit> FlacStreamCursor::open(FlacPayloadSource& source, const AudiHead& head) {
    if (head.codec != kCodecFlac)
        return Error(ErrorCode::CodecUnknown, "FlacStreamCursor over a codec-" + std::to_string(head.codec) + " payload");

    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    m.source = &source;
    m.head = head;

    m.decoder = FLAC__stream_decoder_new();
    // Nothing but an allocation can fail here.
    if (m.decoder == nullptr) return flacDecoderFailure(true, "FLAC__stream_decoder_new failed");
    FLAC__stream_decoder_set_md5_checking(m.decoder, false);
    const FLAC__StreamDecoderInitStatus init = FLAC__stream_decoder_init_stream(
        m.decoder, cbRead, cbSeek, cbTell, cbLength, cbEof, cbWrite, cbMeta, cbError, &m);
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return flacDecoderFailure(init == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR,
                                  "FLAC decoder init failed");

    if (!FLAC__stream_decoder_process_until_end_of_metadata(m.decoder)) {
        if (m.failed) return m.failure;
        return m.decoderFailed("FLAC metadata read failed");
    }
    if (m.failed) return m.failure;
    if (!m.streamInfoSeen) return Error(ErrorCode::FlacError, "FLAC stream carries no STREAMINFO");
    return ok();
}

Result<std::uint32_t> FlacStreamCursor::readPacked(std::uint64_t firstFrame, std::uint32_t frames,
                                                   std::vector<std::uint8_t>& out) {
    if (impl_ == nullptr || impl_->decoder == nullptr)
        return Error(ErrorCode::FlacError, "FlacStreamCursor used before open");
    Impl& m = *impl_;
    if (m.failed) return m.failure;

    const std::size_t bpf = m.bytesPerFrame();
    // Frames past the declared end are never delivered, so they are never
    // allocated either: a huge request for a short stream costs nothing.
    const std::uint64_t wanted =
        firstFrame >= m.head.frames ? 0 : std::min<std::uint64_t>(frames, m.head.frames - firstFrame);
    out.resize(static_cast<std::size_t>(wanted) * bpf);

    std::uint64_t delivered = 0;
    unsigned jumps = 0;  // backward jumps since the last frame was delivered

    while (delivered < wanted) {
        const std::uint64_t target = firstFrame + delivered;

        if (m.blockFrames != 0 && target >= m.blockFirst && target - m.blockFirst < m.blockFrames) {
            const std::uint64_t n = std::min<std::uint64_t>(m.blockFirst + m.blockFrames - target, wanted - delivered);
            std::memcpy(out.data() + delivered * bpf, m.block.data() + (target - m.blockFirst) * bpf, n * bpf);
            delivered += n;
            jumps = 0;
            continue;
        }

        const std::uint64_t base = m.blockFrames != 0 ? m.blockFirst : m.resumeFrame;
        if (base <= target && target - base < kForwardReach) {
            Result<Impl::Step> step = m.forwardStep();
            if (!step.ok()) return step.takeError();
            if (step.value() == Impl::Step::EndOfStream) break;
            continue;
        }

        auto after = std::upper_bound(m.index.begin(), m.index.end(), target,
                                      [](std::uint64_t f, const FrameHint& h) { return f < h.firstFrame; });
        if (after != m.index.begin() && target - std::prev(after)->firstFrame < kForwardReach) {
            const FrameHint hint = *std::prev(after);
            TW6_TRY(m.noteJump(target, jumps));
            if (!FLAC__stream_decoder_flush(m.decoder))
                return m.recordAndGet(ErrorCode::FlacError, "FLAC flush failed before resync");
            m.readPosition = hint.byteOffset;
            m.blockFrames = 0;
            m.resumeFrame = hint.firstFrame;
            m.expectedFirst = hint.firstFrame;
            Result<Impl::Step> step = m.forwardStep();
            if (!step.ok()) return step.takeError();
            if (step.value() == Impl::Step::EndOfStream) break;
            continue;
        }

        TW6_TRY(m.noteJump(target, jumps));
        TW6_TRY(m.seekToBlockOf(target));
    }

    out.resize(static_cast<std::size_t>(delivered) * bpf);
    return Result<std::uint32_t>::success(static_cast<std::uint32_t>(delivered));
}

}  // namespace tw6::fmt
