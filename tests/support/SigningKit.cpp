/*
 * Builds signed test data from the bottom up: keys from fixed seeds, CBOR items, certificates,
 * chunk hashes, transcripts and finally a framed signature slot. Each layer takes the finished
 * bytes of the one below, so signedSlotFor lists chunks, hashes them into a transcript, signs it,
 * encodes the payload and frames it. The CBOR helpers work on plain key and value pairs, which
 * lets a test alter a correct structure before encoding it. The same seeds and inputs give the
 * same bytes on each run.
 */
#include "support/SigningKit.h"

#include <sodium.h>

#include <stdexcept>

#include "format/CborWriter.h"
#include "format/Checksums.h"

namespace tw6::test {

namespace {

// The seed of the test root key; its public half is what
// TestRootKeyHalves.h holds, masked.
std::array<std::uint8_t, 32> testRootSeed() {
    std::array<std::uint8_t, 32> seed{};
    // The bytes count up from 0xC0 to 0xDF, one step per index.
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(0xC0 + i);
    return seed;
}

KeyPair keyPairFromSeed(const std::array<std::uint8_t, 32>& seed) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and calling this repeatedly is fine.
    if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
    KeyPair kp;
    crypto_sign_seed_keypair(kp.publicKey.data(), kp.secretKey.data(), seed.data());
    return kp;
}

}  // namespace

KeyPair keyPairFromSeedByte(std::uint8_t seedByte) {
    std::array<std::uint8_t, 32> seed;
    seed.fill(seedByte);
    return keyPairFromSeed(seed);
}

const KeyPair& testRootKeyPair() {
    // Derived on first use and then shared, so the returned reference stays valid until the
    // program exits.
    static const KeyPair kp = keyPairFromSeed(testRootSeed());
    return kp;
}

fmt::ed25519::Signature signDetached(std::span<const std::uint8_t> message, const KeyPair& key) {
    fmt::ed25519::Signature sig{};
    // An empty span may carry a null pointer; libsodium gets a real address instead, with length
    // 0, so the byte is not part of the message.
    static const unsigned char kEmpty = 0;
    // The null argument is the optional length output, not needed because an Ed25519 signature is
    // always 64 bytes.
    crypto_sign_detached(sig.data(), nullptr, message.empty() ? &kEmpty : message.data(), message.size(),
                         key.secretKey.data());
    return sig;
}

Bytes cborUint(std::uint64_t v) {
    fmt::CborWriter w;
    w.uint(v);
    return w.out;
}

Bytes cborText(std::string_view s) {
    fmt::CborWriter w;
    w.text(s);
    return w.out;
}

Bytes cborBytes(std::span<const std::uint8_t> b) {
    fmt::CborWriter w;
    w.bytes(b);
    return w.out;
}

Bytes cborBytesOfLength(std::size_t n, std::uint8_t fill) { return cborBytes(Bytes(n, fill)); }

// Values must already be encoded CBOR items, since they are appended as they are; raw bytes would
// corrupt the map. The head counts the pairs as given, so duplicate and unordered keys are written
// out too.
Bytes cborMap(const CborPairs& pairs) {
    fmt::CborWriter w;
    w.head(fmt::kCborMajorMap, pairs.size());
    for (const auto& [key, value] : pairs) {
        w.head(fmt::kCborMajorUint, key);
        w.out.insert(w.out.end(), value.begin(), value.end());
    }
    return w.out;
}

// Expects ascending keys, as the search stops at the first key not smaller than the wanted one.
// Adding 3 to keys 1, 2, 4 gives 1, 2, 3, 4; with keys 5, 3 it stops at 5 and puts a second 3 in
// front. The list is taken by value, so the caller's stays as it was.
CborPairs withPair(CborPairs pairs, std::uint64_t key, Bytes value) {
    auto it = pairs.begin();
    while (it != pairs.end() && it->first < key) ++it;
    if (it != pairs.end() && it->first == key)
        it->second = std::move(value);
    else
        pairs.insert(it, {key, std::move(value)});
    return pairs;
}

CborPairs withoutKey(CborPairs pairs, std::uint64_t key) {
    // Removes every pair with this key, duplicates included; a missing key leaves the list
    // unchanged.
    std::erase_if(pairs, [&](const auto& kv) { return kv.first == key; });
    return pairs;
}

fmt::sign::PublisherCert issueCert(std::string publisherId, std::string name, const KeyPair& publisher,
                                   std::uint64_t validFrom, std::uint64_t validUntil, const KeyPair& root) {
    fmt::sign::PublisherCert cert;
    cert.publisher_id = std::move(publisherId);
    cert.name = std::move(name);
    cert.pubkey = publisher.publicKey;
    cert.valid_from = validFrom;
    cert.valid_until = validUntil;
    // Signed last, because the message is built from the certificate and needs the other fields in
    // place. The validity times are taken unchecked, so expired or reversed ranges can be issued
    // as well.
    cert.root_sig = signDetached(fmt::sign::certificateMessage(cert), root);
    return cert;
}

