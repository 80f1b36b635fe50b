/*
 * Tests the encoder and the parser of the profile blob against each other and against hand-placed
 * bytes. A blob is a 12-byte head (magic, version, entry count) followed by a 32-byte head for
 * each articulation, with the card, if there is one, directly behind its own head. The refusal
 * tests hand over one broken input at a time and compare the exact message, so moving a check
 * before another can change which message an input gets.
 */
#include "analysis/PhysicalProfileBlob.h"

#include "analysis/CardKernels.h"
#include "analysis/PhysicalCard.h"
#include "support/PhysicalCards.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tw6::lib {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A real card of `strikes` hits (kind 4, hi-hat).
Bytes realCard(int strikes) {
    const auto a = test::syntheticHit(4000, 300.0, 1);
    const auto b = test::syntheticHit(4000, 330.0, 2);
    std::vector<std::span<const float>> hits = {a, b};
    // With one strike the second hit is dropped. More than two would add empty spans, so callers
    // pass 1 or 2.
    hits.resize(static_cast<std::size_t>(strikes));
    const auto descriptor = test::sampleDescriptor();
    return physical::cardFromHits(4, descriptor, hits);
}

// Overwrites n bytes at `at` with the low bytes of v, lowest first: 1025 in 4 bytes becomes 01 04
// 00 00. It does not grow b, so at + n must lie within it.
void putLe(Bytes& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(ProfileBlob, RoundTripsAndLocatesEveryCard) {
    const Bytes one = realCard(1);
    const Bytes two = realCard(2);
    const std::vector<ArticulationMeasurement> in = {
        {0, kProfileBuilt, {7}, one},
        {3, kProfileNoHits, {}, {}},
        {40, kProfileBuilt, {9, 8}, two},
    };
    auto blob = encodeProfileBlob(in);
    ASSERT_TRUE(blob.ok()) << blob.error().message;
    // The entry without a card still takes its 32-byte head, so three heads are counted but only
    // two cards.
    EXPECT_EQ(blob->size(), 12 + 3 * 32 + one.size() + two.size());
    EXPECT_EQ(Bytes(blob->begin(), blob->begin() + 12), (Bytes{'T', 'W', 'A', 'M', 1, 0, 0, 0, 3, 0, 0, 0}));

    auto parsed = parseProfileBlob(blob.value());
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    ASSERT_EQ(parsed->size(), 3u);
    const auto& p = parsed.value();
    EXPECT_EQ(p[0].articulationId, 0u);
    EXPECT_EQ(p[0].sampleUids, (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(p[0].cardOffset, 12u + 32u);
    EXPECT_EQ(p[0].cardLength, one.size());
    // The parsed entry repeats the checksum that the card itself carries in its bytes 12 to 15.
    std::uint32_t crc = 0;
    std::memcpy(&crc, one.data() + 12, 4);
    EXPECT_EQ(p[0].cardCrc, crc);
    EXPECT_EQ(p[0].drumType, static_cast<std::uint32_t>(DrumType::HiHat));
    EXPECT_EQ(p[0].descriptor, test::sampleDescriptor());

    EXPECT_EQ(p[1].articulationId, 3u);
    EXPECT_EQ(p[1].profileState, kProfileNoHits);
    EXPECT_TRUE(p[1].sampleUids.empty());
    // Without a card the offset is 0 and not the place where a card would have started; the
    // checksum, drum type and descriptor fall back to empty values as well.
    EXPECT_EQ(p[1].cardOffset, 0u);
    EXPECT_EQ(p[1].cardLength, 0u);
    EXPECT_EQ(p[1].cardCrc, 0u);
    EXPECT_EQ(p[1].drumType, static_cast<std::uint32_t>(DrumType::Unknown));
    EXPECT_EQ(p[1].descriptor, (std::array<double, 57>{}));

    EXPECT_EQ(p[2].sampleUids, (std::vector<std::uint64_t>{9, 8}));
    // Blob head, first entry head and card, the bare head of articulation 3, then the head of this
    // entry.
    EXPECT_EQ(p[2].cardOffset, 12u + 32u + one.size() + 32u + 32u);
    EXPECT_EQ(Bytes(blob->begin() + p[2].cardOffset, blob->begin() + p[2].cardOffset + p[2].cardLength), two);
}

TEST(ProfileBlob, AnArticulationWithoutHitsIsFortyFourBytes) {
    auto blob = encodeProfileBlob(std::vector<ArticulationMeasurement>{{5, kProfileNoHits, {}, {}}});
    ASSERT_TRUE(blob.ok());
    // After the 12-byte head come the id 5 in eight bytes and the state 2 at byte 20. The resize
    // fills the remaining 23 bytes with zeros, which stand for no uids and no card.
    Bytes expected = {'T', 'W', 'A', 'M', 1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 2};
    expected.resize(44, 0);
    EXPECT_EQ(blob.value(), expected);
    EXPECT_TRUE(parseProfileBlob(blob.value()).ok());
}

TEST(ProfileBlob, EncodingRefusals) {
    const Bytes card = realCard(1);
    std::vector<ArticulationMeasurement> many(kMaxProfiledArticulations + 1);
    // Distinct ids leave the number of entries as the reason for refusal, not a repeated id.
    for (std::size_t i = 0; i < many.size(); ++i) many[i].articulationId = i;
    // 273 entries of the largest card pass 16 MiB with the last one.
    std::vector<ArticulationMeasurement> huge(273, {0, kProfileBuilt, {}, Bytes(physical::kMaxCardBytes, 0)});
    // With cards of 61440 bytes, 273 entries take 12 + 273 * (32 + 61440) = 16781868 bytes, which
    // is 4652 more than 16 MiB.
    for (std::size_t i = 0; i < huge.size(); ++i) huge[i].articulationId = i;
    struct Case {
        const char* name;
        std::vector<ArticulationMeasurement> in;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no entries", {}, "E8230"},
        {"1025 entries", many, "E8230"},
        {"a repeated id", {{1, 2, {}, {}}, {1, 2, {}, {}}}, "E8231"},
        {"state 4", {{1, 4, {}, {}}}, "E8231"},
        {"three uids", {{1, 0, {1, 2, 3}, card}}, "E8231"},
        {"built without a card", {{1, 0, {1}, {}}}, "E8232"},
        {"a card without state 0", {{1, 1, {1}, card}}, "E8232"},
        {"a card over 61440 bytes", {{1, 0, {1}, Bytes(physical::kMaxCardBytes + 1, 0)}}, "E8233"},
        {"a blob over 16 MiB", huge, "E8233"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = encodeProfileBlob(c.in);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, fmt::ErrorCode::ModelInvalid);
        EXPECT_EQ(r.error().message, c.message);
    }
    // 272 entries come to 16720396 bytes and fit. Their zero-filled cards are accepted too:
    // encoding checks the length of a card but not its content, which is left to parsing.
    huge.pop_back();
    EXPECT_TRUE(encodeProfileBlob(huge).ok());
}

TEST(ProfileBlob, ReadingRefusals) {
    const Bytes one = realCard(1);
    const Bytes two = realCard(2);
    // Entry 0 at 12 (card at 44), entry 1 at 44 + one.size(), no card.
    auto blobOf = [&] {
        auto b = encodeProfileBlob(
            std::vector<ArticulationMeasurement>{{1, kProfileBuilt, {7}, one}, {2, kProfileNoHits, {}, {}}});
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this lambda
        // has to return one.
        EXPECT_TRUE(b.ok());
        return b.value();
    };
    const Bytes valid = blobOf();
    // Positions of the two entry heads. Within a head the id is at 0, the state at 8, the uid
    // count at 9, a reserved byte at 11, the card length at 12 and the two uids at 16 and 24; the
    // edits below use these offsets.
    const std::size_t e0 = 12, e1 = 44 + one.size();
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* message;
        // Only the cases of a zero or repeated uid override this default.
        fmt::ErrorCode code = fmt::ErrorCode::ModelInvalid;
    };
    // An edit that moves the end of the blob often has to correct the count as well, or an earlier
    // check would answer. For the card longer than the bytes left, the blob is cut at e1, the
    // count set to 1 and one more byte removed, so that the only entry asks for one byte more than
    // there is.
    const std::vector<Case> cases = {
        {"shorter than its head", [](Bytes& b) { b.resize(11); }, "E8234"},
        {"longer than 16 MiB", [](Bytes& b) { b.resize(kMaxProfileBlobBytes + 1); }, "E8234"},
        {"magic", [](Bytes& b) { b[3] = 'X'; }, "E8235"},
        {"version", [](Bytes& b) { b[4] = 2; }, "E8235"},
        {"count 0", [](Bytes& b) { putLe(b, 8, 0, 4); }, "E8236"},
        {"count 1025", [](Bytes& b) { putLe(b, 8, 1025, 4); }, "E8236"},
        {"count beyond the entry heads that fit", [&](Bytes& b) { putLe(b, 8, (b.size() - 12) / 32 + 1, 4); },
         "E8236"},
        {"an entry head cut short", [&](Bytes& b) { b.resize(e1 + 20); putLe(b, 8, 2, 4); }, "E8237"},
        {"a repeated id", [&](Bytes& b) { putLe(b, e1, 1, 8); }, "E8238"},
        {"state 4", [&](Bytes& b) { b[e1 + 8] = 4; }, "E8238"},
        {"three uids", [&](Bytes& b) { b[e0 + 9] = 3; }, "E8238"},
        {"reserved field", [&](Bytes& b) { b[e1 + 11] = 1; }, "E8238"},
        {"uid 0", [&](Bytes& b) { putLe(b, e0 + 16, 0, 8); }, "E8239", fmt::ErrorCode::UidLaw},
        {"the second uid repeats the first",
         [&](Bytes& b) { b[e0 + 9] = 2; putLe(b, e0 + 24, 7, 8); }, "E8239", fmt::ErrorCode::UidLaw},
        {"a uid beyond the count", [&](Bytes& b) { putLe(b, e0 + 24, 5, 8); }, "E8240"},
        {"a uid in an entry without uids", [&](Bytes& b) { putLe(b, e1 + 16, 5, 8); }, "E8240"},
        {"card longer than 61440", [&](Bytes& b) { putLe(b, e0 + 12, physical::kMaxCardBytes + 1, 4); }, "E8241"},
        {"card longer than the bytes left", [&](Bytes& b) { b.resize(e1); putLe(b, 8, 1, 4); b.pop_back(); },
         "E8241"},
        {"a built entry without a card", [&](Bytes& b) { b[e1 + 8] = 0; }, "E8242"},
        {"a card in an entry of state 1", [&](Bytes& b) { b[e0 + 8] = 1; }, "E8242"},
        {"a damaged card", [&](Bytes& b) { b[e0 + 32 + 500] ^= 1; }, "E8244"},
        {"uid count and strike count differ",
         [&](Bytes& b) {
             // Builds the blob anew with a single entry that names one uid but carries the intact
             // card of two strikes. A damaged card would be refused with E8244 instead, so the
             // card must stay whole for the two counts to be compared.
             b.resize(12);
             putLe(b, 8, 1, 4);
             Bytes head(32, 0);
             putLe(head, 0, 1, 8);
             head[9] = 1;
             putLe(head, 12, two.size(), 4);
             putLe(head, 16, 7, 8);
             b.insert(b.end(), head.begin(), head.end());
             b.insert(b.end(), two.begin(), two.end());
         },
         "E8243"},
        {"uids without a card", [&](Bytes& b) { b[e1 + 9] = 1; putLe(b, e1 + 16, 5, 8); }, "E8245"},
        {"a byte after the last entry", [](Bytes& b) { b.push_back(0); }, "E8246"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so no edit carries over into the next one.
        Bytes b = valid;
        c.damage(b);
        auto r = parseProfileBlob(b);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().message, c.message);
    }
}

}  // namespace
}  // namespace tw6::lib
