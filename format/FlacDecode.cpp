#include "format/FlacDecode.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "format/AddressSpace.h"
#include "format/AudioPayload.h"
#include "format/FlacBlocking.h"

namespace tw6::fmt {

namespace flacdetail {

void packBlock(const std::int32_t* const* channelBuffers, unsigned channels, unsigned blockFrames, int bits,
               std::uint8_t* out) {
    // The common shapes get loops the compiler can keep in registers; the
    // general loop below gives the same bytes for every shape.
    if (bits == 16 && channels == 2) {
        const std::int32_t* l = channelBuffers[0];
        const std::int32_t* r = channelBuffers[1];
        for (unsigned f = 0; f < blockFrames; ++f, out += 4) {
            const auto a = static_cast<std::uint32_t>(l[f]);
            const auto b = static_cast<std::uint32_t>(r[f]);
            out[0] = static_cast<std::uint8_t>(a);
            out[1] = static_cast<std::uint8_t>(a >> 8);
            out[2] = static_cast<std::uint8_t>(b);
            out[3] = static_cast<std::uint8_t>(b >> 8);
        }
        return;
    }
    if (bits == 16 && channels == 1) {
        const std::int32_t* m = channelBuffers[0];
        for (unsigned f = 0; f < blockFrames; ++f, out += 2) {
            const auto a = static_cast<std::uint32_t>(m[f]);
            out[0] = static_cast<std::uint8_t>(a);
            out[1] = static_cast<std::uint8_t>(a >> 8);
        }
        return;
    }
    const unsigned width = static_cast<unsigned>(bits) / 8;
    for (unsigned f = 0; f < blockFrames; ++f) {
        for (unsigned c = 0; c < channels; ++c) {
            const auto v = static_cast<std::uint32_t>(channelBuffers[c][f]);
            for (unsigned b = 0; b < width; ++b) *out++ = static_cast<std::uint8_t>(v >> (8 * b));
        }
    }
}

}  // namespace flacdetail

namespace {

using Bytes = std::vector<std::uint8_t>;

// Client data of one whole-stream decode; lives on the caller's stack.
struct DecCtx {
    const std::uint8_t* input = nullptr;
    std::uint64_t inputBytes = 0;
    std::uint64_t position = 0;
    int bits = 0;
    int channels = 0;
    unsigned sampleRate = 0;
    std::uint64_t frames = 0;
    FlacBlocking blocking = FlacBlocking::Fixed4096;
    // Where the packed PCM goes: a vector that grows block by block (its
    // capacity reserved for the declared frames), or else room for exactly
    // `frames` frames, which the write callback never exceeds.
    Bytes* growing = nullptr;
    std::uint8_t* output = nullptr;
    // Fed each block as it is packed, while it is still in the cache.
    Blake2b128Accum* outputHash = nullptr;
    std::uint64_t framesDecoded = 0;
    bool streamInfoSeen = false;
    bool failed = false;
    bool failedInDecoder = false;  // the failure is libFLAC's own report
    Error failure{ErrorCode::FlacError, ""};

