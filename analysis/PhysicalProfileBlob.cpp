/*
 * Packs articulation measurements into one byte record and unpacks it again, refusing input that
 * breaks the record's rules. The writer checks each measurement just before appending it. The
 * reader moves one cursor through the blob, proves that bytes exist before reading them, and
 * decodes each card to fill in its descriptor and drum type. Both stop at the first failure with a
 * numbered error and return no partial result. Parsed entries hold a card's offset and length, not
 * its bytes, so the blob is still needed to reach the card.
 */
#include "analysis/PhysicalProfileBlob.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <set>

namespace tw6::lib {

namespace {

// Entry head fields, from the entry's start.
constexpr std::size_t kEntryId = 0;
constexpr std::size_t kEntryState = 8;
constexpr std::size_t kEntryUidCount = 9;
constexpr std::size_t kEntryReserved = 10;
constexpr std::size_t kEntryCardLength = 12;
constexpr std::size_t kEntryFirstUid = 16;
constexpr std::size_t kEntrySecondUid = 24;
// The card's own CRC field sits after its magic, version, kind, strike count
// and length.
constexpr std::size_t kCardCrcOffset = 12;

fmt::Error blobError(int code, fmt::ErrorCode kind = fmt::ErrorCode::ModelInvalid) {
    return fmt::Error(kind, fmt::errdetail::coded(code));
}

// Shifting out the low byte first makes the output independent of the host's byte order: 0x0102 in
// 2 bytes becomes 02 01. Higher bits that do not fit are dropped.
void putLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Does no bounds check: the caller must have shown that at + count lies within the span, with
// count at most 8.
std::uint64_t getLe(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint64_t v = 0;
    // Each byte is widened to 64 bits first, since a shift of 32 or more would be undefined on an
    // int.
    for (int i = 0; i < count; ++i) v |= std::uint64_t{bytes[at + static_cast<std::size_t>(i)]} << (8 * i);
    return v;
}

}  // namespace

fmt::Result<std::vector<std::uint8_t>> encodeProfileBlob(std::span<const ArticulationMeasurement> measurements) {
    if (measurements.empty() || measurements.size() > kMaxProfiledArticulations) return blobError(8230);
    std::vector<std::uint8_t> out(kProfileBlobMagic.begin(), kProfileBlobMagic.end());
    putLe(out, kProfileBlobVersion, 4);
    putLe(out, measurements.size(), 4);
    std::set<std::uint64_t> written;
    for (const auto& m : measurements) {
        if (!written.insert(m.articulationId).second || m.profileState > kMaxProfileState ||
            m.sampleUids.size() > kMaxHitsPerArticulation)
            return blobError(8231);
        // The two sides are equal in both bad cases: a built entry without a card, and a card on
        // an entry that is not built.
        if (m.card.empty() == (m.profileState == kProfileBuilt)) return blobError(8232);
        // out already holds the head and all earlier entries, so this bounds the whole blob as it
        // grows.
        if (m.card.size() > physical::kMaxCardBytes ||
            out.size() + kProfileEntryHeadBytes + m.card.size() > kMaxProfileBlobBytes)
            return blobError(8233);
        putLe(out, m.articulationId, 8);
        out.push_back(m.profileState);
        out.push_back(static_cast<std::uint8_t>(m.sampleUids.size()));
        putLe(out, 0, 2);
        putLe(out, m.card.size(), 4);
        // Both uid slots are written even when unused, which keeps the entry head at its fixed
        // size; the parser insists on zero there.
        putLe(out, m.sampleUids.size() > 0 ? m.sampleUids[0] : 0, 8);
        putLe(out, m.sampleUids.size() > 1 ? m.sampleUids[1] : 0, 8);
        out.insert(out.end(), m.card.begin(), m.card.end());
    }
    return fmt::Result<std::vector<std::uint8_t>>::success(std::move(out));
}

fmt::Result<std::vector<ParsedArticulationMeasurement>> parseProfileBlob(std::span<const std::uint8_t> blob) {
    if (blob.size() < kProfileBlobHeadBytes || blob.size() > kMaxProfileBlobBytes) return blobError(8234);
    if (!std::equal(kProfileBlobMagic.begin(), kProfileBlobMagic.end(), blob.begin()) ||
        getLe(blob, 4, 4) != kProfileBlobVersion)
        return blobError(8235);
    const std::uint64_t count = getLe(blob, 8, 4);
    // Dividing the remaining bytes bounds the count before memory is reserved for it: a 100-byte
    // blob leaves 88, room for 2 heads, so a count of 3 fails.
    if (count < 1 || count > kMaxProfiledArticulations ||
        (blob.size() - kProfileBlobHeadBytes) / kProfileEntryHeadBytes < count)
        return blobError(8236);

    std::vector<ParsedArticulationMeasurement> entries;
    entries.reserve(count);
    std::set<std::uint64_t> seen;
    std::size_t at = kProfileBlobHeadBytes;
    for (std::uint64_t e = 0; e < count; ++e) {
        // The cursor never passes the end of the blob, so this unsigned subtraction cannot wrap.
        if (blob.size() - at < kProfileEntryHeadBytes) return blobError(8237);
        ParsedArticulationMeasurement p;
        p.articulationId = getLe(blob, at + kEntryId, 8);
        p.profileState = blob[at + kEntryState];
        const std::uint8_t uidCount = blob[at + kEntryUidCount];
        if (!seen.insert(p.articulationId).second || p.profileState > kMaxProfileState ||
            uidCount > kMaxHitsPerArticulation || getLe(blob, at + kEntryReserved, 2) != 0)
            return blobError(8238);
        const std::uint64_t uids[2] = {getLe(blob, at + kEntryFirstUid, 8), getLe(blob, at + kEntrySecondUid, 8)};
        for (std::uint8_t i = 0; i < uidCount; ++i) {
            if (uids[i] == 0 || (i == 1 && uids[1] == uids[0])) return blobError(8239, fmt::ErrorCode::UidLaw);
            p.sampleUids.push_back(uids[i]);
        }
        for (std::uint8_t i = uidCount; i < 2; ++i)
            if (uids[i] != 0) return blobError(8240);
        const std::uint64_t cardLength = getLe(blob, at + kEntryCardLength, 4);
        at += kProfileEntryHeadBytes;
        // The cursor now stands at the card, so the length is compared with what is left after the
        // head.
        if (cardLength > physical::kMaxCardBytes || cardLength > blob.size() - at) return blobError(8241);
        if ((cardLength == 0) == (p.profileState == kProfileBuilt)) return blobError(8242);
        if (cardLength > 0) {
            const auto card = blob.subspan(at, cardLength);
            physical::Card decoded;
            try {
                decoded = physical::decodeCard(card);
            } catch (const std::bad_alloc&) {
                // Running out of memory says nothing about the card, so it is passed on instead of
                // becoming a format error.
                throw;
            } catch (const std::exception&) {
                return blobError(8244);
            }
            // Each strike in the card must have its own sample uid.
            if (decoded.strikes.size() != uidCount) return blobError(8243);
            p.descriptor = decoded.descriptor;
            p.drumType = static_cast<std::uint32_t>(physical::drumTypeOfCardKind(decoded.kind));
            p.cardOffset = static_cast<std::uint32_t>(at);  // the blob is at most 16 MiB
            p.cardLength = static_cast<std::uint32_t>(cardLength);
            p.cardCrc = static_cast<std::uint32_t>(getLe(card, kCardCrcOffset, 4));
        } else if (uidCount != 0) {
            return blobError(8245);
        }
        at += cardLength;
        entries.push_back(std::move(p));
    }
    // Bytes left over after the last entry make the blob invalid.
    if (at != blob.size()) return blobError(8246);
    return fmt::Result<std::vector<ParsedArticulationMeasurement>>::success(std::move(entries));
}

}  // namespace tw6::lib
