// The payload codec registry: how the codec bytes of an audio payload become
// packed PCM. Codec 0 (raw packed PCM) is always present; other codecs (FLAC)
// are entered by registration.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "format/Result.h"

namespace tw6::fmt {

// What a codec is told about the audio it must produce; callers fill it from
// the parsed head of the payload.
struct CodecGeometry {
    std::uint16_t bits = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint64_t frames = 0;
    std::uint64_t plain_bytes = 0;
};

// A codec's decode function: codec bytes in, packed PCM out.
using PayloadDecodeFn = Result<std::vector<std::uint8_t>> (*)(std::span<const std::uint8_t> codecBytes,
                                                             const CodecGeometry& geometry);

// A fixed table of codec slots. Lookups take no lock and may run on any number
// of threads while a registration is under way: a slot is published only once
// its id and function are in place, so a lookup sees either no slot or a whole
// one. Registrations are serialised among themselves.
class PayloadCodecRegistry {
public:
    static constexpr std::size_t kSlots = 8;

    // Slot 0 holds the raw PCM codec; the others are free.
    PayloadCodecRegistry();
    PayloadCodecRegistry(const PayloadCodecRegistry&) = delete;
    PayloadCodecRegistry& operator=(const PayloadCodecRegistry&) = delete;

    // The process-wide table, made on first use.
    static PayloadCodecRegistry& instance();

    // A used slot with this id only has its function replaced; otherwise the
    // lowest free slot takes the codec. With every slot used nothing happens.
    void registerCodec(std::uint16_t id, PayloadDecodeFn decode);

    // The function of the first used slot with this id, or null.
    PayloadDecodeFn find(std::uint16_t id) const;

    // Ids of the used slots in slot order (for diagnostics).
    std::vector<std::uint16_t> registeredIds() const;

private:
    struct CodecSlot {
        std::atomic<std::uint16_t> id{0};
        std::atomic<PayloadDecodeFn> decode{nullptr};
        std::atomic<bool> used{false};
    };

    std::array<CodecSlot, kSlots> slots_;
    std::mutex registerMutex_;
};

// Registers a codec in the process-wide registry.
void registerPayloadCodec(std::uint16_t id, PayloadDecodeFn decode);

// Whether `decode` is the built-in raw PCM codec, whose packed PCM is its
// codec bytes unchanged: a reader may then read those bytes straight into the
// buffer it keeps instead of decoding a copy.
bool isIdentityCodec(PayloadDecodeFn decode);

// Decodes `codecBytes` (the payload after its head) with the registered codec.
// An unregistered codec is refused, never skipped.
Result<std::vector<std::uint8_t>> decodePayloadCodec(std::uint16_t codec, std::span<const std::uint8_t> codecBytes,
                                                     const CodecGeometry& geometry);

}  // namespace tw6::fmt