    // Only the first failure counts: later ones are usually its consequences.
    void record(ErrorCode code, std::string message) {
        if (failed) return;
        failed = true;
        failure = Error(code, std::move(message));
    }
};

DecCtx& ctxOf(void* clientData) { return *static_cast<DecCtx*>(clientData); }

FLAC__StreamDecoderReadStatus decRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                      void* clientData) {
    DecCtx& ctx = ctxOf(clientData);
    if (ctx.position >= ctx.inputBytes) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const std::uint64_t count = std::min<std::uint64_t>(ctx.inputBytes - ctx.position, *bytes);
    std::memcpy(buffer, ctx.input + ctx.position, static_cast<std::size_t>(count));
    ctx.position += count;
    *bytes = static_cast<std::size_t>(count);
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus decSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* clientData) {
    DecCtx& ctx = ctxOf(clientData);
    if (offset > ctx.inputBytes) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    ctx.position = offset;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus decTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* clientData) {
    *offset = ctxOf(clientData).position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus decLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* clientData) {
    *length = ctxOf(clientData).inputBytes;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool decEof(const FLAC__StreamDecoder*, void* clientData) {
    const DecCtx& ctx = ctxOf(clientData);
    return ctx.position >= ctx.inputBytes;
}

FLAC__StreamDecoderWriteStatus decWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffers[], void* clientData) {
    DecCtx& ctx = ctxOf(clientData);
    if (ctx.failed) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    if (frame->header.channels != static_cast<unsigned>(ctx.channels) ||
        frame->header.bits_per_sample != static_cast<unsigned>(ctx.bits)) {
        ctx.record(ErrorCode::GeometryMismatch, "FLAC frame geometry disagrees with the PCMA head");
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::uint64_t blockFrames = frame->header.blocksize;
    // Keeps the output within the size reserved for the declared frames.
    if (ctx.framesDecoded + blockFrames > ctx.frames) {
        ctx.record(ErrorCode::PlainBytesMismatch,
                   "FLAC stream decodes past the declared " + std::to_string(ctx.frames) + " frames");
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Appending blocks does not care where each one claims to start, but the
    // streamed reader places them by it: refused here too, so that no payload
    // reads one way whole and another way in pieces.
    if (ctx.blocking == FlacBlocking::Fixed4096) {
        if (auto fault = flacBlockFault(flacBlockFirstFrame(frame->header), frame->header.blocksize,
                                        ctx.framesDecoded, ctx.frames)) {
            ctx.record(ErrorCode::FlacError, std::move(*fault));
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
    }
    const std::size_t bpf = static_cast<std::size_t>(ctx.channels) * static_cast<std::size_t>(ctx.bits / 8);
    const std::size_t add = static_cast<std::size_t>(blockFrames) * bpf;
    std::uint8_t* at = nullptr;
    if (ctx.growing) {
        const std::size_t before = ctx.growing->size();
        ctx.growing->resize(before + add);
        at = ctx.growing->data() + before;
    } else {
        at = ctx.output + static_cast<std::size_t>(ctx.framesDecoded) * bpf;
    }
    flacdetail::packBlock(buffers, frame->header.channels, frame->header.blocksize, ctx.bits, at);
    if (ctx.outputHash) ctx.outputHash->feed({at, add});
    ctx.framesDecoded += blockFrames;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void decMeta(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* clientData) {
    DecCtx& ctx = ctxOf(clientData);
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    ctx.streamInfoSeen = true;
    const FLAC__StreamMetadata_StreamInfo& si = block->data.stream_info;
    if (si.channels == static_cast<unsigned>(ctx.channels) && si.bits_per_sample == static_cast<unsigned>(ctx.bits) &&
        si.sample_rate == ctx.sampleRate && si.total_samples == ctx.frames) {
        if (ctx.blocking != FlacBlocking::Fixed4096) return;
        if (auto fault = flacStreamInfoBlockingFault(si.min_blocksize, si.max_blocksize, si.total_samples))
            ctx.record(ErrorCode::FlacError, std::move(*fault));
        return;
    }
    using std::to_string;
    // The decoder is not stopped here; the next block aborts on the recorded failure.
    ctx.record(ErrorCode::GeometryMismatch,
               "FLAC STREAMINFO (" + to_string(si.channels) + "ch/" + to_string(si.bits_per_sample) + "b/" +
                   to_string(si.sample_rate) + "Hz/" + to_string(si.total_samples) +
                   "f) disagrees with the PCMA head (" + to_string(ctx.channels) + "ch/" + to_string(ctx.bits) +
                   "b/" + to_string(ctx.sampleRate) + "Hz/" + to_string(ctx.frames) + "f)");
}

void decError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* clientData) {
    DecCtx& ctx = ctxOf(clientData);
    if (!ctx.failed) ctx.failedInDecoder = true;
    ctx.record(ErrorCode::FlacError, std::string("libFLAC error callback: ") + FLAC__StreamDecoderErrorStatusString[status]);
}

std::string stateName(const FLAC__StreamDecoder* decoder) {
    return FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(decoder)];
}

// What one libFLAC decoder allocates for itself with the C allocator, where
// no exception tells of a failure: its state, its bit reader's buffer and
// the buffers of the largest block (65,535 frames of 8 channels of 32-bit
// values, 2 MiB, for the samples and again for the residuals).
constexpr std::size_t kFlacDecoderRoomBytes = std::size_t{4} << 20;


}  // namespace

namespace {

Result<Unit> decodeStream(std::span<const std::uint8_t> flacBytes, int bits, int channels, unsigned sampleRate,
                          std::uint64_t frames, FlacBlocking blocking, Bytes* growing, std::uint8_t* out,
                          Blake2b128Accum* hash) {
    // Owned by a guard, so that the decoder is released on every path.
    std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> guard(FLAC__stream_decoder_new(),
                                                                              FLAC__stream_decoder_delete);
    FLAC__StreamDecoder* decoder = guard.get();
    // Nothing but an allocation can fail here.
    if (decoder == nullptr) return flacDecoderFailure(true, "FLAC__stream_decoder_new failed");

    DecCtx ctx;
    ctx.input = flacBytes.data();
    ctx.inputBytes = flacBytes.size();
    ctx.bits = bits;
    ctx.channels = channels;
    ctx.sampleRate = sampleRate;
    ctx.frames = frames;
    ctx.blocking = blocking;
    ctx.growing = growing;
    ctx.output = out;
    ctx.outputHash = hash;

    // The head's plain_hash is the integrity check of the audio; the stream's
    // own digest would be a second, slower one.
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    const FLAC__StreamDecoderInitStatus init = FLAC__stream_decoder_init_stream(
        decoder, decRead, decSeek, decTell, decLength, decEof, decWrite, decMeta, decError, &ctx);
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        return flacDecoderFailure(init == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR,
                              "FLAC decoder init failed (state " + stateName(decoder) + ")");
    }

    const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder) != 0;
    const std::string state = stateName(decoder);
    const bool allocationFailed =
        FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
    FLAC__stream_decoder_finish(decoder);

    if (allocationFailed) return flacDecoderFailure(true, "FLAC decode failed (state " + state + ")");
    if (ctx.failed) return ctx.failedInDecoder ? flacDecoderFailure(false, ctx.failure.message) : std::move(ctx.failure);
    if (!ctx.streamInfoSeen) return flacDecoderFailure(false, "FLAC stream carries no STREAMINFO");
    if (!processed) return flacDecoderFailure(false, "FLAC decode failed (state " + state + ")");
    if (ctx.framesDecoded != frames)
        return Error(ErrorCode::PlainBytesMismatch, "FLAC stream decoded " + std::to_string(ctx.framesDecoded) +
                                                        " frames; the PCMA head declares " + std::to_string(frames));
    return ok();
}

Result<Unit> checkDecodeGeometry(int bits, int channels, std::uint64_t frames) {
    if (bits != 16 && bits != 24)
        return Error(ErrorCode::FlacError,
                     "codec-1 decode supports 16/24-bit (head declares " + std::to_string(bits) + ")");
    if (channels < 1 || channels > kMaxChannels || frames > kMaxPayloadFrames)
        return Error(ErrorCode::FlacError, "codec-1 decode geometry out of range");
    return ok();
}

// Bounded by 2^26 * 8 * 3 bytes once the geometry has passed its check.
std::size_t packedBytes(int bits, int channels, std::uint64_t frames) {
    return static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8);
}

}  // namespace

