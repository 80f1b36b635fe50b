/*
 * Checks the layers below the chain: framing of the signature slot, decoding of its CBOR payload,
 * the 40-byte transcript records and the 60-byte message that gets signed. Malformed input is run
 * through tables that fix both the error code and the exact text, and so also which fault wins
 * when there are several. Data flows from slot to payload to records, and the records are then
 * hashed into the message. No signature is verified here, so the sample payload can carry filler
 * bytes in its place.
 */
#include "format/Signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/Container.h"
#include "support/SigningKit.h"

namespace tw6::fmt::sign {
namespace {

using test::Bytes;
using test::CborPairs;
using test::cborBytesOfLength;
using test::cborMap;
using test::cborText;
using test::cborUint;
using test::withPair;
using test::withoutKey;

// A well-formed payload: one record, 64-byte signature.
SignPayload samplePayload() {
    SignPayload p;
    p.sig_version = 1;
    p.publisher_id = "com.example.pub";
    // One record's worth of bytes, the smallest length the decoder accepts. It differs from the
    // signature's filler, so mixing up the two fields would show.
    p.records = Bytes(40, 0x11);
    p.signature.fill(0x22);
    p.signing_time = 1700000000;
    return p;
}

void expectError(const Result<SignPayload>& r, ErrorCode code, const std::string& message) {
    ASSERT_FALSE(r.ok()) << "expected failure: " << message;
    EXPECT_EQ(r.error().code, code);
    EXPECT_EQ(r.error().message, message);
}

// ---------------------------------------------------------------- slot ----

TEST(SignSlot, AcceptsChunkFollowedByZeroPaddingAndZerosUpToTheFooter) {
    const SignPayload want = samplePayload();
    const Bytes payload = test::encodeSignPayload(want);
    // The tail counts all bytes after the crc trailer, so 0 means that the slot ends right at the
    // trailer and even padding may be absent.
    for (std::size_t tail : {std::size_t(0), std::size_t(4), std::size_t(100)}) {
        const Bytes slot = test::frameSlot(chunk::kSign, 0, 0, payload, tail);
        auto r = parseSignSlot(slot);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->sig_version, 1u);
        EXPECT_EQ(r->publisher_id, want.publisher_id);
        EXPECT_EQ(r->records, want.records);
        EXPECT_EQ(r->signature, want.signature);
        EXPECT_EQ(r->signing_time, want.signing_time);
    }
}

struct SlotCase {
    const char* name;
    Bytes slot;
    ErrorCode code;
    std::string message;
};

// Works on its own copy, so the good slot can be reused. XOR with 1 changes whatever byte is
// there, turning a zero into 1, and at() throws if the offset lies outside the buffer.
Bytes corruptAt(Bytes b, std::size_t at) {
    b.at(at) ^= 0x01;
    return b;
}

TEST(SignSlot, RefusesEverySlotThatIsNotExactlyOneCleanSignChunk) {
    const Bytes payload = test::encodeSignPayload(samplePayload());
    const Bytes good = test::frameSlot(chunk::kSign, 0, 0, payload, 8);
    // The header takes 24 bytes and the trailer 4, so a slot needs at least 28 bytes, which is why
    // 27 is refused. Bytes from crcAt + 4 onwards must be zero.
    const std::size_t crcAt = 24 + payload.size();
    Bytes lengthTooBig = good;
    storeLe64(lengthTooBig.data() + 8, payload.size() + 9);  // slot room is payload + 8

    // Framing faults are SignMissing; a chunk that frames correctly but holds a bad payload is
    // SignInvalid, as the 28-byte row shows. Flags 9 is 8 plus 1, and the message names just the
    // unknown bit 0x8, so that test precedes the rule about critical chunks. The type 0x00474953
    // is stored low byte first, as S, I, G and a zero byte, which is printed escaped.
    const std::vector<SlotCase> cases = {
        {"27 bytes", Bytes(27, 0), ErrorCode::SignMissing,
         "SIGNED flag set but the signature slot holds only 27 bytes (no SIGN chunk)"},
        {"empty slot", Bytes{}, ErrorCode::SignMissing,
         "SIGNED flag set but the signature slot holds only 0 bytes (no SIGN chunk)"},
        {"unknown header flag", test::frameSlot(chunk::kSign, 9, 0, payload, 0), ErrorCode::SignMissing,
         "SIGNED flag set but the signature slot does not frame a chunk (chunk 'SIGN' carries unknown flag "
         "bits 0x8)"},
        {"other type", test::frameSlot(chunk::kMtad, 0, 0, payload, 0), ErrorCode::SignMissing,
         "SIGNED flag set but the signature slot frames 'MTAD', not SIGN"},
        {"unprintable type", test::frameSlot(0x00474953u, 0, 0, payload, 0), ErrorCode::SignMissing,
         "SIGNED flag set but the signature slot frames 'SIG\\x00', not SIGN"},
        {"critical", test::frameSlot(chunk::kSign, 1, 0, payload, 0), ErrorCode::SignMissing,
         "SIGN chunk must be ancillary with uid 0 (flags=1 uid=0)"},
        {"numbered", test::frameSlot(chunk::kSign, 0, 7, payload, 0), ErrorCode::SignMissing,
         "SIGN chunk must be ancillary with uid 0 (flags=0 uid=7)"},
        {"declared length past the slot", lengthTooBig, ErrorCode::SignMissing,
         "SIGN chunk declares " + std::to_string(payload.size() + 9) + " payload bytes but the slot holds only " +
             std::to_string(payload.size() + 8)},
        {"payload byte damaged", corruptAt(good, 30), ErrorCode::SignMissing, "SIGN chunk fails its crc32c trailer"},
        {"trailer damaged", corruptAt(good, crcAt), ErrorCode::SignMissing, "SIGN chunk fails its crc32c trailer"},
        {"non-zero right after trailer", corruptAt(good, crcAt + 4), ErrorCode::SignMissing,
         "signature slot carries non-zero bytes past the SIGN chunk"},
        {"non-zero last byte", corruptAt(good, good.size() - 1), ErrorCode::SignMissing,
         "signature slot carries non-zero bytes past the SIGN chunk"},
        {"28-byte empty SIGN chunk", test::frameSlot(chunk::kSign, 0, 0, {}, 0), ErrorCode::SignInvalid,
         "SIGN payload: not a CBOR map (truncated CBOR item)"},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(parseSignSlot(c.slot), c.code, c.message);
    }
}

TEST(SignSlot, HugeDeclaredLengthIsRefusedWithoutOverflow) {
    // The slot is 32 bytes long, which leaves room for 4 after header and trailer. Adding 28 to
    // the declared length would wrap around to 27 and look as if it fitted, so the length has to
    // be compared with the room that is left.
    Bytes slot = test::frameSlot(chunk::kSign, 0, 0, {}, 4);
    storeLe64(slot.data() + 8, ~std::uint64_t{0});
    expectError(parseSignSlot(slot), ErrorCode::SignMissing,
                "SIGN chunk declares 18446744073709551615 payload bytes but the slot holds only 4");
}

// ------------------------------------------------------------- payload ----

struct PayloadCase {
    const char* name;
    Bytes payload;
    std::string message;  // every payload failure is SignInvalid
};

TEST(SignPayloadDecoding, RefusesMalformedPayloadsWithTheFirstFaultInCheckOrder) {
    const CborPairs good = test::signPairs(samplePayload());
    Bytes trailing = cborMap(good);
    trailing.push_back(0x00);
    CborPairs swapped = good;
    // Keys now start 2, 1, which breaks the ascending order.
    std::swap(swapped[0], swapped[1]);
    CborPairs repeated = good;
    // Puts a second key 1 directly behind the first. Equal neighbours are reported as a duplicate,
    // a different message from the one for keys that descend.
    repeated.insert(repeated.begin() + 1, {1, cborUint(1)});

    // Each fault carries the one message expected for it. Where several keys are missing the
    // lowest is named, so 1 comes before 5. Wrong value types give the plain CBOR message without
    // the SIGN payload prefix. A records length of 0 is refused although it is a multiple of 40,
    // because at least one record is required.
    const std::vector<PayloadCase> cases = {
        {"array instead of map", Bytes{0x80}, "SIGN payload: not a CBOR map (expected map)"},
        {"empty input", Bytes{}, "SIGN payload: not a CBOR map (truncated CBOR item)"},
        {"keys out of order", cborMap(swapped), "SIGN payload: map keys not in ascending order"},
        {"key repeated", cborMap(repeated), "SIGN payload: duplicate map key"},
        {"key 0", cborMap(withPair(good, 0, cborUint(0))), "SIGN payload: unknown key 0"},
        // Key 6 is refused as it is met, before missing keys are looked for.
        {"keys 1 to 6 without 3", cborMap(withPair(withoutKey(good, 3), 6, cborUint(0))), "SIGN payload: unknown key 6"},
        {"missing key 3", cborMap(withoutKey(good, 3)), "SIGN payload: missing key 3"},
        {"missing keys 1 and 5", cborMap(withoutKey(withoutKey(good, 1), 5)), "SIGN payload: missing key 1"},
        {"empty map", Bytes{0xA0}, "SIGN payload: missing key 1"},
        {"version as text", cborMap(withPair(good, 1, cborText("1"))), "expected unsigned integer"},
        {"publisher_id as bytes", cborMap(withPair(good, 2, cborBytesOfLength(3))), "expected text string"},
        {"records as text", cborMap(withPair(good, 3, cborText("r"))), "expected byte string"},
        {"signing_time as bytes", cborMap(withPair(good, 5, cborBytesOfLength(8))), "expected unsigned integer"},
        {"signature 63 bytes", cborMap(withPair(good, 4, cborBytesOfLength(63))),
         "SIGN payload: signature must be 64 bytes (got 63)"},
        {"signature 65 bytes", cborMap(withPair(good, 4, cborBytesOfLength(65))),
         "SIGN payload: signature must be 64 bytes (got 65)"},
        {"byte after the map", trailing, "SIGN payload: trailing bytes (trailing bytes after CBOR value)"},
        {"sig_version 2", cborMap(withPair(good, 1, cborUint(2))), "SIGN payload: sig_version 2 (this reader supports 1)"},
        {"records 0 bytes", cborMap(withPair(good, 3, cborBytesOfLength(0))),
         "SIGN payload: records length 0 is not a positive multiple of 40"},
        {"records 41 bytes", cborMap(withPair(good, 3, cborBytesOfLength(41))),
         "SIGN payload: records length 41 is not a positive multiple of 40"},
        // An empty publisher_id is looked at only after version and records.
        {"empty id and version 2", cborMap(withPair(withPair(good, 2, cborText("")), 1, cborUint(2))),
         "SIGN payload: sig_version 2 (this reader supports 1)"},
        {"empty id and records 41", cborMap(withPair(withPair(good, 2, cborText("")), 3, cborBytesOfLength(41))),
         "SIGN payload: records length 41 is not a positive multiple of 40"},
        {"empty id", cborMap(withPair(good, 2, cborText(""))), "SIGN payload: empty publisher_id"},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(decodeSignPayload(c.payload), ErrorCode::SignInvalid, c.message);
    }
}

TEST(SignPayloadDecoding, KeepsPublisherIdBytesAndLargeValuesAsStored) {
    SignPayload p = samplePayload();
    // The explicit length keeps what follows the NUL: the id is the six bytes p, u, b, FF, 00 and
    // i. Without it the string would end at the NUL and the test would lose its point.
    p.publisher_id = std::string("pub\xFF\x00id", 6);  // not UTF-8, embedded NUL
    p.records = Bytes(80, 0x5A);
    // The largest 64-bit value must survive encoding and decoding without being narrowed or taken
    // as negative.
    p.signing_time = ~std::uint64_t{0};
    auto r = decodeSignPayload(test::encodeSignPayload(p));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->publisher_id, p.publisher_id);
    EXPECT_EQ(r->records, p.records);
    EXPECT_EQ(r->signing_time, p.signing_time);
}

