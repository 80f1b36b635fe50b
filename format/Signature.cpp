/*
 * Takes a signature slot apart and builds the byte strings that signatures cover. parseSignSlot
 * checks the framing of the SIGN chunk and hands its payload to decodeSignPayload, which yields
 * the stored transcript, signature and signing time. appendTranscriptRecord and
 * transcript::parseRecords are the write and read sides of one 40-byte layout and must change
 * together. signMessage turns a transcript into the message to verify. No function here verifies a
 * signature, so a decoded payload is well formed but still unproven.
 */
#include "format/Signature.h"

#include <algorithm>
#include <optional>

#include "format/CborReader.h"
#include "format/Container.h"

namespace tw6::fmt::sign {

namespace {

// SIGN payload keys.
constexpr std::uint64_t kKeySigVersion = 1;
constexpr std::uint64_t kKeyPublisherId = 2;
constexpr std::uint64_t kKeyRecords = 3;
constexpr std::uint64_t kKeySignature = 4;
constexpr std::uint64_t kKeySigningTime = 5;
// Keys run from 1 to this number without gaps. decodeSignPayload sizes its `present` array and its
// missing-key loop by it, so a new key needs this raised as well.
constexpr std::uint64_t kKeyCount = 5;

Error slotError(std::string message) { return Error(ErrorCode::SignMissing, std::move(message)); }
Error payloadError(std::string message) { return Error(ErrorCode::SignInvalid, std::move(message)); }

// A reader failure inside the payload keeps its text but is reported as a
// malformed SIGN payload, whatever the reader's own code.
Error payloadError(const Error& readerError, std::string_view prefix = {}) {
    return payloadError(std::string(prefix) + readerError.message);
}

}  // namespace

Result<SignPayload> parseSignSlot(std::span<const std::uint8_t> slot) {
    const std::size_t n = slot.size();
    // Must come first: on a shorter slot the header span could run past the end, and `n -
    // kChunkFramingBytes` below would wrap to a huge room.
    if (n < kChunkFramingBytes)
        return slotError("SIGNED flag set but the signature slot holds only " + std::to_string(n) +
                         " bytes (no SIGN chunk)");

    auto header = parseChunkHeader(slot.first(kChunkHeaderBytes));
    if (!header.ok())
        return slotError("SIGNED flag set but the signature slot does not frame a chunk (" +
                         header.error().message + ")");
    const ChunkHeader& h = header.value();

    if (h.type != chunk::kSign)
        return slotError("SIGNED flag set but the signature slot frames '" + fourccName(h.type) +
                         "', not SIGN");
    // The signature is an ancillary singleton; a CRITICAL or numbered SIGN
    // chunk is not one this reader can vouch for.
    if (h.flags != 0 || h.uid != 0)
        return slotError("SIGN chunk must be ancillary with uid 0 (flags=" + std::to_string(h.flags) +
                         " uid=" + std::to_string(h.uid) + ")");

    // Compared against what the slot holds, so a huge declared length can
    // neither overflow nor lead a read past the slot.
    const std::uint64_t room = n - kChunkFramingBytes;
    if (h.payload_length > room)
        return slotError("SIGN chunk declares " + std::to_string(h.payload_length) +
                         " payload bytes but the slot holds only " + std::to_string(room));
    // Loses nothing even where size_t is narrower than 64 bits, because the length was just
    // bounded by `room`, itself derived from a size_t.
    const std::size_t length = static_cast<std::size_t>(h.payload_length);

    const std::size_t crcAt = kChunkHeaderBytes + length;
    // The checksum runs over header and payload together, from the first slot byte up to the
    // trailer. It detects damage only; proof of origin comes from the signature.
    if (loadLe32(slot.data() + crcAt) != crc32c(slot.first(crcAt)))
        return slotError("SIGN chunk fails its crc32c trailer");

    // Anything after the chunk would be bytes no signature covers and no
    // directory lists: a place to smuggle data, so the slot must be clean.
    const auto rest = slot.subspan(crcAt + kChunkTrailerBytes);
    // Zero padding of any length passes, and so does an empty rest.
    if (std::any_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; }))
        return slotError("signature slot carries non-zero bytes past the SIGN chunk");

    return decodeSignPayload(slot.subspan(kChunkHeaderBytes, length));
}