Result<Bytes> flacDecodeToPacked(std::span<const std::uint8_t> flacBytes, int bits, int channels,
                                 unsigned sampleRate, std::uint64_t frames, FlacBlocking blocking) {
    TW6_TRY(checkDecodeGeometry(bits, channels, frames));
    // Reserving once means a stream that matches its head never reallocates.
    Bytes output;
    output.reserve(packedBytes(bits, channels, frames));
    TW6_TRY(decodeStream(flacBytes, bits, channels, sampleRate, frames, blocking, &output, nullptr, nullptr));
    return Result<Bytes>::success(std::move(output));
}

Result<Unit> flacDecodeInto(std::span<const std::uint8_t> flacBytes, int bits, int channels, unsigned sampleRate,
                            std::uint64_t frames, AudioBytes& out, Blake2b128Accum* hash) {
    TW6_TRY(checkDecodeGeometry(bits, channels, frames));
    out.resize(packedBytes(bits, channels, frames));
    return decodeStream(flacBytes, bits, channels, sampleRate, frames, FlacBlocking::Fixed4096, nullptr, out.data(),
                        hash);
}

Result<Bytes> flacCodecDecode(std::span<const std::uint8_t> codecBytes, const CodecGeometry& geometry) {
    return flacDecodeToPacked(codecBytes, geometry.bits, geometry.channels, geometry.sample_rate, geometry.frames,
                              FlacBlocking::Fixed4096);
}

Error flacDecoderFailure(bool allocationFailed, std::string message) {
    if (allocationFailed) return Error(ErrorCode::AllocationFailed, "not enough memory to decode FLAC: " + message);
    // Memory that is short now counts as the cause, as for every decoder that
    // cannot tell the two apart.
    return memoryOr(Error(ErrorCode::FlacError, std::move(message)), kFlacDecoderRoomBytes);
}

void registerFlacCodec() {
    // A function-local static runs its initialiser exactly once, and callers
    // arriving meanwhile wait for it: no decode can see codec 1 half entered,
    // and repeated calls do not write the table again.
    static const bool registered = [] {
        registerPayloadCodec(kCodecFlac, &flacCodecDecode);
        return true;
    }();
    (void)registered;
}

}  // namespace tw6::fmt
