/*
 * Turns an articulation's physical profile into card bytes and back. The encoder checks what it is
 * given, writes the body through a Writer and hands it to frameCard; the decoder checks the header
 * and the CRC first, then reads the body through a Reader. Both sides keep one order: descriptor,
 * picture cells, spread, tail, then the strikes. Strikes share one template for both directions,
 * but the earlier parts are written out twice, so a change to one function needs the same change
 * in the other. The picture's finite flags are not stored; decoding derives them again.
 */
#include "analysis/PhysicalCard.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "analysis/CardCoding.h"

namespace tw6::physical {

using namespace cardcoding;

namespace {

constexpr std::uint8_t kCardMagic[4] = {'T', 'W', 'P', 'F'};

// Flat views of the fixed tables, row-major as the tables are stored.
template <typename Table>
std::span<const float> flat(const Table& t) {
    return {t.front().data(), t.size() * t.front().size()};
}
// The mutable overload lets a Reader fill the caller's table in place; a Writer fed from const
// data gets the overload above.
template <typename Table>
std::span<float> flat(Table& t) {
    return {t.front().data(), t.size() * t.front().size()};
}
template <typename Table>
constexpr int rowsOf() {
    return static_cast<int>(std::tuple_size_v<Table>);
}
template <typename Table>
constexpr int colsOf() {
    return static_cast<int>(std::tuple_size_v<typename Table::value_type>);
}

// The tables of one strike, in card order; Io is a Reader or a Writer and
// Tables is Strike or const Strike.
template <typename Io, typename S>
void strikeTables(Io& io, S& s) {
    using Spectrum = decltype(Strike::spectrum);
    using Timbre = decltype(Window::timbreLevel);
    using Correlation = decltype(Window::correlation);
    using Resonance = decltype(Window::resonance);
    // The body holds no tags between tables, so the order, shape, mode and scale of each call here
    // are the format itself. Changing one makes existing cards unreadable or silently misread.
    io.table(flat(s.spectrum), rowsOf<Spectrum>(), colsOf<Spectrum>(), kModeInt16, kScaleQuarterDb);
    io.table(std::span(s.level), 1, kStrikePrefixes, kModeInt16, kScaleQuarterDb);
    for (auto& w : s.windows) {
        io.table(flat(w.timbreLevel), rowsOf<Timbre>(), colsOf<Timbre>(), kModeUint8, kScaleTimbreLevel);
        io.table(flat(w.timbreSpread), rowsOf<Timbre>(), colsOf<Timbre>(), kModeUint8, kScaleQuarterDb);
        io.table(flat(w.correlation), rowsOf<Correlation>(), colsOf<Correlation>(), kModeInt8, kScaleCorrelation);
        io.table(flat(w.resonance), rowsOf<Resonance>(), colsOf<Resonance>(), kModeUint8, kScaleResonance);
    }
}

// -0 is accepted: it is what a rounded tiny negative difference becomes.
bool validSpread(float v) { return std::isfinite(v) && !(v < 0.0f); }

using CellRows = std::array<std::array<float, kPictureBands>, kPictureSlots>;

}  // namespace

// The numbers are spelled out instead of cast from the enum, so reordering DrumType cannot change
// stored cards.
std::uint8_t cardKindOf(lib::DrumType drumType) {
    switch (drumType) {
        case lib::DrumType::Kick: return 0;
        case lib::DrumType::Snare: return 1;
        case lib::DrumType::Tom: return 2;
        case lib::DrumType::Cymbal: return 3;
        case lib::DrumType::HiHat: return 4;
        default: return 5;
    }
}

lib::DrumType drumTypeOfCardKind(std::uint8_t kind) {
    switch (kind) {
        case 0: return lib::DrumType::Kick;
        case 1: return lib::DrumType::Snare;
        case 2: return lib::DrumType::Tom;
        case 3: return lib::DrumType::Cymbal;
        case 4: return lib::DrumType::HiHat;
        default: return lib::DrumType::Unknown;
    }
}

std::vector<std::uint8_t> encodeCard(std::uint8_t kind, std::span<const double, kDescriptorValues> descriptor,
                                     const Picture& picture, std::span<const Strike> strikes) {
    if (strikes.empty() || strikes.size() > kMaxStrikes) failCard(8215);

    Writer body;
    for (double v : descriptor) {
        if (!std::isfinite(v)) failCard(8216);
        // The descriptor travels as the raw 64 bits of each double and comes back exactly, while
        // the tables are rounded to their scale's steps.
        body.integer(std::bit_cast<std::uint64_t>(v), 8);
    }

    // The cells travel slot by slot so that an empty slot is one absent row.
    CellRows bySlot;
    for (int b = 0; b < kPictureBands; ++b)
        for (int s = 0; s < kPictureSlots; ++s) bySlot[s][b] = picture.cells[b][s];
    body.table(flat(bySlot), kPictureSlots, kPictureBands, kModeInt16, kScaleQuarterDb);

    // The check must come before the table call: NaN is a legal entry in the tables, as the cells
    // use it, so a bad spread would not be stopped for being NaN.
    for (const auto& row : picture.spread)
        for (float v : row)
            if (!validSpread(v)) failCard(8217);
    body.table(flat(picture.spread), 2, kPictureBands, kModeInt16, kScaleQuarterDb);
    body.table(std::span(picture.tail), 1, kTailSlots, kModeInt16, kScaleQuarterDb);

    for (const Strike& s : strikes) strikeTables(body, s);

    const std::vector<std::uint8_t> bytes = body.take();
    return frameCard(kind, static_cast<std::uint8_t>(strikes.size()), bytes);
}

Card decodeCard(std::span<const std::uint8_t> bytes) {
    // Guards the fixed reads that follow: 4 + 2 + 1 + 1 + 4 + 4 = 16 header bytes.
    if (bytes.size() < kCardHeaderBytes) failCard(8203);
    Reader in(bytes);
    in.integer(4);  // magic, compared as bytes below
    const std::uint64_t version = in.integer(2);
    if (std::memcmp(bytes.data(), kCardMagic, 4) != 0 || version != kCardVersion) failCard(8204);
    const auto kind = static_cast<std::uint8_t>(in.integer(1));
    const std::uint64_t strikeCount = in.integer(1);
    const std::uint64_t length = in.integer(4);
    const auto crc = static_cast<std::uint32_t>(in.integer(4));
    // The length counts the header too: a 100-byte body gives 116. Bounding the strike count here
    // also bounds the resize further down.
    if (kind > kMaxCardKind || strikeCount < 1 || strikeCount > kMaxStrikes || length != bytes.size())
        failCard(8205);
    // The whole body is checked before any value is trusted.
    if (cardCrc(bytes.subspan(kCardHeaderBytes)) != crc) failCard(8206);

    Card card;
    card.kind = kind;
    for (double& v : card.descriptor) {
        v = std::bit_cast<double>(in.integer(8));
        if (!std::isfinite(v)) failCard(8207);
    }

    CellRows bySlot;
    in.table(flat(bySlot), kPictureSlots, kPictureBands, kModeInt16, kScaleQuarterDb);
    Picture& p = card.picture;
    for (int s = 0; s < kPictureSlots; ++s) {
        bool any = false;
        for (int b = 0; b < kPictureBands; ++b) {
            p.cells[b][s] = bySlot[s][b];
            // One finite band is enough to mark the slot as filled; a slot whose 48 bands are all
            // NaN stays unfilled.
            any = any || std::isfinite(bySlot[s][b]);
        }
        p.filled[s] = any;
    }
    in.table(flat(p.spread), 2, kPictureBands, kModeInt16, kScaleQuarterDb);
    for (const auto& row : p.spread)
        for (float v : row)
            if (!validSpread(v)) failCard(8208);
    in.table(std::span(p.tail), 1, kTailSlots, kModeInt16, kScaleQuarterDb);
    for (int i = 0; i < kTailSlots; ++i) p.tailFinite[i] = std::isfinite(p.tail[i]);

    card.strikes.resize(strikeCount);
    for (Strike& s : card.strikes) strikeTables(in, s);
    // Leftover bytes pass the length and CRC checks when the header counts them, so only this test
    // catches a body longer than its tables.
    if (!in.atEnd()) failCard(8209);
    return card;
}

}  // namespace tw6::physical
