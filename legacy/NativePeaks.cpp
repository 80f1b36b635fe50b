#include "legacy/NativePeaks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/types.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <pthread/qos.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#endif

#include "format/AudioBytes.h"
#include "legacy/LegacyLayout.h"
#include "legacy/LegacyReader.h"

namespace tw6::zov {
namespace {

// 16-bit peaks divide by 32767 (so -32768 reads slightly above 1.0), as the
// PCM converter does; 24-bit values sit in the top of a 32-bit word: 2^-31.
constexpr double kScale16 = 1.0 / 32767.0;
constexpr double kScale24 = 1.0 / 2147483648.0;
// Nice value of a worker: well below the interactive threads of the process.
constexpr int kWorkerNice = 10;

// Running maximum of absolute values; integer widths keep an integer so the
// scale is applied once, exactly.
struct PeakScan {
    int bits = 16;
    std::int64_t kept = 0;
    float keptFloat = 0.0f;

    // Scans whole values only; returns the bytes consumed.
    std::size_t feed(const std::uint8_t* p, std::size_t n) {
        if (bits == 16) {
            const std::size_t whole = n / 2 * 2;
            for (std::size_t i = 0; i < whole; i += 2) {
                const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[i] | (p[i + 1] << 8)));
                kept = std::max<std::int64_t>(kept, std::abs(static_cast<std::int32_t>(s)));
            }
            return whole;
        }
        if (bits == 24) {
            const std::size_t whole = n / 3 * 3;
            for (std::size_t i = 0; i < whole; i += 3) {
                const std::uint32_t word =
                    (std::uint32_t{p[i + 2]} << 24) | (std::uint32_t{p[i + 1]} << 16) | (std::uint32_t{p[i]} << 8);
                kept = std::max<std::int64_t>(kept, std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(word))));
            }
            return whole;
        }
        const std::size_t whole = n / 4 * 4;
        for (std::size_t i = 0; i < whole; i += 4) {
            float x;
            std::memcpy(&x, p + i, sizeof x);
            // A NaN compares false, so it never replaces the kept value.
            const float ax = std::fabs(x);
            if (ax > keptFloat) keptFloat = ax;
        }
        return whole;
    }

    float result() const {
        if (bits == 16) return static_cast<float>(static_cast<double>(kept) * kScale16);
        if (bits == 24) return static_cast<float>(static_cast<double>(kept) * kScale24);
        return keptFloat;
    }
};

// State shared by the decode workers of one read.
struct DecodePool {
    DecodePool(LegacyInstrument& in, const Zov4BlobDecoder& dec, int descriptor)
        : instrument(in), decoder(dec), fd(descriptor) {}

    LegacyInstrument& instrument;
    const Zov4BlobDecoder& decoder;
    LegacyDecodedSlot decodedSlot;
    int fd;
    std::atomic<int> next{0};
    std::mutex mutex;  // guards firstError only
    std::string firstError;

    bool failed() {
        std::lock_guard<std::mutex> lock(mutex);
        return !firstError.empty();
    }
    void fail(const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex);
        if (firstError.empty()) firstError = message;
    }

    // The failure sentence of slot i, or empty when its peak was stored.
    // `stored` is the worker's payload buffer, kept from slot to slot.
    std::string decodeSlot(std::size_t i, fmt::AudioBytes& stored) {
        const std::string tag = "sample " + std::to_string(i + 1) + ": ";
        const std::uint64_t size = instrument.payloadBytes[i];
        // Every byte is overwritten by the read, so none is cleared first.
        stored.resize(static_cast<std::size_t>(size));
        std::uint64_t have = 0;
        while (have < size) {
            const ssize_t got = ::pread(fd, stored.data() + have, static_cast<std::size_t>(size - have),
                                        static_cast<off_t>(instrument.payloadOffset[i] + have));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return tag + "I/O error reading v4 FLAC payload";
            have += static_cast<std::uint64_t>(got);
        }
        Zov4Blob blob;
        blob.data = stored.data();
        blob.size = size;
        blob.bits = instrument.bits[i];
        blob.channels = instrument.stereo[i] != 0 ? 2 : 1;
        blob.sampleRate = instrument.sampleRate[i];
        blob.length = instrument.length[i];
        blob.crc32 = instrument.crc32[i];
        blob.sampleNumber = static_cast<std::int32_t>(i + 1);
        const Zov4DecodeOut out = decoder(blob);
        if (!out.error.empty()) return tag + "v4 payload decode failed: " + out.error;
        if (out.pcm.size() != instrument.rawBytes[i]) {
            return tag + "v4 decode produced " + std::to_string(out.pcm.size()) + " bytes, expected " +
                   std::to_string(instrument.rawBytes[i]);
        }
        instrument.nativePeak[i] = packedPeak(out.pcm.data(), out.pcm.size(), instrument.bits[i]);
        if (decodedSlot) decodedSlot(instrument, i, out.pcm);
        return {};
    }

    void work() {
        const int count = instrument.sampleCount;
        // One buffer for every payload this worker reads: its pages are
        // faulted in once, not once per slot.
        fmt::AudioBytes stored;
        for (;;) {
            const int i = next.fetch_add(1);
            if (i >= count) return;
            const auto slot = static_cast<std::size_t>(i);
            if (instrument.codec[slot] != kLegacyCodecFlac) continue;
            if (failed()) return;
            std::string error;
            try {
                error = decodeSlot(slot, stored);
            } catch (...) {
                error = kLegacyOutOfMemory;
            }
            if (!error.empty()) {
                fail(error);
                return;
            }
        }
    }
};

}  // namespace

