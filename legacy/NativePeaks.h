// A slot's native peak: the largest absolute sample value of its audio, full
// scale being about 1.0. Raw payloads are scanned straight from the legacy
// file; version 4.0 FLAC payloads are decoded on a small pool of workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "format/SizedThread.h"
#include "legacy/LegacyZovFile.h"

namespace tw6::zov {

// Raw payloads are scanned through one buffer of this many bytes, so no
// payload is ever held whole; 4 more bytes carry a value cut by a read.
inline constexpr std::size_t kPeakChunkBytes = 1048576;
inline constexpr std::size_t kPeakScratchBytes = kPeakChunkBytes + 4;
// At most this many decode workers, at one per three hardware threads, so a
// large file does not take the whole machine.
inline constexpr int kMaxDecodeWorkers = 4;

// The peak of `bytes` bytes of packed PCM at `offset` of `stream`, read
// through `buffer` (grown to kPeakScratchBytes on first use; the caller keeps
// it from slot to slot). Never fails: a seek failure or the end of the file
// gives the peak of what was read. A read the system failed does the same,
// and its errno goes to `readError` where one is given.
float decodeNativePeak(std::FILE* stream, std::uint64_t offset, std::uint64_t bytes, int bits,
                       std::vector<std::uint8_t>& buffer, int* readError = nullptr);

// The peak of packed PCM held in memory, scaled as decodeNativePeak scales:
// 16 bits |s| / 32767, 24 bits |s| / 2^23, 32-bit floats |x| (NaN skipped).
// A trailing partial value is ignored.
float packedPeak(const std::uint8_t* data, std::size_t bytes, int bits);

// Workers for `sampleCount` slots on `hardwareThreads` threads (0 = unknown).
int decodeWorkerCount(int sampleCount, unsigned hardwareThreads);

// Lowers the calling thread to background priority; failure is ignored.
void lowerWorkerPriority();

// What the pool asks of the platform; tests replace both.
struct DecodePoolPlatform {
    std::function<unsigned()> hardwareThreads;
    // A running thread executing `body`, or nothing when none could be started.
    std::function<std::optional<fmt::SizedThread>(std::function<void()> body)> startThread;
};
DecodePoolPlatform defaultDecodePoolPlatform();

// Runs `work` on the calling thread and on up to workers - 1 started threads
// (lowered to background priority when `background` is set), and returns
// when all of them have returned. `work` must not throw; it hands out the
// slots itself, so a thread that cannot be started only means fewer hands.
void runWorkers(int workers, const std::function<void()>& work, const DecodePoolPlatform& platform, bool background);

// Sets every slot's nativePeak: the header impulse, the caller's peaks, or
// the peaks of the audio (raw from `stream`, FLAC through the decoder on the
// pool). Returns the refusal sentence of the first failed FLAC slot, or empty.
// Warnings are appended to `warnings`.
std::string measureNativePeaks(LegacyInstrument& instrument, std::FILE* stream, const LegacyReadOptions& options,
                               std::vector<std::string>& warnings, const DecodePoolPlatform& platform);

}  // namespace tw6::zov
