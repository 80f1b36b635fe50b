// TailReader: the abstract per-sample float reader. A sample is named by its
// position in its library (0 for the first); any frame range of it is served
// as one float buffer per channel.
#pragma once

#include <cstdint>
#include <span>

namespace tw6::stream {

enum class TailStatus : std::uint8_t {
    Ok = 0,          // `frames` holds the count delivered
    OutOfRange = 1,  // no such sample, or the first frame is at or past its end
    Failed = 2,      // reading failed; the reader keeps the reason
};

// The outcome of one read: the frames written into each channel buffer.
struct TailRead {
    TailStatus status = TailStatus::Ok;
    std::uint32_t frames = 0;
};

class TailReader {
public:
    virtual ~TailReader() = default;

    // Writes frames [firstFrame, firstFrame + n) of `sample` into the channel
    // buffers, n being `frames` cut at the sample's end. Buffer c receives
    // channel c; buffers beyond the sample's channels are left alone, and
    // channels beyond the number of buffers are not delivered.
    virtual TailRead read(std::uint32_t sample, std::uint64_t firstFrame, std::uint32_t frames,
                          std::span<float* const> channelBuffers) = 0;

    // 0 for a sample the reader does not hold.
    virtual std::uint64_t totalFrames(std::uint32_t sample) const = 0;
    virtual unsigned channels(std::uint32_t sample) const = 0;
};

}  // namespace tw6::stream
