/*
 * Builds a legacy file in memory: a zeroed header of the version's fixed size, then the payloads
 * end to end, then any trailing bytes. Payloads are made first, because the 4.0 extension stores
 * their sizes and CRCs. The header is filled at fixed offsets through Writer, by write48 up to 3.1
 * and by write384 after that, with writeExtension on top for 4.0. Writer never grows the header,
 * and it can mark the fields it writes in a parallel bit map.
 */
#include "support/LegacyFiles.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "support/FlacStreams.h"

namespace tw6::test {
namespace {

struct Writer {
    LegacyBytes& b;
    std::vector<bool>* fields;  // marks the bytes of every field written, when asked for
    void mark(std::size_t off, std::size_t width) {
        if (fields == nullptr) return;
        for (std::size_t i = off; i < off + width && i < fields->size(); ++i) (*fields)[i] = true;
    }
    void put(std::size_t off, std::uint64_t v, int width) {
        patchLe(b, off, v, width);
        mark(off, static_cast<std::size_t>(width));
    }
    void f32(std::size_t off, float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        put(off, u, 4);
    }
    void f64(std::size_t off, double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        put(off, u, 8);
    }
    // A Pascal name in a field of `width` bytes.
    void pascal(std::size_t off, const std::string& text, std::size_t width,
                std::optional<std::uint8_t> lengthByte = std::nullopt) {
        mark(off, width);
        b.at(off) = lengthByte ? *lengthByte : static_cast<std::uint8_t>(text.size());
        // `width` bounds the marks but not the text: a 31-byte field has room for 30 characters
        // after the length byte.
        for (std::size_t i = 0; i < text.size() && off + 1 + i < b.size(); ++i) b[off + 1 + i] = static_cast<std::uint8_t>(text[i]);
    }
    void cName(std::size_t off, const std::string& text, std::size_t width) {
        mark(off, width);
        for (std::size_t i = 0; i < text.size() && i < width; ++i) b.at(off + i) = static_cast<std::uint8_t>(text[i]);
    }
};

std::uint32_t zlibCrc(const std::vector<std::uint8_t>& bytes) {
    uLong c = crc32(0L, Z_NULL, 0);
    c = crc32(c, bytes.data(), static_cast<uInt>(bytes.size()));
    return static_cast<std::uint32_t>(c);
}

std::int32_t slotLength(const LegacySlot& s) {
    if (s.length) return *s.length;
    // At least one byte, so that a bits value below 8 cannot divide by zero. The result counts
    // values over all channels: 100 stereo frames at 16 bits are 400 bytes, so 200.
    const int width = s.bits / 8 > 0 ? s.bits / 8 : 1;
    return static_cast<std::int32_t>(s.pcm.size() / static_cast<std::size_t>(width));
}

void write48(Writer& w, const LegacyFileLayout& fileLayout, std::int32_t count) {
    // Version 3.1 moved everything from the instrument name on by 102 bytes.
    const std::size_t d = fileLayout.version == kV31 ? 102 : 0;
    w.pascal(8 + d, fileLayout.instrumentName, 256);
    w.put(264 + d, static_cast<std::uint8_t>(count), 1);
    // Slots past the 48th get no header entries, though buildLegacyFile still appends their
    // payloads.
    for (std::size_t i = 0; i < fileLayout.slots.size() && i < 48; ++i) {
        const LegacySlot& s = fileLayout.slots[i];
        w.pascal(265 + d + 31 * i, s.name, 31, s.nameLengthByte);
        w.put(1754 + d + 4 * i, static_cast<std::uint32_t>(slotLength(s)), 4);
        w.put(1946 + d + 2 * i, static_cast<std::uint16_t>(s.impulse), 2);
        w.put(2042 + d + 2 * i, static_cast<std::uint16_t>(s.altLevel), 2);
        w.put(2186 + d + i, s.stereo, 1);
        w.put(2234 + d + i, static_cast<std::uint8_t>(s.bits), 1);
        w.put(2539 + d + i, s.useAltLevel, 1);
        w.put(2590 + d + 4 * i, static_cast<std::uint32_t>(s.rate), 4);
        if (fileLayout.version == kV31) {
            // These three offsets are already absolute and take no `d`: the articulation bytes,
            // 2240 to 2287, end where the shifted stereo bytes begin (2186 + 102 = 2288).
            w.put(2240 + i, static_cast<std::uint8_t>(s.articulation), 1);
            w.put(2896 + i, s.solo, 1);
            w.put(2944 + i, s.mute, 1);
        }
    }
    w.f64(2786 + d, fileLayout.groupingTolerance);
}

void write384(Writer& w, const LegacyFileLayout& fileLayout, std::int32_t count) {
    w.pascal(110, fileLayout.instrumentName, 256);
    w.put(366, static_cast<std::uint16_t>(count), 2);
    w.put(368, static_cast<std::uint16_t>(fileLayout.dynamicCount), 2);
    for (std::size_t k = 0; k < fileLayout.groupLevels.size() && k < 384; ++k) w.f32(370 + 4 * k, fileLayout.groupLevels[k]);
    for (std::size_t a = 0; a < 16; ++a) w.cName(13810 + 31 * a, fileLayout.articulationNames[a], 31);
    const bool rooms = fileLayout.version >= kV34;
    const bool wide = fileLayout.version >= kV35;
    // Each field is an array over the 384 slots rather than part of a record per slot, so its
    // stride is its own width: the names from 14306 take 31 * 384 bytes and end at 26210, where
    // the lengths begin.
    for (std::size_t i = 0; i < fileLayout.slots.size() && i < 384; ++i) {
        const LegacySlot& s = fileLayout.slots[i];
        w.pascal(14306 + 31 * i, s.name, 31, s.nameLengthByte);
        w.put(26210 + 4 * i, static_cast<std::uint32_t>(slotLength(s)), 4);
        w.put(27746 + 2 * i, static_cast<std::uint16_t>(s.impulse), 2);
        w.put(28514 + i, static_cast<std::uint8_t>(s.articulation), 1);
        w.put(28898 + 2 * i, static_cast<std::uint16_t>(s.dynamicPart), 2);
        w.put(29666 + 4 * i, static_cast<std::uint32_t>(s.rate), 4);
        w.put(31202 + i, s.solo, 1);
        w.put(31586 + i, s.mute, 1);
        w.put(31970 + i, s.hand, 1);
        w.put(33506 + i, s.stereo, 1);
        w.put(33890 + i, static_cast<std::uint8_t>(s.bits), 1);
        // Before 3.4 the header ends at 36579, just where the room fields would start, and put
        // would throw.
        if (!rooms) continue;
        w.put(36579 + i, static_cast<std::uint8_t>(s.roomIndex), 1);
        for (std::size_t r = 0; r < 3; ++r) {
            w.put(36964 + 3 * i + r, static_cast<std::uint8_t>(s.roomPresent[r]), 1);
            // From 3.5 a slot's lookups take 12 bytes instead of 3: slot 1, room 2 is at 38116 +
            // 12 + 8 = 38136, against 38116 + 3 + 2 = 38121 in 3.4.
            if (wide)
                w.put(38116 + 12 * i + 4 * r, static_cast<std::uint32_t>(s.roomLookup[r]), 4);
            else
                w.put(38116 + 3 * i + r, static_cast<std::uint8_t>(s.roomLookup[r]), 1);
        }
    }
    if (rooms) {
        const std::size_t names = wide ? 42736 : 39271;
        const std::size_t levels = wide ? 42832 : 39367;
        for (std::size_t r = 0; r < 3; ++r) {
            w.cName(names + 32 * r, fileLayout.roomNames[r], 32);
            w.f32(levels + 4 * r, fileLayout.roomLevels[r]);
        }
    }
}

// Fills the block that 4.0 adds where the 3.5 header ends: 42844 + 4885 = 47729, the 4.0 header
// size. `stored` must hold one payload per slot, in slot order.
void writeExtension(Writer& w, const LegacyFileLayout& fileLayout, const std::vector<std::vector<std::uint8_t>>& stored) {
    const char* magic = fileLayout.badExtMagic ? "ZOV4EXX" : "ZOV4EXT";
    for (std::size_t i = 0; i < 8; ++i) w.b.at(42844 + i) = static_cast<std::uint8_t>(i < 7 ? magic[i] : 0);
    w.mark(42844, 8);
    w.put(42852, fileLayout.extBytes.value_or(4885), 4);
    w.put(42856, fileLayout.legacyProps ? 1 : 0, 1);
    w.f64(44777, fileLayout.groupingTolerance);
    for (std::size_t i = 0; i < fileLayout.slots.size() && i < 384; ++i) {
        const LegacySlot& s = fileLayout.slots[i];
        w.put(42857 + i, s.codec, 1);
        // Size and CRC describe the stored bytes, so for a FLAC slot those of the encoded stream
        // and not of `pcm`.
        w.put(43241 + 4 * i, s.payloadBytes.value_or(static_cast<std::uint32_t>(stored[i].size())), 4);
        w.put(44785 + i, s.useAltLevel, 1);
        w.put(45169 + 2 * i, static_cast<std::uint16_t>(s.altLevel), 2);
        w.put(45937 + 4 * i, s.crc32.value_or(zlibCrc(stored[i])), 4);
    }
}

}  // namespace

// `version` must be kV30 to kV40, since it indexes the table directly.
std::size_t legacyHeaderSize(int version) {
    static constexpr std::size_t kSizes[] = {2893, 5184, 36579, 36579, 39379, 42844, 47729};
    return kSizes[version];
}

// The index doubles as the minor version, kV33 giving "Zov_v3.3"; kV40 is 6 and so needs its own
// case. The result is 8 characters long, the number buildLegacyFile copies.
std::string legacyMagic(int version) { return "Zov_v" + std::string(version == kV40 ? "4.0" : "3." + std::to_string(version)); }

// Explicit `stored` bytes win over the codec. Codec 1 encodes whatever the file version is, and
// other codec values store `pcm` as it is.
std::vector<std::uint8_t> legacyStoredPayload(const LegacySlot& s) {
    if (s.stored) return *s.stored;
    if (s.codec == 1) return encodeFlac(s.pcm, s.bits, s.stereo != 0 ? 2 : 1, static_cast<unsigned>(s.rate), false).bytes;
    return s.pcm;
}

LegacyBytes buildLegacyFile(const LegacyFileLayout& fileLayout, std::vector<bool>* fieldBytes) {
    LegacyBytes b(legacyHeaderSize(fileLayout.version), 0);
    const std::string magic = legacyMagic(fileLayout.version);
    std::memcpy(b.data(), magic.data(), 8);
    if (fieldBytes != nullptr) fieldBytes->assign(b.size(), false);
    Writer w{b, fieldBytes};
    w.mark(0, 8);
    const auto count = fileLayout.sampleCount.value_or(static_cast<std::int32_t>(fileLayout.slots.size()));
    std::vector<std::vector<std::uint8_t>> stored;
    for (const LegacySlot& s : fileLayout.slots) stored.push_back(legacyStoredPayload(s));
    if (fileLayout.version <= kV31)
        write48(w, fileLayout, count);
    else
        write384(w, fileLayout, count);
    if (fileLayout.version == kV40) writeExtension(w, fileLayout, stored);
    for (const auto& payload : stored) b.insert(b.end(), payload.begin(), payload.end());
    b.insert(b.end(), fileLayout.trailing.begin(), fileLayout.trailing.end());
    // resize fills only the added bytes with true, so the header's marks survive while payloads
    // and trailing bytes count as fields.
    if (fieldBytes != nullptr) fieldBytes->resize(b.size(), true);
    return b;
}

LegacySlot legacySlot(int bits, int channels, std::uint64_t frames, std::uint32_t seed, std::uint8_t codec) {
    LegacySlot s;
    s.bits = bits;
    s.stereo = channels == 2 ? 1 : 0;
    s.codec = codec;
    s.name = "Hit " + std::to_string(seed);
    if (bits == 32) {
        s.pcm.resize(frames * static_cast<std::uint64_t>(channels) * 4);
        for (std::size_t v = 0; v < s.pcm.size() / 4; ++v) {
            // The remainder is 0 to 199, so x runs from -0.5 to 0.495: value 0 with seed 1 gives
            // 11, then -0.89, then -0.445.
            const float x = static_cast<float>(((v * 37 + seed * 11) % 200) / 100.0 - 1.0) * 0.5f;
            std::memcpy(s.pcm.data() + 4 * v, &x, 4);
        }
    } else {
        s.pcm = makePackedPcm(bits, channels, frames, seed);
    }
    return s;
}

void patchLe(LegacyBytes& bytes, std::size_t offset, std::uint64_t value, int width) {
    // Checked before the loop, so a patch that does not fit changes nothing.
    if (offset + static_cast<std::size_t>(width) > bytes.size()) throw std::out_of_range("patch past the end");
    for (int i = 0; i < width; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace tw6::test
