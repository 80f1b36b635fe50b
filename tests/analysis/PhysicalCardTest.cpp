/*
 * Checks that encodeCard and decodeCard carry a descriptor, a picture and one or two strikes
 * through a byte format without loss, and that bad values or bytes are refused with a specific
 * code. CardParts starts out valid; a test alters it and encodes it, then compares the decoded
 * card bit by bit through expectSameTable or expects a throw. The decoding tests damage the
 * encoded bytes instead. Damage to the body must be followed by reframeCard, or the length and
 * checksum tests refuse the card before the deeper check is reached.
 */
#include "analysis/PhysicalCard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "analysis/CardCoding.h"
#include "support/PhysicalCards.h"

namespace tw6::physical {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tw6::test::fullPicture;
using tw6::test::fullStrike;
using tw6::test::reframeCard;
using tw6::test::sampleDescriptor;
using tw6::test::thrownMessage;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Offsets inside a card with every row present.
constexpr std::size_t kDescriptorAt = 16;
// A 4-byte mask with one bit for each of the 32 slot rows, then 48 two-byte codes per row: 3076
// bytes. A row without finite values is left out, which moves everything after it, so these
// offsets fit only a full picture.
constexpr std::size_t kCellsTableBytes = 4 + 32 * 48 * 2;
// 472 is the 16-byte header plus 57 descriptor values of 8 bytes, which puts the spread table at
// byte 3548.
constexpr std::size_t kSpreadAt = 472 + kCellsTableBytes;

// Comparing bits rather than floats lets a NaN equal itself and tells -0 from +0, which == cannot
// do.
std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Stored values come back bit for bit, except NaN as the one quiet NaN and
// a zero as code 0 times the scale: +0, or -0 on the negative dB scales.
template <typename Table>
void expectSameTable(const Table& want, const Table& got, const char* name, float scale = 0.25f) {
    for (std::size_t r = 0; r < want.size(); ++r)
        for (std::size_t c = 0; c < want[r].size(); ++c) {
            const float w = want[r][c];
            // The scale matters only for the sign of a zero, so the default 0.25 serves for any
            // positive scale. A stored -0.0 is expected back as +0 there, but as -0 when the scale
            // is negative.
            const std::uint32_t expected = std::isnan(w) ? 0x7FC00000u : w == 0.0f ? bitsOf(0.0f * scale) : bitsOf(w);
            ASSERT_EQ(bitsOf(got[r][c]), expected) << name << "[" << r << "][" << c << "]";
        }
}

// Wraps a one-dimensional row as a table of one row so that expectSameTable can take it.
template <std::size_t N>
std::array<std::array<float, N>, 1> oneRow(const std::array<float, N>& row) {
    return {row};
}

void expectSameStrike(const Strike& want, const Strike& got) {
    expectSameTable(want.spectrum, got.spectrum, "spectrum");
    expectSameTable(oneRow(want.level), oneRow(got.level), "level");
    for (int i = 0; i < kWindowsPerStrike; ++i) {
        expectSameTable(want.windows[i].timbreLevel, got.windows[i].timbreLevel, "timbreLevel",
                        cardcoding::kScaleTimbreLevel);
        expectSameTable(want.windows[i].timbreSpread, got.windows[i].timbreSpread, "timbreSpread");
        expectSameTable(want.windows[i].correlation, got.windows[i].correlation, "correlation");
        expectSameTable(want.windows[i].resonance, got.windows[i].resonance, "resonance",
                        cardcoding::kScaleResonance);
    }
}

// Strikes are large; the test keeps them on the heap.
struct CardParts {
    std::array<double, kDescriptorValues> descriptor = sampleDescriptor();
    Picture picture = fullPicture();
    std::vector<Strike> strikes;