Result<SignPayload> decodeSignPayload(std::span<const std::uint8_t> payload) {
    CborReader reader(payload);
    if (auto map = reader.readMapHeader(); !map.ok())
        return payloadError("SIGN payload: not a CBOR map (" + map.error().message + ")");

    SignPayload out;
    // Indexed by the key itself, so slot 0 stays unused.
    bool present[kKeyCount + 1] = {};
    for (;;) {
        auto key = reader.nextMapKey();
        if (!key.ok()) return payloadError(key.error(), "SIGN payload: ");
        // An empty optional marks the end of the map and is the loop's only successful way out.
        if (!key.value().has_value()) break;
        const std::uint64_t k = *key.value();
        switch (k) {
        case kKeySigVersion:
        case kKeySigningTime: {
            auto v = reader.readUint();
            if (!v.ok()) return payloadError(v.error());
            (k == kKeySigVersion ? out.sig_version : out.signing_time) = v.value();
            break;
        }
        case kKeyPublisherId: {
            auto v = reader.readText();
            if (!v.ok()) return payloadError(v.error());
            out.publisher_id.assign(v.value());
            break;
        }
        case kKeyRecords: {
            auto v = reader.readBytes();
            if (!v.ok()) return payloadError(v.error());
            out.records.assign(v.value().begin(), v.value().end());
            break;
        }
        case kKeySignature: {
            auto v = reader.readBytes();
            if (!v.ok()) return payloadError(v.error());
            // Checked before the copy, because the destination has a fixed size and a longer byte
            // string would be written past its end.
            if (v.value().size() != out.signature.size())
                return payloadError("SIGN payload: signature must be 64 bytes (got " +
                                    std::to_string(v.value().size()) + ")");
            std::copy(v.value().begin(), v.value().end(), out.signature.begin());
            break;
        }
        default:
            return payloadError("SIGN payload: unknown key " + std::to_string(k));
        }
        // Only keys 1 to 5 get here, since the default case returns, so the index stays inside the
        // array.
        present[k] = true;
    }

    if (auto end = reader.finish(); !end.ok())
        return payloadError("SIGN payload: trailing bytes (" + end.error().message + ")");

    // Without this an absent key would leave its default behind, and a signing_time of 0 could not
    // be told from a stored one.
    for (std::uint64_t k = 1; k <= kKeyCount; ++k)
        if (!present[k]) return payloadError("SIGN payload: missing key " + std::to_string(k));

    if (out.sig_version != kSignVersion)
        return payloadError("SIGN payload: sig_version " + std::to_string(out.sig_version) +
                            " (this reader supports 1)");
    // The empty test is needed because 0 % 40 is also 0. So 80 bytes pass as two records, while 0
    // and 50 are refused.
    if (out.records.empty() || out.records.size() % kTranscriptRecordBytes != 0)
        return payloadError("SIGN payload: records length " + std::to_string(out.records.size()) +
                            " is not a positive multiple of 40");
    if (out.publisher_id.empty()) return payloadError("SIGN payload: empty publisher_id");

    return Result<SignPayload>::success(std::move(out));
}

// `payloadLength` and `uid` are neighbours of the same type: swapping them still compiles but
// yields a different record, and with it a different signed message.
void appendTranscriptRecord(std::vector<std::uint8_t>& out, std::uint32_t type, std::uint32_t flags,
                            std::uint64_t payloadLength, std::uint64_t uid, const Hash128& hash) {
    // Fields go in one by one at fixed offsets, so the signed bytes do not depend on a struct's
    // padding or the machine's byte order.
    std::uint8_t rec[kTranscriptRecordBytes];
    storeLe32(rec + 0, type);
    storeLe32(rec + 4, flags);
    storeLe64(rec + 8, payloadLength);
    storeLe64(rec + 16, uid);
    std::copy(hash.begin(), hash.end(), rec + 24);
    out.insert(out.end(), rec, rec + kTranscriptRecordBytes);
}

std::vector<std::uint8_t> signMessage(std::span<const std::uint8_t> records, std::uint64_t signingTime) {
    // Only the digest of the transcript enters the message, which keeps its length the same for
    // one record or thousands. The signing time is added beside it, so changing either gives a
    // different message.
    const Hash256 digest = blake2b256(records);
    std::vector<std::uint8_t> message;
    message.reserve(kSignedMessageBytes);
    message.insert(message.end(), kFileSignatureDomain.begin(), kFileSignatureDomain.end());
    std::uint8_t time[8];
    storeLe64(time, signingTime);
    message.insert(message.end(), time, time + sizeof time);
    message.insert(message.end(), digest.begin(), digest.end());
    return message;
}

namespace transcript {

std::vector<Rec> parseRecords(std::span<const std::uint8_t> bytes) {
    std::vector<Rec> recs;
    recs.reserve(bytes.size() / kTranscriptRecordBytes);
    // `at` never passes the end, so the subtraction cannot wrap. With 90 bytes, records are read
    // at 0 and 40, and the loop stops at 80 with 10 bytes left.
    for (std::size_t at = 0; bytes.size() - at >= kTranscriptRecordBytes; at += kTranscriptRecordBytes) {
        const std::uint8_t* p = bytes.data() + at;
        Rec r;
        r.type = loadLe32(p + 0);
        r.flags = loadLe32(p + 4);
        r.length = loadLe64(p + 8);
        r.uid = loadLe64(p + 16);
        std::copy(p + 24, p + kTranscriptRecordBytes, r.hash.begin());
        recs.push_back(r);
    }
    return recs;
}

std::string chunkName(const Rec& rec) {
    return "'" + fourccName(rec.type) + "' uid " + std::to_string(rec.uid);
}

}  // namespace transcript

}  // namespace tw6::fmt::sign
