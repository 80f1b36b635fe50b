// Random access into one FLAC payload without decoding all of it: the cursor
// pulls bytes through a FlacPayloadSource, decodes one 4096-frame block at a
// time and serves any frame range, stepping forward, jumping back to a block
// it has seen, or seeking.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "format/AudioPayload.h"
#include "format/FlacPayloadSource.h"
#include "format/Result.h"

namespace tw6::fmt {

class FlacStreamCursor {
public:
    // A block seen while stepping forward: its first frame and the source
    // offset at which its decoding began, so that decoding can restart there.
    struct FrameHint {
        std::uint64_t firstFrame = 0;
        std::uint64_t byteOffset = 0;
    };

    FlacStreamCursor();
    ~FlacStreamCursor();
    FlacStreamCursor(FlacStreamCursor&&) noexcept;
    FlacStreamCursor& operator=(FlacStreamCursor&&) noexcept;
    FlacStreamCursor(const FlacStreamCursor&) = delete;
    FlacStreamCursor& operator=(const FlacStreamCursor&) = delete;

    // Prepares the cursor for one codec-1 payload: reads the stream's metadata
    // and checks STREAMINFO against the head. `source` is not owned and must
    // outlive the cursor. A refused codec leaves the cursor as it was; any
    // other failure leaves a cursor that callers discard. Opening again starts
    // over.
    Result<Unit> open(FlacPayloadSource& source, const AudiHead& head);

    // Fills `out` with the packed PCM of frames [firstFrame, firstFrame + count)
    // and returns count, which is short of `frames` only where the head's frame
    // count or the stream's real end comes first. On return `out` holds exactly
    // count * channels * bits/8 bytes. The first failure is final: every later
    // call returns it again.
    Result<std::uint32_t> readPacked(std::uint64_t firstFrame, std::uint32_t frames, std::vector<std::uint8_t>& out);

    // Whether open got as far as creating a decoder.
    bool hasDecoder() const;
    // Whether a failure has been recorded; such a cursor is dead.
    bool hasFailed() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tw6::fmt
