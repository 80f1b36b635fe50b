/*
 * Checks the SUMM chunk in both directions: hex payloads are decoded and compared by member, and
 * summaries are encoded and compared as hex. Reading and writing are not symmetric: empty lists
 * are accepted but not written back, while keys 1, 8, 13 and 14 are written even when they were
 * absent. Encoding can fail too, because a thumbnail has one permitted size.
 */
#include "format/SummChunk.h"

#include "format/CborReader.h"
#include "support/HexBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw6::fmt {
namespace {

using test::hexBytes;
using test::hexMap;
using test::toHex;

SummData decodeOk(const std::vector<std::uint8_t>& payload) {
    auto r = decodeSumm(payload);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? r.value() : SummData{};
}

// A failure is reported and gives an empty string, which cannot pass for a payload: even the
// smallest has nine bytes.
std::string encodeHex(const SummData& summary) {
    auto r = encodeSumm(summary);
    EXPECT_TRUE(r.ok()) << r.error().message;
    return r.ok() ? toHex(r.value()) : std::string();
}

// The bytes run from 255 down to 0, so a shifted or reversed copy would show. The head 59 0100
// spells the length 256 by hand and has to agree with kSummThumbnailBytes.
std::string thumbnailHex() {
    std::vector<std::uint8_t> t(kSummThumbnailBytes);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(255 - i);
    return "59 0100 " + toHex(t);
}

// A0 is a map without entries. Decoding it still sets present, and encoding then writes zero under
// keys 1, 8, 13 (0D) and 14 (0E).
TEST(SummChunk, EmptyMapIsAPresentSummaryThatWritesItsAlwaysKeys) {
    const SummData summary = decodeOk(hexBytes("A0"));
    SummData expected;
    expected.present = true;
    EXPECT_EQ(summary, expected);
    EXPECT_EQ(encodeHex(summary), "A4 01 00 08 00 0D 00 0E 00");
}

// A summary marked absent is encoded like any other, so a caller cannot rely on encodeSumm() to
// leave it out.
TEST(SummChunk, EncodingIgnoresPresence) {
    SummData summary;
    summary.present = false;
    summary.sample_count = 3;
    EXPECT_EQ(encodeHex(summary), "A4 01 03 08 00 0D 00 0E 00");
}

TEST(SummChunk, FullSummaryRoundTripsWithUnknownKeysInPlace) {
    const std::string thumb = thumbnailHex();
    // This holds the four keys that are always written and no empty list, which is why the bytes
    // can come back unchanged. The unknown keys lie before, between and after the known ones to
    // exercise the merge.
    const auto payload = hexMap({
        {0, "F4"},
        {1, "03"},
        {2, "82 82 01 02 82 19012C 01"},
        {3, "81 82 00 03"},
        {4, "82 82 05 01 82 05 02"},  // repeated id: kept as stored
        {5, "82 19AC44 19BB80"},
        {6, "81 18 18"},
        {7, "82 01 02"},
        {8, "19 0100"},
        {9, "61 39"},
        {10, "A1 01 80"},
        {11, "F9 3C00"},
        {12, thumb},
        {13, "18 64"},
        {14, "19 0408"},
        {16, "A1 00 44 00000000"},
        {1000, "80"},
    });
    const SummData s = decodeOk(payload);
    EXPECT_TRUE(s.present);
    EXPECT_EQ(s.sample_count, 3u);
    EXPECT_EQ(s.band_histogram, (SummHistogram{{1, 2}, {300, 1}}));
    EXPECT_EQ(s.articulation_histogram, (SummHistogram{{0, 3}}));
    EXPECT_EQ(s.layer_histogram, (SummHistogram{{5, 1}, {5, 2}}));
    EXPECT_EQ(s.sample_rates, (std::vector<std::uint64_t>{44100, 48000}));
    EXPECT_EQ(s.bit_depths, (std::vector<std::uint64_t>{24}));
    EXPECT_EQ(s.channel_counts, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(s.total_frames, 256u);
    ASSERT_EQ(s.thumbnail.size(), 256u);
    EXPECT_EQ(s.thumbnail[0], 255);
    EXPECT_EQ(s.thumbnail[255], 0);
    EXPECT_EQ(s.smpl_bytes, 100u);
    EXPECT_EQ(s.peak_bytes, 1032u);
    std::vector<std::uint64_t> extraKeys;
    for (const RawKv& kv : s.extras) extraKeys.push_back(kv.key);
    EXPECT_EQ(extraKeys, (std::vector<std::uint64_t>{0, 9, 10, 11, 16, 1000}));
    // Index 4 is key 16, the fifth of the unknown keys.
    EXPECT_EQ(toHex(s.extras[4].value), "A1 00 44 00 00 00 00");

    EXPECT_EQ(encodeHex(s), toHex(payload));
}

// An empty array (80) decodes to the same state as an absent key, so keys 2 and 5 are gone after
// encoding. The unknown key 9 stays and lands between 8 and 13.
TEST(SummChunk, EmptyListsAreLeftOutAndTheRestAlwaysWritten) {
    const SummData s = decodeOk(hexMap({{2, "80"}, {5, "80"}, {9, "00"}}));
    EXPECT_TRUE(s.band_histogram.empty());
    EXPECT_TRUE(s.sample_rates.empty());
    EXPECT_EQ(encodeHex(s),
              toHex(hexMap({{1, "00"}, {8, "00"}, {9, "00"}, {13, "00"}, {14, "00"}})));
}

// Size 0 is not among these: an empty member means no thumbnail, and key 12 is left out. Decoding
// is stricter and refuses a stored byte string of length zero.
TEST(SummChunk, ThumbnailOfAnotherSizeIsRefusedOnEncode) {
    for (std::size_t size : {1u, 255u, 257u, 512u}) {
        SCOPED_TRACE(size);
        SummData s;
        s.thumbnail.assign(size, 0);
        auto r = encodeSumm(s);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::ModelInvalid);
        EXPECT_EQ(r.error().message,
                  "SUMM thumbnail must be exactly 256 bytes (128 int8 min/max pairs); got " +
                      std::to_string(size));
    }
}

TEST(SummChunk, ListValueWritersUseShortestHeads) {
    EXPECT_EQ(toHex(encodeHistogram({})), "80");
    EXPECT_EQ(toHex(encodeHistogram({{1, 2}, {300, 0}})), "82 82 01 02 82 19 01 2C 00");
    EXPECT_EQ(toHex(encodeUintArray({})), "80");
    // 24 is the first value that no longer fits in the head, hence 18 18, and 65536 is the first
    // that needs four bytes.
    EXPECT_EQ(toHex(encodeUintArray({0, 24, 65536})), "83 00 18 18 1A 00 01 00 00");
}

// Id 9 comes twice, with 2 in between; sorting or merging the entries would break the byte-exact
// round trip. finish() then shows that the reader stands at the end of the bytes.
TEST(SummChunk, HistogramReaderKeepsEntriesInStoredOrder) {
    const auto bytes = hexBytes("83 82 09 01 82 02 07 82 09 03");
    CborReader reader(bytes);
    auto h = decodeHistogram(reader, "band_histogram");
    ASSERT_TRUE(h.ok()) << h.error().message;
    EXPECT_EQ(h.value(), (SummHistogram{{9, 1}, {2, 7}, {9, 3}}));
    EXPECT_TRUE(reader.finish().ok());
}

struct SummFailure {
    const char* what;
    std::vector<std::uint8_t> payload;
    ErrorCode code;
    std::string message;
};

TEST(SummChunk, MalformedPayloadsFailWithTheirCodeAndMessage) {
    // The head states 257 and 257 bytes follow, so the value is well-formed and only the size rule
    // can refuse it.
    const std::string longThumb = "59 0101 " + toHex(std::vector<std::uint8_t>(257, 0x7F));
    // The top-level map is depth 1 here, so it takes four nested arrays to reach 5 and pass the
    // limit. The absurd histogram length promises 2^63 - 1 entries with none behind it, and must
    // fail on the first missing item, not on an allocation.
    const std::vector<SummFailure> cases = {
        {"empty thumbnail", hexMap({{12, "40"}}), ErrorCode::ModelInvalid,
         "SUMM thumbnail must be exactly 256 bytes; got 0"},
        {"short thumbnail", hexMap({{12, "42 0000"}}), ErrorCode::ModelInvalid,
         "SUMM thumbnail must be exactly 256 bytes; got 2"},
        {"long thumbnail", hexMap({{12, longThumb}}), ErrorCode::ModelInvalid,
         "SUMM thumbnail must be exactly 256 bytes; got 257"},
        {"thumbnail as text", hexMap({{12, "61 00"}}), ErrorCode::CborType, "expected byte string"},
        {"band triple", hexMap({{2, "81 83 03 07 01"}}), ErrorCode::ModelInvalid,
         "SUMM band_histogram entries must be [id,count] pairs"},
        {"articulation single", hexMap({{3, "82 82 01 01 81 02"}}), ErrorCode::ModelInvalid,
         "SUMM articulation_histogram entries must be [id,count] pairs"},
        {"layer empty entry", hexMap({{4, "81 80"}}), ErrorCode::ModelInvalid,
         "SUMM layer_histogram entries must be [id,count] pairs"},
        {"histogram entry a plain integer", hexMap({{2, "81 03"}}), ErrorCode::CborType,
         "expected array"},
        {"histogram count a float", hexMap({{2, "81 82 03 F9 3C00"}}), ErrorCode::CborType,
         "expected unsigned integer"},
        {"histogram not an array", hexMap({{2, "03"}}), ErrorCode::CborType, "expected array"},
        {"rate a text", hexMap({{5, "81 61 61"}}), ErrorCode::CborType, "expected unsigned integer"},
        {"sample count a bool", hexMap({{1, "F5"}}), ErrorCode::CborType, "expected unsigned integer"},
        {"top level an array", hexBytes("80"), ErrorCode::CborType, "expected map"},
        {"keys descending", hexMap({{8, "00"}, {1, "00"}}), ErrorCode::CborNonCanonical,
         "map keys not in ascending order"},
        {"key repeated", hexMap({{16, "00"}, {16, "00"}}), ErrorCode::CborDuplicateKey,
         "duplicate map key"},
        {"kept value nests too deep", hexMap({{9, "81 81 81 81 00"}}), ErrorCode::CborDepth,
         "container nesting exceeds depth 4"},
        {"kept value non-canonical head", hexMap({{16, "18 05"}}), ErrorCode::CborNonCanonical,
         "integer/length not in shortest form"},
        {"trailing byte", hexBytes("A0 A0"), ErrorCode::CborNonCanonical,
         "trailing bytes after CBOR value"},
        {"absurd histogram length", hexBytes("A1 02 9B 7FFFFFFFFFFFFFFF"),
         ErrorCode::CborNonCanonical, "truncated CBOR item"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = decodeSumm(c.payload);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().message, c.message);
    }
}

}  // namespace
}  // namespace tw6::fmt
