// The signature slot of a signed library and the SIGN chunk in it: its
// framing rules, its CBOR payload, the transcript of 40-byte chunk records
// that a signature covers, and the message that the publisher's key signs.
// Nothing here writes a SIGN chunk: the system only verifies signatures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/Checksums.h"
#include "format/Ed25519.h"
#include "format/Result.h"

namespace tw6::fmt::sign {

// Length of one transcript record: type 4, flags 4, length 8, uid 8, hash 16.
inline constexpr std::size_t kTranscriptRecordBytes = 40;

// Length of the signed message: domain text 20, signing time 8, BLAKE2b-256 32.
inline constexpr std::size_t kSignedMessageBytes = 60;

// Separates file signatures from every other message an Ed25519 key might
// sign (certificates above all): shared by every signer and verifier of
// library files, and never changed.
inline constexpr std::string_view kFileSignatureDomain = "zov6 library sign v1";
static_assert(kFileSignatureDomain.size() == 20);

// The only SIGN payload version this reader knows.
inline constexpr std::uint64_t kSignVersion = 1;

// A decoded SIGN payload.
struct SignPayload {
    std::uint64_t sig_version = 0;
    std::string publisher_id;  // bytes as stored, not checked for UTF-8
    std::vector<std::uint8_t> records;  // the transcript as signed: n * 40 bytes, n >= 1
    ed25519::Signature signature{};
    std::uint64_t signing_time = 0;  // same unit as the certificate's validity window
};

// Checks a signature slot (the bytes from the padded end of the directory
// chunk up to the footer) and decodes the SIGN chunk in it. Every refusal of
// the slot itself is SignMissing; payload failures keep their SignInvalid.
Result<SignPayload> parseSignSlot(std::span<const std::uint8_t> slot);

// Decodes and checks a SIGN payload; the span is exactly the chunk's payload.
Result<SignPayload> decodeSignPayload(std::span<const std::uint8_t> payload);

// Appends one 40-byte transcript record describing a chunk.
void appendTranscriptRecord(std::vector<std::uint8_t>& out, std::uint32_t type, std::uint32_t flags,
                            std::uint64_t payloadLength, std::uint64_t uid, const Hash128& hash);

// The 60-byte message the publisher's key signs over a transcript.
std::vector<std::uint8_t> signMessage(std::span<const std::uint8_t> records, std::uint64_t signingTime);

// Transcript records as compared when a signed file turns out changed. Shared
// with the signature chain check; not for other callers.
namespace transcript {

struct Rec {
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint64_t length = 0;
    std::uint64_t uid = 0;
    Hash128 hash{};
};

// Splits a transcript into records; a tail shorter than one record is ignored.
std::vector<Rec> parseRecords(std::span<const std::uint8_t> transcript);

// "'TYPE' uid N", the name of a chunk in signature messages.
std::string chunkName(const Rec& rec);

}  // namespace transcript

}  // namespace tw6::fmt::sign
