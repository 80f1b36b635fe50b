/*
 * Finds the decode function for a codec id and runs it on the codec bytes of a payload.
 * decodePayloadCodec looks the id up in the process-wide registry and fails if nothing is found.
 * The constructor enters the raw PCM codec, so it is there before any registration. Writers hold a
 * mutex but lookups read only atomics, so the order of the stores within a slot matters: used
 * comes last.
 */
#include "format/PayloadCodec.h"

#include <string>

#include "format/AudioPayload.h"

namespace tw6::fmt {

namespace {

// Codec 0: the codec bytes are the packed PCM. The geometry is checked again
// here because callers may build it by hand rather than from a checked head.
Result<std::vector<std::uint8_t>> decodeRawPcm(std::span<const std::uint8_t> codecBytes,
                                               const CodecGeometry& g) {
    using std::to_string;
    // With only these widths the division by 8 below is exact; 24 bits give 3 bytes per sample.
    if (g.bits != 16 && g.bits != 24 && g.bits != 32)
        return Error(ErrorCode::GeometryMismatch, "codec 0: bits must be 16/24/32 (got " + to_string(g.bits) + ")");
    // frames is unchecked here; a product that wraps can only disagree with
    // plain_bytes or with the length of the bytes actually held.
    const std::uint64_t product = std::uint64_t{g.bits} / 8 * g.frames * g.channels;
    // For example, 16 bits, 100 frames and 2 channels give 2 * 100 * 2 = 400, which both
    // plain_bytes and the held length must equal. Zero frames with no bytes pass and yield an
    // empty result.
    if (product != g.plain_bytes)
        return Error(ErrorCode::GeometryMismatch, "codec 0: frames*channels*bytes = " + to_string(product) +
                                                      " but plain_bytes = " + to_string(g.plain_bytes));
    if (codecBytes.size() != product)
        return Error(ErrorCode::PlainBytesMismatch, "codec 0: payload holds " + to_string(codecBytes.size()) +
                                                        " bytes but plain_bytes = " + to_string(g.plain_bytes));
    return Result<std::vector<std::uint8_t>>::success(
        std::vector<std::uint8_t>(codecBytes.begin(), codecBytes.end()));
}

}  // namespace

PayloadCodecRegistry::PayloadCodecRegistry() {
    slots_[0].id.store(kCodecRawPcm, std::memory_order_relaxed);
    slots_[0].decode.store(&decodeRawPcm, std::memory_order_relaxed);
    slots_[0].used.store(true, std::memory_order_release);
}

PayloadCodecRegistry& PayloadCodecRegistry::instance() {
    // C++ initialises a function-local static exactly once even when threads race here, so no
    // caller sees a half-built table.
    static PayloadCodecRegistry registry;
    return registry;
}

void PayloadCodecRegistry::registerCodec(std::uint16_t id, PayloadDecodeFn decode) {
    std::lock_guard<std::mutex> lock(registerMutex_);
    // The whole table is searched for the id before a free slot is taken, all under one lock.
    // Otherwise an id could end up in two slots, and find would go on returning the first.
    for (CodecSlot& slot : slots_) {
        if (slot.used.load(std::memory_order_acquire) && slot.id.load(std::memory_order_relaxed) == id) {
            slot.decode.store(decode, std::memory_order_release);
            return;
        }
    }
    for (CodecSlot& slot : slots_) {
        if (!slot.used.load(std::memory_order_acquire)) {
            slot.id.store(id, std::memory_order_relaxed);
            slot.decode.store(decode, std::memory_order_relaxed);
            // Publishes id and function together: a lookup that sees the slot
            // used also sees both.
            slot.used.store(true, std::memory_order_release);
            return;
        }
    }
}

PayloadDecodeFn PayloadCodecRegistry::find(std::uint16_t id) const {
    for (const CodecSlot& slot : slots_) {
        // Unused slots also hold id 0, the id of raw PCM, so the id means nothing until used has
        // been seen as true.
        if (slot.used.load(std::memory_order_acquire) && slot.id.load(std::memory_order_relaxed) == id)
            return slot.decode.load(std::memory_order_acquire);
    }
    return nullptr;
}

std::vector<std::uint16_t> PayloadCodecRegistry::registeredIds() const {
    std::vector<std::uint16_t> ids;
    for (const CodecSlot& slot : slots_) {
        if (slot.used.load(std::memory_order_acquire)) ids.push_back(slot.id.load(std::memory_order_relaxed));
    }
    return ids;
}

// Compares the function, not the id: if another function is registered under id 0, what find
// returns for it no longer counts as identity.
bool isIdentityCodec(PayloadDecodeFn decode) { return decode == &decodeRawPcm; }

void registerPayloadCodec(std::uint16_t id, PayloadDecodeFn decode) {
    PayloadCodecRegistry::instance().registerCodec(id, decode);
}

Result<std::vector<std::uint8_t>> decodePayloadCodec(std::uint16_t codec, std::span<const std::uint8_t> codecBytes,
                                                     const CodecGeometry& geometry) {
    const PayloadDecodeFn decode = PayloadCodecRegistry::instance().find(codec);
    // An id registered with a null function ends here too, since find gives the same answer as for
    // an id without a slot.
    if (decode == nullptr)
        return Error(ErrorCode::CodecUnknown, "unknown payload codec id " + std::to_string(codec) +
                                                  " (known: 0 raw PCM, 1 FLAC) \u2014 refusing, never skipping");
    return decode(codecBytes, geometry);
}

}  // namespace tw6::fmt