float packedPeak(const std::uint8_t* data, std::size_t bytes, int bits) {
    PeakScan scan{bits};
    scan.feed(data, bytes);
    return scan.result();
}

float decodeNativePeak(std::FILE* stream, std::uint64_t offset, std::uint64_t bytes, int bits,
                       std::vector<std::uint8_t>& buffer, int* readError) {
    if (::fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0) return 0.0f;
    if (buffer.size() < kPeakScratchBytes) buffer.resize(kPeakScratchBytes);
    PeakScan scan{bits};
    std::size_t carried = 0;
    std::uint64_t remaining = bytes;
    while (remaining > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kPeakChunkBytes));
        const std::size_t got = std::fread(buffer.data() + carried, 1, want, stream);
        if (got < want && std::ferror(stream) && readError != nullptr) *readError = errno != 0 ? errno : EIO;
        if (got == 0) break;
        const std::size_t have = carried + got;
        const std::size_t used = scan.feed(buffer.data(), have);
        carried = have - used;
        // A value cut by the read waits at the front for its other bytes.
        std::memmove(buffer.data(), buffer.data() + used, carried);
        remaining -= got;
    }
    return scan.result();
}

int decodeWorkerCount(int sampleCount, unsigned hardwareThreads) {
    const unsigned h = hardwareThreads == 0 ? 1 : hardwareThreads;
    const int perMachine = h < 3 ? 1 : static_cast<int>(std::min<unsigned>(h / 3, kMaxDecodeWorkers));
    return std::max(1, std::min(sampleCount, perMachine));
}

void lowerWorkerPriority() {
#if defined(__APPLE__)
    (void)pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
#elif defined(__linux__)
    // On Linux a nice value belongs to one thread when given its thread id.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kWorkerNice);
#endif
}

void runWorkers(int workers, const std::function<void()>& work, const DecodePoolPlatform& platform, bool background) {
    std::vector<fmt::SizedThread> started;
    // A pool short of threads still finishes: the calling thread works too,
    // so a thread that cannot be started only stops further starts.
    try {
        started.reserve(static_cast<std::size_t>(std::max(0, workers - 1)));
        for (int w = 1; w < workers; ++w) {
            std::optional<fmt::SizedThread> t = platform.startThread([&work, background] {
                if (background) lowerWorkerPriority();
                work();
            });
            if (!t || !t->joinable()) break;
            started.push_back(std::move(*t));
        }
    } catch (...) {
    }
    work();
    for (fmt::SizedThread& t : started) t.join();
}

DecodePoolPlatform defaultDecodePoolPlatform() {
    DecodePoolPlatform platform;
    platform.hardwareThreads = [] { return std::thread::hardware_concurrency(); };
    platform.startThread = [](std::function<void()> body) -> std::optional<fmt::SizedThread> {
        try {
            return fmt::SizedThread(std::move(body));
        } catch (...) {
            return std::nullopt;
        }
    };
    return platform;
}

std::string measureNativePeaks(LegacyInstrument& instrument, std::FILE* stream, const LegacyReadOptions& options,
                               std::vector<std::string>& warnings, const DecodePoolPlatform& platform) {
    instrument.nativePeak = instrument.impulse;
    if (!options.computeNativePeaks) return {};
    const auto count = static_cast<std::size_t>(std::max(0, instrument.sampleCount));
    if (options.nativePeaks != nullptr && options.nativePeaks->size() == count) {
        instrument.nativePeak = *options.nativePeaks;
        return {};
    }

    const bool anyFlac = std::any_of(instrument.codec.begin(), instrument.codec.end(),
                                     [](std::uint8_t c) { return c == kLegacyCodecFlac; });
    const bool haveDecoder = options.decoder != nullptr && static_cast<bool>(*options.decoder);
    if (anyFlac && !haveDecoder) {
        warnings.push_back(
            "v4 FLAC payloads present but no Zov4BlobDecoder supplied — native peaks fall back to the header "
            "impulse (grouping of legacy_props files may differ from a full decode)");
    }

    // The raw slots' read buffer belongs to this read and goes with it: a
    // thread-local one would have the C library register its destructor on
    // whichever thread reads first, which ends the process when memory runs
    // out there.
    std::vector<std::uint8_t> buffer;
    for (std::size_t i = 0; i < count; ++i) {
        if (instrument.codec[i] == kLegacyCodecFlac) continue;
        const std::uint64_t offset = instrument.payloadOffset[i];
        const std::uint64_t n =
            offset < instrument.fileSize ? std::min(instrument.rawBytes[i], instrument.fileSize - offset) : 0;
        int readError = 0;
        instrument.nativePeak[i] = decodeNativePeak(stream, offset, n, instrument.bits[i], buffer, &readError);
        // A read the system failed ends the read of the file: the next slot
        // would only fail again, and a peak of part of a slot is no peak.
        if (readError != 0) return std::string("legacy file read failed: ") + std::strerror(readError);
    }
    if (!anyFlac || !haveDecoder) return {};

    DecodePool pool(instrument, *options.decoder, ::fileno(stream));
    pool.decodedSlot = options.decodedSlot;
    pool.firstError.reserve(128);
    const unsigned h = platform.hardwareThreads ? platform.hardwareThreads() : 0;
    const bool foreground = static_cast<bool>(options.decodedSlot);
    const int workers = foreground ? std::max(1, std::min(instrument.sampleCount, static_cast<int>(std::max(1u, h))))
                                   : decodeWorkerCount(instrument.sampleCount, h);
    runWorkers(workers, [&pool] { pool.work(); }, platform, !foreground);
    return pool.firstError;
}

}  // namespace tw6::zov