// ---------------------------------------------------------- transcript ----

TEST(Transcript, RecordLayoutIsLittleEndianFieldsThenHash) {
    Hash128 h;
    // Sixteen different bytes, A0 to AF, so a hash written in the wrong order would be noticed.
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(0xA0 + i);
    Bytes out{0xEE};  // appends, never overwrites
    appendTranscriptRecord(out, chunk::kSmpl, 1, 10, 0, h);
    // After the existing EE come type, flags, length and uid in 4, 4, 8 and 8 bytes. The type is
    // stored low byte first, which makes it read as the letters SMPL.
    Bytes want{0xEE, 0x53, 0x4D, 0x50, 0x4C, 0x01, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    want.insert(want.end(), h.begin(), h.end());
    EXPECT_EQ(out, want);

    // No byte repeats within a field, so a swapped or truncated field shows up. The second record
    // starts at 1 + 40 = 41, its fields end at 65 and its hash fills the rest up to 81.
    appendTranscriptRecord(out, 0x04030201u, 0x0807u, 0x1112131415161718ull, 0x2122232425262728ull, h);
    ASSERT_EQ(out.size(), 81u);
    const Bytes second(out.begin() + 41, out.begin() + 65);
    EXPECT_EQ(second, (Bytes{1, 2, 3, 4, 0x07, 0x08, 0, 0, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,
                             0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21}));
}

TEST(Transcript, ParseRecordsReadsBackWhatWasAppendedAndIgnoresATornTail) {
    Hash128 h1{}, h2{};
    h1.fill(1);
    h2.fill(2);
    Bytes t;
    appendTranscriptRecord(t, chunk::kAudi, 1, 500, 12, h1);
    appendTranscriptRecord(t, chunk::kPeak, 0, 7, 0, h2);
    // One byte short of a third record. The 119 bytes must give two records, and the 39 bytes
    // alone at the end of the test must give none.
    t.insert(t.end(), 39, 0xFF);
    const auto recs = transcript::parseRecords(t);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].type, chunk::kAudi);
    EXPECT_EQ(recs[0].flags, 1u);
    EXPECT_EQ(recs[0].length, 500u);
    EXPECT_EQ(recs[0].uid, 12u);
    EXPECT_EQ(recs[0].hash, h1);
    EXPECT_EQ(recs[1].type, chunk::kPeak);
    EXPECT_EQ(recs[1].hash, h2);
    EXPECT_TRUE(transcript::parseRecords(Bytes(39, 0)).empty());
}