CborPairs certPairs(const fmt::sign::PublisherCert& cert) {
    return {{1, cborText(cert.publisher_id)}, {2, cborText(cert.name)},        {3, cborBytes(cert.pubkey)},
            {4, cborUint(cert.valid_from)},   {5, cborUint(cert.valid_until)}, {6, cborBytes(cert.root_sig)}};
}

Bytes encodeCert(const fmt::sign::PublisherCert& cert) { return cborMap(certPairs(cert)); }

// Hashes the encoded header followed by the payload, with the length taken from the payload
// itself. The CRC trailer and any padding are not covered.
fmt::Hash128 chunkHash(const TestChunk& chunk) {
    fmt::ChunkHeader h;
    h.type = chunk.type;
    h.flags = chunk.flags;
    h.payload_length = chunk.payload.size();
    h.uid = chunk.uid;
    const auto header = fmt::encodeChunkHeader(h);
    Bytes covered(header.begin(), header.end());
    covered.insert(covered.end(), chunk.payload.begin(), chunk.payload.end());
    return fmt::blake2b128(covered);
}

Bytes transcriptOf(const std::vector<TestChunk>& chunks) {
    Bytes out;
    out.reserve(chunks.size() * fmt::sign::kTranscriptRecordBytes);
    for (const TestChunk& c : chunks)
        fmt::sign::appendTranscriptRecord(out, c.type, c.flags, c.payload.size(), c.uid, chunkHash(c));
    return out;
}

CborPairs signPairs(const fmt::sign::SignPayload& p) {
    return {{1, cborUint(p.sig_version)},
            {2, cborText(p.publisher_id)},
            {3, cborBytes(p.records)},
            {4, cborBytes(p.signature)},
            {5, cborUint(p.signing_time)}};
}

Bytes encodeSignPayload(const fmt::sign::SignPayload& payload) { return cborMap(signPairs(payload)); }

fmt::sign::SignPayload signTranscript(Bytes records, std::string publisherId, std::uint64_t signingTime,
                                      const KeyPair& key) {
    fmt::sign::SignPayload p;
    p.sig_version = 1;
    p.publisher_id = std::move(publisherId);
    p.records = std::move(records);
    p.signing_time = signingTime;
    // Reads p.records, not the parameter: records was moved from above and no longer holds the
    // transcript.
    p.signature = signDetached(fmt::sign::signMessage(p.records, signingTime), key);
    return p;
}

Bytes signedSlotFor(const std::vector<RawChunk>& chunks, std::string publisherId, std::uint64_t signingTime,
                    const KeyPair& key) {
    std::vector<TestChunk> listed;
    // Chunks not marked as listed are left out of the transcript, and so out of what the signature
    // covers.
    for (const RawChunk& c : chunks)
        if (c.listed) listed.push_back({c.type, c.flags, c.uid, c.payload});
    const auto payload = signTranscript(transcriptOf(listed), std::move(publisherId), signingTime, key);
    const Bytes encoded = encodeSignPayload(payload);
    const std::size_t framed = fmt::kChunkFramingBytes + encoded.size();
    // The outer remainder turns a full step into none. With 16-byte alignment, 100 framed bytes
    // leave 4 over and get 12 zeros, while 96 leave none and get 0 instead of 16.
    const std::size_t padding = (fmt::kChunkAlignment - framed % fmt::kChunkAlignment) % fmt::kChunkAlignment;
    return frameSlot(fmt::chunk::kSign, 0, 0, encoded, padding);
}

void putCertificate(fmt::MtadModel& mtad, const fmt::sign::PublisherCert& cert) {
    auto& extras = mtad.extras;
    // Erasing before searching means one certificate entry remains even if there were several. The
    // insertion below relies on the other entries already being in ascending order.
    std::erase_if(extras, [](const fmt::RawKv& kv) { return kv.key == fmt::sign::kMtadKeyPublisherCert; });
    auto at = extras.begin();
    while (at != extras.end() && at->key < fmt::sign::kMtadKeyPublisherCert) ++at;
    extras.insert(at, fmt::RawKv{fmt::sign::kMtadKeyPublisherCert, encodeCert(cert)});
}

Bytes frameSlot(fmt::ChunkType type, std::uint32_t flags, std::uint64_t uid,
                std::span<const std::uint8_t> payload, std::size_t zeroTail) {
    fmt::ChunkHeader h;
    h.type = type;
    h.flags = flags;
    h.payload_length = payload.size();
    h.uid = uid;
    const auto header = fmt::encodeChunkHeader(h);
    Bytes slot(header.begin(), header.end());
    slot.insert(slot.end(), payload.begin(), payload.end());
    std::uint8_t crc[4];
    // The checksum is taken while the slot holds just header and payload. The trailer and the zero
    // tail come after it, and neither counts in payload_length.
    fmt::storeLe32(crc, fmt::crc32c(slot));
    slot.insert(slot.end(), crc, crc + 4);
    slot.insert(slot.end(), zeroTail, 0);
    return slot;
}

}  // namespace tw6::test
