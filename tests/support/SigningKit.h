// Test-only signing: key pairs from fixed seeds, certificates issued under
// the test root key, SIGN payloads and signature slots, and the transcript of
// a list of chunks. The library itself never signs anything.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/Certificate.h"
#include "format/Container.h"
#include "format/Ed25519.h"
#include "format/MtadChunk.h"
#include "format/Signature.h"
#include "support/LibraryFiles.h"

namespace tw6::test {

using Bytes = std::vector<std::uint8_t>;

struct KeyPair {
    fmt::ed25519::PublicKey publicKey{};
    std::array<std::uint8_t, 64> secretKey{};
};

// A key pair whose 32 seed bytes all equal `seedByte`.
KeyPair keyPairFromSeedByte(std::uint8_t seedByte);

// The root key the test build of the library has compiled in.
const KeyPair& testRootKeyPair();

fmt::ed25519::Signature signDetached(std::span<const std::uint8_t> message, const KeyPair& key);

// ---- CBOR items, written in exactly the order given (nothing sorted) so
// that tests can build maps the reader must refuse. ----
Bytes cborUint(std::uint64_t v);
Bytes cborText(std::string_view s);
Bytes cborBytes(std::span<const std::uint8_t> b);
Bytes cborBytesOfLength(std::size_t n, std::uint8_t fill = 0xAB);
using CborPairs = std::vector<std::pair<std::uint64_t, Bytes>>;
Bytes cborMap(const CborPairs& pairs);
// `pairs` with the value of `key` replaced, or the pair inserted before the
// first larger key.
CborPairs withPair(CborPairs pairs, std::uint64_t key, Bytes value);
CborPairs withoutKey(CborPairs pairs, std::uint64_t key);

// ---- Certificates ----
// A certificate for `publisher` with root_sig made by `root` over the
// certificate message.
fmt::sign::PublisherCert issueCert(std::string publisherId, std::string name, const KeyPair& publisher,
                                   std::uint64_t validFrom, std::uint64_t validUntil,
                                   const KeyPair& root = testRootKeyPair());
// The six pairs of a certificate as stored under MTAD key 15.
CborPairs certPairs(const fmt::sign::PublisherCert& cert);
Bytes encodeCert(const fmt::sign::PublisherCert& cert);

// ---- Chunks and transcripts ----
struct TestChunk {
    fmt::ChunkType type = 0;
    std::uint32_t flags = 0;
    std::uint64_t uid = 0;
    Bytes payload;
};
// BLAKE2b-128 of the chunk's 24-byte header and payload: its directory hash.
fmt::Hash128 chunkHash(const TestChunk& chunk);
// One record per chunk, in the order given.
Bytes transcriptOf(const std::vector<TestChunk>& chunks);

// ---- SIGN payloads and slots ----
CborPairs signPairs(const fmt::sign::SignPayload& payload);
Bytes encodeSignPayload(const fmt::sign::SignPayload& payload);
// A payload whose signature is `key`'s over signMessage(records, time).
fmt::sign::SignPayload signTranscript(Bytes records, std::string publisherId, std::uint64_t signingTime,
                                      const KeyPair& key);
// A whole signature slot for a file made of `chunks` (as assembleFile lays
// them out): a SIGN chunk over the transcript of the listed chunks, signed by
// `key`, zero-padded to the next 16-byte boundary.
Bytes signedSlotFor(const std::vector<RawChunk>& chunks, std::string publisherId, std::uint64_t signingTime,
                    const KeyPair& key);

// Stores the certificate under MTAD key 15, replacing an earlier one and
// keeping the kept entries in ascending key order.
void putCertificate(fmt::MtadModel& mtad, const fmt::sign::PublisherCert& cert);

// A slot holding one framed chunk (header, payload, CRC trailer) followed by
// `zeroTail` zero bytes.
Bytes frameSlot(fmt::ChunkType type, std::uint32_t flags, std::uint64_t uid,
                std::span<const std::uint8_t> payload, std::size_t zeroTail);

}  // namespace tw6::test
