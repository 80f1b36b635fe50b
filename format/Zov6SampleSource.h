// Zov6SampleSource serves the audio of every sample of one library file as
// 32-bit float frames, any range of any sample. Opening indexes the samples,
// cross-checks each payload head against its sample row and fully verifies
// and decodes every head payload (AUDI); reads then copy from decoded heads
// held in a small cache, read raw tails from the file and decode FLAC tails
// through streamed cursors kept in a second small cache. Each tail payload
// (AUDT) is proven against the directory the first time its frames are read.
#pragma once

#include "format/AudioBytes.h"
#include "format/AudioPayload.h"
#include "format/FlacPayloadSource.h"
#include "format/FlacStreamCursor.h"
#include "format/HeadBlock.h"
#include "format/ReaderPolicy.h"
#include "format/Result.h"
#include "format/TailReader.h"
#include "format/Zov6Reader.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw6::fmt {

struct Zov6SampleSourceOptions {
    Zov6ReaderPolicy policy;
};

class Zov6SampleSource final : public stream::TailReader {
public:
    // The codec bytes of one payload (offset 0 is the byte after the 64-byte
    // head), read straight from the file for a streamed FLAC cursor.
    class PayloadByteSource final : public FlacPayloadSource {
    public:
        explicit PayloadByteSource(const PayloadIo& io) : io_(io) {}
        Result<std::uint32_t> readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
        std::uint64_t size() const override;

    private:
        PayloadIo io_;
    };

    // Opens the file, indexes every sample and verifies and decodes every
    // head payload. The heads are checked on every core, by threads that are
    // all joined before this returns; the failure reported is the first in
    // sample order, as one loop over the samples would find it. Any failure
    // is final: no source is handed out and nothing of the open is kept.
    static Result<std::unique_ptr<Zov6SampleSource>> open(const std::string& path,
                                                          const Zov6SampleSourceOptions& options = {});

    Zov6SampleSource(const Zov6SampleSource&) = delete;
    Zov6SampleSource& operator=(const Zov6SampleSource&) = delete;
    ~Zov6SampleSource() override;

    // Serialised by one mutex. A failure returns {Failed, 0} and is kept as
    // the last error; frames written by earlier pieces of the same call stay
    // in the buffers.
    stream::TailRead read(std::uint32_t sample, std::uint64_t firstFrame, std::uint32_t frames,
                          std::span<float* const> channelBuffers) override;

    // These read only the index, fixed at open, and take no lock.
    std::uint64_t totalFrames(std::uint32_t sample) const override;
    unsigned channels(std::uint32_t sample) const override;
    // Width of one packed value and the sampling rate, from the sample's head
    // payload; 0 for a sample the source does not hold.
    unsigned bits(std::uint32_t sample) const;
    std::uint32_t sampleRate(std::uint32_t sample) const;
    std::size_t sampleCount() const { return samples_.size(); }

    // The failure of the latest failed read; {ReadIo, ""} before any.
    Error lastError() const;

    // Diagnostics: how many decoded heads and open tail cursors are held.
    std::size_t cachedHeadCount() const;
    std::size_t cachedCursorCount() const;

    const Zov6File& file() const { return file_; }

private:
    struct SampleRef {
        std::uint64_t uid = 0;
        std::uint64_t totalFrames = 0;
        std::uint64_t headFrames = 0;
        std::uint16_t channels = 0;
        std::uint16_t bits = 0;
        std::uint32_t sampleRate = 0;
        std::uint16_t codec = 0;
        bool hasTail = false;
        ChunkInfo audiChunk;
        ChunkInfo audtChunk;  // meaningful only with a tail
        AudiHead audiHead;
        AudiHead audtHead;    // meaningful only with a tail
        std::optional<PayloadIo> tailReader;  // codec-0 tails only
    };

    // Which payload of a sample a cache entry holds.
    static constexpr std::uint8_t kPartHead = 0;
    static constexpr std::uint8_t kPartTail = 1;

    // The packed PCM of a whole AUDI payload: in `bytes`, or in a slice of
    // the open's head block (`held`).
    struct DecodedChunk {
        std::uint32_t sample = 0;
        std::uint8_t part = kPartHead;
        AudioBytes bytes;
        std::span<const std::uint8_t> held;
        std::size_t blockSlice = 0;  // which slice `held` is
        std::uint64_t lastUse = 0;

        const std::uint8_t* data() const { return held.empty() ? bytes.data() : held.data(); }
    };

    // The byte source is declared first so that it outlives its cursor.
    struct CursorEntry {
        std::uint32_t sample = 0;
        std::uint8_t part = kPartTail;
        std::unique_ptr<FlacPayloadSource> source;
        std::unique_ptr<FlacStreamCursor> cursor;
        std::uint64_t lastUse = 0;
    };

    class EncodedBudget;

    explicit Zov6SampleSource(Zov6File file);

    Result<Unit> indexSamples();
    Result<Unit> verifyAllHeads();
    // The full check of one sample's AUDI payload and its decoded audio. It
    // reads only the index and the file, so any number of threads may run
    // it at once, each with its own scratch for encoded bytes.
    // A raw head whose size `into` matches is read into it, and the bytes
    // returned are empty.
    Result<AudioBytes> decodeVerifiedHead(const SampleRef& s, AudioBytes& scratch, EncodedBudget* budget,
                                          std::span<std::uint8_t> into = {}) const;
    Result<AudioBytes> decodeVerifiedHeadOrThrow(const SampleRef& s, AudioBytes& scratch, EncodedBudget* budget,
                                                 std::span<std::uint8_t> into) const;
    // Whether the head's codec bytes are its packed PCM as they stand.
    static bool rawHead(const SampleRef& s);
    Result<Unit> verifyChunkFully(std::uint32_t sample);
    Result<Unit> verifyTailChunk(std::uint32_t sample);
    Result<std::uint32_t> readLocked(std::uint32_t sample, std::uint64_t firstFrame, std::uint32_t frames,
                                     std::span<float* const> channelBuffers);
    // The head-cache position of the sample's decoded head, verified and
    // decoded again when it is not cached.
    Result<std::size_t> headEntry(std::uint32_t sample);
    Result<Unit> readTailPiece(std::uint32_t sample, std::uint64_t offset, std::uint64_t k);
    Result<FlacStreamCursor*> tailCursor(std::uint32_t sample);
    void dropDecodedEntry(std::uint64_t position);
    void dropCursorEntry(std::size_t position);
    static std::string uidTag(std::uint64_t uid);

    Zov6File file_;
    bool indexing_ = false;
    std::vector<SampleRef> samples_;
    // Declared before the cache whose entries point into it, so it outlives them.
    std::unique_ptr<HeadBlock> headBlock_;
    std::size_t headsInBlock_ = 0;
    std::vector<DecodedChunk> headCache_;
    std::vector<CursorEntry> cursorCache_;
    std::vector<std::uint8_t> packedScratch_;
    AudioBytes encodedScratch_;  // encoded payloads of heads verified again by reads
    std::vector<float> floatScratch_;
    std::uint64_t useCounter_ = 0;
    Error lastError_{ErrorCode::ReadIo, ""};
    // One flag per sample: its tail payload has passed the directory check.
    std::vector<std::uint8_t> tailVerified_;
    mutable std::mutex mutex_;
};

}  // namespace tw6::fmt