TEST(Transcript, ChunkNamesUseThePrintableTypeAndDecimalUid) {
    transcript::Rec r;
    r.type = chunk::kSmpl;
    r.uid = 0;
    EXPECT_EQ(transcript::chunkName(r), "'SMPL' uid 0");
    r.type = chunk::kAudi;
    // The largest uid must print as an unsigned decimal; read as signed it would come out as -1.
    r.uid = 18446744073709551615ull;
    EXPECT_EQ(transcript::chunkName(r), "'AUDI' uid 18446744073709551615");
    // Low byte first this is 41 41 41 7F: three letters A and the DEL character, which is not
    // printable and appears as an escape.
    r.type = 0x7F414141u;
    r.uid = 3;
    EXPECT_EQ(transcript::chunkName(r), "'AAA\\x7F' uid 3");
}

// ------------------------------------------------------ signed message ----

TEST(SignedMessage, IsDomainThenTimeThenBlake2b256OfTheRecords) {
    const Bytes records = test::transcriptOf({{chunk::kMtad, 1, 0, Bytes{1, 2, 3}}});
    const std::uint64_t time = 0x0102030405060708ull;
    const auto m = signMessage(records, time);
    // 20 bytes of domain, 8 of time and 32 of digest. The domain is written without a terminating
    // zero, so the time begins at byte 20, low byte first.
    ASSERT_EQ(m.size(), 60u);
    const std::string domain = "zov6 library sign v1";
    EXPECT_EQ(std::string(m.begin(), m.begin() + 20), domain);
    EXPECT_EQ(Bytes(m.begin() + 20, m.begin() + 28), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
    const Hash256 digest = blake2b256(records);
    EXPECT_EQ(Bytes(m.begin() + 28, m.end()), Bytes(digest.begin(), digest.end()));

    EXPECT_EQ(signMessage(records, time), m);
    EXPECT_NE(signMessage(records, time + 1), m);
    Bytes other = records;
    // Byte 39 is the last byte of the single record, part of its chunk hash, so a change at the
    // very end must still alter the message.
    other[39] ^= 1;
    EXPECT_NE(signMessage(other, time), m);
}

TEST(SignedMessage, EmptyRecordsHashTheEmptyInput) {
    // decodeSignPayload refuses empty records, but a live transcript is empty when a file has lost
    // all its chunks. The message must then keep its full length and hold the digest of empty
    // input.
    const auto m = signMessage({}, 0);
    ASSERT_EQ(m.size(), 60u);
    const Hash256 empty = blake2b256({});
    EXPECT_EQ(Bytes(m.begin() + 28, m.end()), Bytes(empty.begin(), empty.end()));
}

}  // namespace
}  // namespace tw6::fmt::sign