    explicit CardParts(int strikeCount) {
        for (int i = 0; i < strikeCount; ++i) strikes.push_back(fullStrike(i * 11));
    }
    // Const, so a test may encode the same damaged parts twice and meet the same refusal both
    // times.
    Bytes encode(std::uint8_t kind = 1) const { return encodeCard(kind, descriptor, picture, strikes); }
};

TEST(PhysicalCard, FullCardsHaveTheFormatsSizes) {
    // The second strike adds 26189 bytes; header, descriptor and picture are stored once whatever
    // the strike count.
    EXPECT_EQ(CardParts(1).encode().size(), 29969u);
    EXPECT_EQ(CardParts(2).encode().size(), 56158u);
}

TEST(PhysicalCard, RoundTripKeepsEveryStoredValue) {
    CardParts parts(2);
    // The negative zeros cover both signs of scale: cells and spread must come back as +0,
    // resonance as -0.
    parts.picture.cells[0][3] = -0.0f;
    parts.strikes[1].windows[2].resonance[5][6] = -0.0f;
    parts.picture.spread[1][4] = -0.0f;  // accepted as not negative
    const Bytes bytes = parts.encode(4);
    const Card card = decodeCard(bytes);

    EXPECT_EQ(card.kind, 4);
    for (int i = 0; i < kDescriptorValues; ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(card.descriptor[i]), std::bit_cast<std::uint64_t>(parts.descriptor[i]));
    expectSameTable(parts.picture.cells, card.picture.cells, "cells");
    expectSameTable(parts.picture.spread, card.picture.spread, "spread");
    expectSameTable(oneRow(parts.picture.tail), oneRow(card.picture.tail), "tail");
    ASSERT_EQ(card.strikes.size(), 2u);
    expectSameStrike(parts.strikes[0], card.strikes[0]);
    expectSameStrike(parts.strikes[1], card.strikes[1]);
    // Encoding the decoded card again gives the same bytes.
    EXPECT_EQ(encodeCard(card.kind, card.descriptor, card.picture, card.strikes), bytes);
}

TEST(PhysicalCard, FlagsAreRecomputedFromTheValues) {
    CardParts parts(1);
    // Empty slots 0 and 9 are absent rows; the stored flags are ignored.
    for (int b = 0; b < kPictureBands; ++b) parts.picture.cells[b][0] = parts.picture.cells[b][9] = kNaN;
    // One finite value is enough to keep the whole row, with its other 47 bands stored as NaN
    // codes.
    parts.picture.cells[30][9] = -66.0f;  // slot 9 gets one finite value back
    parts.picture.tail[3] = kNaN;
    // Clearing the flags would empty the picture if the encoder trusted them; the size and the
    // decoded flags below show that it looks at the values.
    parts.picture.filled.fill(false);
    const Bytes bytes = parts.encode();
    EXPECT_EQ(bytes.size(), 29969u - 48 * 2);  // slot 0's row of 48 codes is left out
    const Card card = decodeCard(bytes);
    for (int s = 0; s < kPictureSlots; ++s) EXPECT_EQ(card.picture.filled[s], s != 0) << s;
    for (int i = 0; i < kTailSlots; ++i) EXPECT_EQ(card.picture.tailFinite[i], i != 3) << i;
    EXPECT_TRUE(std::isnan(card.picture.cells[29][9]));
    EXPECT_EQ(card.picture.cells[30][9], -66.0f);
}

TEST(PhysicalCard, KindsFollowTheirOwnOrder) {
    using lib::DrumType;
    const int drumTypes[] = {0, 1, 2, 3, 4, 5, 6, 255};
    // The two numberings differ in the middle: type 2 becomes kind 4, while types 3 and 4 become
    // kinds 2 and 3. Type 5 and the values after it share kind 5.
    const int kinds[] = {0, 1, 4, 2, 3, 5, 5, 5};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(cardKindOf(static_cast<DrumType>(drumTypes[i])), kinds[i]) << drumTypes[i];
    const DrumType back[] = {DrumType::Kick, DrumType::Snare, DrumType::Tom, DrumType::Cymbal,
                             DrumType::HiHat, DrumType::Unknown, DrumType::Unknown};
    // Kind 6 maps to Unknown here, although decodeCard refuses a card that carries it.
    for (int k = 0; k < 7; ++k) EXPECT_EQ(drumTypeOfCardKind(static_cast<std::uint8_t>(k)), back[k]) << k;
}

TEST(PhysicalCard, EncodeRefusals) {
    struct Case {
        const char* what;
        std::function<void(CardParts&)> damage;
        const char* code;
    };
    // On the quarter-dB grid 0.3 would be code 1.2, so it is off the grid, and 8192 would be code
    // 32768, one past the int16 maximum. Timbre levels use a negative scale, so a level above 0 dB
    // would need a negative code.
    const Case cases[] = {
        {"no strike", [](CardParts& p) { p.strikes.clear(); }, "E8215"},
        {"three strikes", [](CardParts& p) { p.strikes.push_back(p.strikes[0]); p.strikes.push_back(p.strikes[0]); }, "E8215"},
        {"NaN descriptor", [](CardParts& p) { p.descriptor[56] = std::nan(""); }, "E8216"},
        {"infinite descriptor", [](CardParts& p) { p.descriptor[0] = -HUGE_VAL; }, "E8216"},
        {"negative spread", [](CardParts& p) { p.picture.spread[0][3] = -0.25f; }, "E8217"},
        {"NaN spread", [](CardParts& p) { p.picture.spread[1][47] = kNaN; }, "E8217"},
        {"infinite spread", [](CardParts& p) { p.picture.spread[1][0] = kInf; }, "E8217"},
        {"cell off the grid", [](CardParts& p) { p.picture.cells[2][2] = 0.3f; }, "E8213"},
        {"cell out of range", [](CardParts& p) { p.picture.cells[2][2] = 8192.0f; }, "E8212"},
        {"infinite cell in a stored row", [](CardParts& p) { p.picture.cells[2][2] = kInf; }, "E8214"},
        {"timbre level above 0 dB", [](CardParts& p) { p.strikes[0].windows[1].timbreLevel[0][0] = 1.0f; }, "E8212"},
        {"correlation off the grid", [](CardParts& p) { p.strikes[0].windows[2].correlation[0][0] = 0.5f; }, "E8213"},
    };
    for (const Case& c : cases) {
        CardParts parts(1);
        c.damage(parts);
        // The exception's message is the bare code, so it is compared whole; the type is checked
        // by a second call.
        EXPECT_EQ(thrownMessage([&] { parts.encode(); }), c.code) << c.what;
        EXPECT_THROW(parts.encode(), std::runtime_error) << c.what;
    }
}

TEST(PhysicalCard, InfinityDropsOnlyARowWithNothingFinite) {
    CardParts parts(1);
    // No band of slot 4 is finite, so the row is dropped and its infinities come back as NaN. A
    // single infinity among finite values is refused with E8214 instead.
    for (int b = 0; b < kPictureBands; ++b) parts.picture.cells[b][4] = b % 2 ? kInf : kNaN;
    const Card card = decodeCard(parts.encode());
    EXPECT_FALSE(card.picture.filled[4]);
    for (int b = 0; b < kPictureBands; ++b) EXPECT_TRUE(std::isnan(card.picture.cells[b][4]));
}

// Damages one named place of a valid one-strike card.
struct DecodeCase {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* code;
};

TEST(PhysicalCard, DecodeRefusals) {
    const Bytes good = CardParts(1).encode();
    // Writes the double least significant byte first, the order the card uses.
    auto putF64 = [](Bytes& b, std::size_t at, double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    };
    // The order of checks shows in the codes: size below 16, magic and version, kind with strike
    // count and length, checksum, then the body. The length field starts at byte 8, so adding 1 to
    // byte 9 claims 256 bytes too many. In the spread table, mask 0x07 names a third row where two
    // exist, 0xFFFF is code -1, or -0.25 dB, and 0x8000 is the NaN code.
    const DecodeCase cases[] = {
        {"15 bytes", [](Bytes& b) { b.resize(15); }, "E8203"},
        {"empty", [](Bytes& b) { b.clear(); }, "E8203"},
        {"bad magic", [](Bytes& b) { b[3] = 'G'; }, "E8204"},
        {"version 2", [](Bytes& b) { b[4] = 2; }, "E8204"},
        {"version 256", [](Bytes& b) { b[4] = 0; b[5] = 1; }, "E8204"},
        {"kind 6", [](Bytes& b) { b[6] = 6; }, "E8205"},
        {"no strikes", [](Bytes& b) { b[7] = 0; }, "E8205"},
        {"three strikes", [](Bytes& b) { b[7] = 3; }, "E8205"},
        {"one extra byte", [](Bytes& b) { b.push_back(0); }, "E8205"},
        {"one byte less", [](Bytes& b) { b.pop_back(); }, "E8205"},
        {"length field too large", [](Bytes& b) { b[9] += 1; }, "E8205"},
        {"body byte flipped", [](Bytes& b) { b[1000] ^= 0x10; }, "E8206"},
        {"CRC field flipped", [](Bytes& b) { b[15] ^= 0x80; }, "E8206"},
        {"NaN descriptor", [&](Bytes& b) { putF64(b, kDescriptorAt + 8 * 9, std::nan("")); reframeCard(b); }, "E8207"},
        {"infinite descriptor", [&](Bytes& b) { putF64(b, kDescriptorAt, HUGE_VAL); reframeCard(b); }, "E8207"},
        {"header only", [](Bytes& b) { b.resize(16); reframeCard(b); }, "E8200"},
        {"one byte less, reframed", [](Bytes& b) { b.pop_back(); reframeCard(b); }, "E8200"},
        {"spread mask bit 2", [](Bytes& b) { b[kSpreadAt] = 0x07; reframeCard(b); }, "E8201"},
        {"negative spread code", [](Bytes& b) { b[kSpreadAt + 4] = 0xFF; b[kSpreadAt + 5] = 0xFF; reframeCard(b); }, "E8208"},
        {"spread NaN code", [](Bytes& b) { b[kSpreadAt + 6] = 0x00; b[kSpreadAt + 7] = 0x80; reframeCard(b); }, "E8208"},
        {"one extra byte, reframed", [](Bytes& b) { b.push_back(0); reframeCard(b); }, "E8209"},
    };
    // Proves the undamaged card decodes, so each refusal below comes from its damage alone.
    ASSERT_NO_THROW(decodeCard(good));
    for (const DecodeCase& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        EXPECT_EQ(thrownMessage([&] { decodeCard(bytes); }), c.code) << c.what;
        EXPECT_THROW(decodeCard(bytes), std::runtime_error) << c.what;
    }
}

TEST(PhysicalCard, HeaderOfExactlySixteenBytesFailsAtTheFirstDescriptorValue) {
    // The length field holds 16 and the zero checksum matches the empty body, so the header passes
    // and reading stops at the missing descriptor.
    Bytes header = {'T', 'W', 'P', 'F', 1, 0, 0, 1, 16, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(thrownMessage([&] { decodeCard(header); }), "E8200");
}

TEST(PhysicalCard, SpreadRowAbsentFromTheMaskIsRefused) {
    // A body that only the low-level writer can produce: the spread's second
    // row is missing, which the encoder would never allow.
    using namespace cardcoding;
    CardParts parts(1);
    Writer body;
    for (double v : parts.descriptor) body.integer(std::bit_cast<std::uint64_t>(v), 8);
    std::vector<float> cells(32 * 48, -1.0f);
    body.table(cells, 32, 48, kModeInt16, kScaleQuarterDb);
    std::vector<float> spread(2 * 48, 0.5f);
    // A row of NaN alone is left out by the table writer, which clears its mask bit.
    for (int i = 48; i < 96; ++i) spread[i] = kNaN;
    body.table(spread, 2, 48, kModeInt16, kScaleQuarterDb);
    const Bytes bytes = body.take();
    // The body ends after the spread, without tail or strikes. E8208 rather than the E8200 of a
    // short body shows that the missing row is noticed before anything further is read.
    const Bytes card = frameCard(1, 1, bytes);
    EXPECT_EQ(thrownMessage([&] { decodeCard(card); }), "E8208");
}

}  // namespace
}  // namespace tw6::physical
