/*
 * Reads a legacy zov file from disk into metadata lists with one entry per slot, or returns a
 * refusal sentence saying why the file cannot be used. The magic selects a version, its fixed-size
 * header is loaded into memory, and one of three slot readers fills the lists through a
 * bounds-checked view of those bytes. Checks on the declared sizes then run before payload offsets
 * are summed and peaks are measured from the audio. Peaks feed the grouping of files that store no
 * dynamic groups, and groups feed the selection index, so the order of these stages matters.
 * Oddities that can be tolerated become warnings instead of refusals.
 */
#include "legacy/LegacyReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "legacy/LegacyGrouping.h"
#include "legacy/LegacyLayout.h"
#include "legacy/NativePeaks.h"
#include "legacy/SelectionEntries.h"

namespace tw6::zov {
namespace {

using namespace legacy384;

// What no legacy loader would allocate for one slot (2^26 values), and the
// decoded bytes of a whole file: what a legacy container could physically
// hold. Both bound everything later stages allocate for a hostile file.
constexpr std::int64_t kMaxSlotValues = 67108864;
// Reached exactly by eight 32-bit slots of the largest size: 8 * 67108864 values * 4 bytes =
// 2147483648, which still passes because the test is for more than this.
constexpr std::uint64_t kMaxTotalDecodedBytes = 2147483648ull;
constexpr std::int32_t kMaxSamplingRate = 384000;
// No version 4.0 sample is recorded below 8 kHz.
constexpr std::int32_t kMinSamplingRateV4 = 8000;
// A FLAC stream larger than its raw audio by more than this is not FLAC.
constexpr std::uint64_t kFlacSlack = 1048576;
// The selection's group ids were one byte wide in the legacy host.
constexpr std::int32_t kMaxSelectableGroups = 256;
// Maps a signed 16-bit level to -1.0 up to just under 1.0: -32768 gives -1.0 and 16384 gives 0.5.
// The factor is a power of two, so the product is exact in a float.
constexpr float kLevelScale = 1.0f / 32768.0f;
// Names keep at most 254 characters, as the legacy host kept them.
constexpr std::size_t kMaxPascalName = 254;

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Little-endian reads inside the header buffer; bytes outside it read as 0.
class Header {
public:
    explicit Header(const std::vector<std::uint8_t>& bytes) : b_(bytes) {}
    std::size_t size() const { return b_.size(); }
    std::uint8_t u8(std::size_t off) const { return off < b_.size() ? b_[off] : 0; }
    // Bytes from 0x80 up turn negative, so a stored 200 reads as -56. Range checks on these fields
    // therefore have to test the lower end too.
    std::int8_t i8(std::size_t off) const { return static_cast<std::int8_t>(u8(off)); }
    // Each byte is widened to unsigned 32 bits before its shift; shifting a promoted int by 24
    // would run into the sign bit. The bytes 00 02 00 00 give 512. A field that straddles the end
    // of the buffer gets zeros for its missing bytes.
    std::uint32_t u32(std::size_t off) const {
        return std::uint32_t{u8(off)} | (std::uint32_t{u8(off + 1)} << 8) | (std::uint32_t{u8(off + 2)} << 16) |
               (std::uint32_t{u8(off + 3)} << 24);
    }
    std::int16_t i16(std::size_t off) const {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(u8(off) | (u8(off + 1) << 8)));
    }
    std::int32_t i32(std::size_t off) const { return static_cast<std::int32_t>(u32(off)); }
    // Copies the bit pattern instead of converting the number, so a stored NaN or infinity comes
    // through unchanged. Callers that need a finite value must test for it, as readSlots384 does
    // for group levels.
    float f32(std::size_t off) const {
        const std::uint32_t v = u32(off);
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
    double f64(std::size_t off) const {
        const std::uint64_t v = std::uint64_t{u32(off)} | (std::uint64_t{u32(off + 4)} << 32);
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }

    // A length byte, then up to that many characters, stopping at a NUL or
    // the end of the header. The field's width does not bound it.
    std::string pascalName(std::size_t off) const {
        // Guards the direct index on the next line, which does not go through u8().
        if (off >= b_.size()) return {};
        const std::size_t length = b_[off];
        std::string out;
        // The length byte is an upper limit, not a promise: length 9 followed by "Kick" and a NUL
        // gives "Kick".
        for (std::size_t i = off + 1; i < b_.size() && out.size() < length && b_[i] != 0; ++i)
            out.push_back(static_cast<char>(b_[i]));
        // A length byte can ask for at most 255 characters, so this drops no more than one.
        if (out.size() > kMaxPascalName) out.resize(kMaxPascalName);
        return out;
    }

    // Characters until a NUL, the end of the header or 31 characters.
    std::string cString(std::size_t off) const {
        std::string out;
        // The 31-character limit keeps a name that fills its field without a NUL from running on
        // into the next one. Room names lie 32 bytes apart and get the same limit.
        for (std::size_t i = off; i < b_.size() && out.size() < kLegacyNameField && b_[i] != 0; ++i)
            out.push_back(static_cast<char>(b_[i]));
        return out;
    }

private:
    // A reference, not a copy: the vector must outlive this object and keep its contents. In
    // read() the buffer is declared first and is not changed afterwards.
    const std::vector<std::uint8_t>& b_;
};

// Builds the failure form of the result: only the sentence is set and no file is stored, so
// whatever was read up to that point is dropped.
LegacyReadResult refuse(std::string sentence) {
    LegacyReadResult r;
    r.refusal = std::move(sentence);
    return r;
}

std::string str(std::int64_t v) { return std::to_string(v); }
std::string ustr(std::uint64_t v) { return std::to_string(v); }
// Messages count samples from 1 while the lists count from 0, so index 0 is shown as "sample 1".
std::string sampleTag(std::size_t i) { return "sample " + ustr(i + 1); }

// Spells out non-finite values itself because the library's text for them can differ between
// platforms, for instance in the sign of a NaN.
std::string levelText(float v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return std::to_string(v);
}

// Every per-slot list gets room for `n` entries before any is filled.
void reserveSlots(LegacyInstrument& in, LegacyNames& names, std::size_t n) {
    // The caller has already limited n to the capacity of the layout, at most 384, so a corrupt
    // count cannot inflate these allocations.
    in.slotNumber.reserve(n);
    in.sampleMeta.reserve(n);
    in.dynamicGroup.reserve(n);
    in.articulation.reserve(n);
    in.take.reserve(n);
    in.groupingTake.reserve(n);
    in.length.reserve(n);
    in.sampleRate.reserve(n);
    in.bits.reserve(n);
    in.stereo.reserve(n);
    in.solo.reserve(n);
    in.mute.reserve(n);
    in.useAltLevel.reserve(n);
    in.hand.reserve(n);
    in.roomIndex.reserve(n);
    in.roomPresent.reserve(n);
    in.roomLookup.reserve(n);
    in.impulse.reserve(n);
    in.altLevel.reserve(n);
    in.nativePeak.reserve(n);
    in.payloadOffset.reserve(n);
    in.rawBytes.reserve(n);
    in.codec.reserve(n);
    in.crc32.reserve(n);
    in.payloadBytes.reserve(n);
    names.sampleNames.reserve(n);
}

// Gives articulations the names "1", "2" and so on, for the two slot readers that take no
// articulation names from the header.
void numberedArticulationNames(LegacyNames& names) {
    for (std::size_t a = 0; a < names.articulationNames.size(); ++a) names.articulationNames[a] = ustr(a + 1);
}

// Each pass appends one entry to every list it touches, which keeps the lists parallel by slot
// index. Payload positions, peaks, hands and takes are not set here; later stages of read() add
// them.
void readSlots48(const Header& h, const Legacy48Offsets& o, bool v30, std::size_t n, LegacyZovFile& file) {
    LegacyInstrument& in = file.instrument;
    file.names.instrumentName = h.pascalName(o.instrumentName);
    in.groupingTolerance = h.f64(o.groupingTolerance);
    numberedArticulationNames(file.names);
    for (std::size_t i = 0; i < n; ++i) {
        in.slotNumber.push_back(static_cast<std::int32_t>(i + 1));
        // Names lie 31 bytes apart: in version 3.0 the third one starts at 265 + 31 * 2 = 327.
        file.names.sampleNames.push_back(h.pascalName(o.sampleNames + kLegacyNameField * i));
        in.length.push_back(h.i32(o.length + 4 * i));
        in.impulse.push_back(h.i16(o.impulse + 2 * i) * kLevelScale);
        in.altLevel.push_back(h.i16(o.altLevel + 2 * i) * kLevelScale);
        // Version 3.0 has no such field and its offset is kLegacyAbsent, which is 0. Reading there
        // would fetch the magic's 'Z', 90, as the articulation of slot 1, so v30 must be tested
        // first; the same holds for solo and mute below.
        in.articulation.push_back(v30 ? 1 : h.i8(o.articulation + i));
        in.stereo.push_back(h.u8(o.stereo + i));
        in.bits.push_back(h.u8(o.bits + i));
        in.useAltLevel.push_back(h.u8(o.useAltLevel + i));
        in.sampleRate.push_back(h.i32(o.samplingRate + 4 * i));
        in.solo.push_back(v30 ? 0 : h.u8(o.solo + i));
        in.mute.push_back(v30 ? 0 : h.u8(o.mute + i));
        // A placeholder that keeps the list at full length until read() replaces it with the
        // derived group.
        in.dynamicGroup.push_back(0);
        in.roomIndex.push_back(0);
        in.roomPresent.push_back({0, 0, 0});
        in.roomLookup.push_back({0, 0, 0});
    }
}

// Produces the same kind of result as readSlots48, with groups left to be derived, but takes its
// fields from the 384-slot offsets. Grouping tolerance and alternative levels come from the
// extension block. The room fields of the header are not read; zeros stand in for them.
void readSlotsLegacyProps(const Header& h, std::size_t n, LegacyZovFile& file) {
    LegacyInstrument& in = file.instrument;
    file.names.instrumentName = h.pascalName(kInstrumentName);
    in.groupingTolerance = h.f64(kExtGroupingTolerance);
    numberedArticulationNames(file.names);
    for (std::size_t i = 0; i < n; ++i) {
        in.slotNumber.push_back(static_cast<std::int32_t>(i + 1));
        file.names.sampleNames.push_back(h.pascalName(kSampleNames + kLegacyNameField * i));
        in.length.push_back(h.i32(kLength + 4 * i));
        in.impulse.push_back(h.i16(kImpulse + 2 * i) * kLevelScale);
        in.altLevel.push_back(h.i16(kExtAltLevel + 2 * i) * kLevelScale);
        // Forces the number into 1..16: -3 becomes 1 and 40 becomes 16. The other two slot readers
        // keep the stored number as it is.
        in.articulation.push_back(std::clamp<std::int32_t>(h.i8(kArticulation + i), 1, kArticulationCount));
        in.stereo.push_back(h.u8(kStereo + i));
        in.bits.push_back(h.u8(kBits + i));
        in.useAltLevel.push_back(h.u8(kExtUseAltLevel + i));
        in.sampleRate.push_back(h.i32(kSamplingRate + 4 * i));
        in.solo.push_back(h.u8(kSolo + i));
        in.mute.push_back(h.u8(kMute + i));
        in.dynamicGroup.push_back(0);
        in.roomIndex.push_back(0);
        in.roomPresent.push_back({0, 0, 0});
        in.roomLookup.push_back({0, 0, 0});
    }
}

// Returns a refusal sentence, or empty.
std::string readSlots384(const Header& h, const LegacyVersion& version, std::size_t n, LegacyZovFile& file) {
    LegacyInstrument& in = file.instrument;
    const std::int16_t dynamicCount = h.i16(kDynamicCount);
    // Must come before the count is cast to size_t for the reserve, where -1 would turn into an
    // enormous size.
    if (dynamicCount < 0 || dynamicCount > kLegacySlots384)
        return "dynamic_count=" + str(dynamicCount) + " outside 0..384";
    in.dynamicCount = dynamicCount;
    in.groupLevels.reserve(static_cast<std::size_t>(dynamicCount));
    for (std::size_t k = 0; k < static_cast<std::size_t>(dynamicCount); ++k) {
        const float level = h.f32(kGroupLevels + 4 * k);
        // A level that is not a number cannot be ordered against the others;
        // everything that sorts or searches group levels relies on this.
        if (!std::isfinite(level))
            return "dynamic group " + ustr(k + 1) + ": group_levels=" + levelText(level) + " is not a finite level";
        in.groupLevels.push_back(level);
    }
    file.names.instrumentName = h.pascalName(kInstrumentName);
    for (std::size_t a = 0; a < file.names.articulationNames.size(); ++a)
        file.names.articulationNames[a] = h.cString(kArticulationNames + kLegacyNameField * a);
    for (std::size_t i = 0; i < n; ++i) {
        in.slotNumber.push_back(static_cast<std::int32_t>(i + 1));
        file.names.sampleNames.push_back(h.pascalName(kSampleNames + kLegacyNameField * i));
        in.length.push_back(h.i32(kLength + 4 * i));
        in.impulse.push_back(h.i16(kImpulse + 2 * i) * kLevelScale);
        // The alternative level repeats the impulse and its use flag is set to 0 below, so either
        // level gives the same value for these slots.
        in.altLevel.push_back(in.impulse.back());
        in.articulation.push_back(h.i8(kArticulation + i));
        // Kept as stored, even when it is negative or above dynamicCount. The conversion to
        // SampleMeta in read() turns values below 1 into 0.
        in.dynamicGroup.push_back(h.i16(kDynamicPart + 2 * i));
        in.sampleRate.push_back(h.i32(kSamplingRate + 4 * i));
        in.solo.push_back(h.u8(kSolo + i));
        in.mute.push_back(h.u8(kMute + i));
        in.stereo.push_back(h.u8(kStereo + i));
        in.bits.push_back(h.u8(kBits + i));
        in.useAltLevel.push_back(0);
        if (version.rooms) {
            in.roomIndex.push_back(h.i8(kRoomIndex + i));
            std::array<std::int8_t, 3> present{};
            std::array<std::int32_t, 3> lookup{};
            for (std::size_t r = 0; r < kRooms; ++r) {
                present[r] = h.i8(kRoomPresent + 3 * i + r);
                // Version 3.5 widened each link from one byte to four, so the step per slot grows
                // from 3 to 12. For i = 2 and r = 1 the link is at 38116 + 6 + 1 = 38123 in 3.4
                // and at 38116 + 24 + 4 = 38144 in 3.5.
                lookup[r] = version.roomLookup32 ? h.i32(kRoomLookup + 12 * i + 4 * r)
                                                 : h.i8(kRoomLookup + 3 * i + r);
            }
            in.roomPresent.push_back(present);
            in.roomLookup.push_back(lookup);
        } else {
            in.roomIndex.push_back(0);
            in.roomPresent.push_back({0, 0, 0});
            in.roomLookup.push_back({0, 0, 0});
        }
    }
    return {};
}

// Returns the sentence for the first slot that fails, or an empty string. A length of 0 passes
// here; only checkSlotsV4 turns it down.
std::string checkSlots(const LegacyInstrument& in, std::size_t n) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int bits = in.bits[i];
        if (bits != 16 && bits != 24 && bits != 32)
            return sampleTag(i) + ": bits=" + str(bits) + " (only 16/24/32 exist in the legacy format)";
        const std::int32_t length = in.length[i];
        if (length < 0) return sampleTag(i) + ": negative length " + str(length);
        if (length > kMaxSlotValues) {
            return sampleTag(i) + ": length " + str(length) + " exceeds the " + str(kMaxSlotValues) +
                   "-value limit no legacy loader would allocate for";
        }
        const std::int32_t rate = in.sampleRate[i];
        if (rate < 1) return sampleTag(i) + ": sampling_rate=" + str(rate);
        if (rate > kMaxSamplingRate)
            return sampleTag(i) + ": sampling_rate=" + str(rate) + " above the " + str(kMaxSamplingRate) + " Hz limit";
        // Counts decoded bytes, so a FLAC slot weighs as much as its raw audio. With bits limited
        // to 16, 24 or 32 the division leaves no remainder: 1000 values of 24 bits make 3000
        // bytes. The length test above keeps the 64-bit sum far from overflow.
        total += static_cast<std::uint64_t>(length) * static_cast<std::uint64_t>(bits) / 8;
    }
    if (total > kMaxTotalDecodedBytes) {
        return "total decoded bytes " + ustr(total) +
               " exceed the 2 GiB budget (what a legacy container could physically hold — hostile-file law)";
    }
    return {};
}

// Relies on checkSlots having passed, since it uses bits and length without testing them in full
// again. Codec and stored size are taken from the header because their lists in the instrument are
// still empty at this stage.
std::string checkSlotsV4(const Header& h, const LegacyInstrument& in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::string tag = sampleTag(i);
        const std::int32_t length = in.length[i];
        if (length < 1)
            return tag + ": v4 length=" + str(length) + " (a v4 sample must declare at least one value)";
        if (in.stereo[i] > 1) return tag + ": v4 stereo flag=" + str(in.stereo[i]) + " (only 0/1 are legal)";
        if (in.sampleRate[i] < kMinSamplingRateV4)
            return tag + ": v4 sampling_rate=" + str(in.sampleRate[i]) + " below " + str(kMinSamplingRateV4);
        // Length counts the values of both channels together, so a stereo sample of 7 values would
        // end with half a frame.
        if (in.stereo[i] != 0 && length % 2 != 0) {
            return tag + ": v4 length " + str(length) + " is not a multiple of " + str(2) +
                   " channels (length counts interleaved values)";
        }
        const std::uint8_t codec = h.u8(kCodec + i);
        const std::uint64_t stored = h.u32(kPayloadBytes + 4 * i);
        const std::uint64_t raw = static_cast<std::uint64_t>(length) * in.bits[i] / 8;
        if (codec == kLegacyCodecFlac) {
            if (in.bits[i] == 32) {
                return tag + ": v4 codec-1 (FLAC) with 32-bit float — FLAC is integer-only; 32-bit stays codec 0";
            }
            // FLAC framing can make a very short sample larger than its raw form, hence the slack.
            // For 3000 raw bytes, stored sizes from 1 to 3000 + 1048576 = 1051576 are accepted.
            if (stored == 0 || stored > raw + kFlacSlack) {
                return tag + ": v4 codec-1 payload_bytes=" + ustr(stored) + " outside 1.." + ustr(raw + kFlacSlack) +
                       " (blob materially larger than raw = corrupt)";
            }
        } else if (codec == kLegacyCodecRaw) {
            // Raw audio has just one possible size, so a mismatch means that length, bits or
            // stored size is wrong, and the offsets of the following slots could not be relied on.
            if (stored != raw)
                return tag + ": v4 codec-0 payload_bytes=" + ustr(stored) + " != raw byte count " + ustr(raw);
        } else {
            return tag + ": v4 codec=" + str(codec) + " (only 0=raw and 1=FLAC exist)";
        }
    }
    return {};
}

// Room channels, names and levels of the layouts that have rooms. A room
// index outside 0..3 names no channel; such a slot is read as direct.
void readRooms(const Header& h, const LegacyVersion& version, std::size_t n, LegacyZovFile& file) {
    LegacyInstrument& in = file.instrument;
    for (std::size_t i = 0; i < n; ++i) {
        // After this loop every room index is in 0..3. The room count below and the array index
        // taken from it depend on that.
        if (in.roomIndex[i] < 0 || in.roomIndex[i] > kRooms) {
            file.warnings.push_back(sampleTag(i) + ": room_index=" + str(in.roomIndex[i]) +
                                    " (outside 0..3; read as direct)");
            in.roomIndex[i] = 0;
        }
    }
    in.roomCount = 0;
    // This is the highest room in use, not the number of different rooms: if the only room used is
    // number 3, the count is 3.
    for (std::size_t i = 0; i < n; ++i) in.roomCount = std::max<std::int32_t>(in.roomCount, in.roomIndex[i]);
    const std::uint32_t namesAt = version.roomLookup32 ? kRoomNames35 : kRoomNames34;
    const std::uint32_t levelsAt = version.roomLookup32 ? kRoomLevels35 : kRoomLevels34;
    for (std::size_t r = 0; r < kRooms; ++r) {
        file.names.roomNames[r] = h.cString(namesAt + kRoomNameStride * r);
        in.roomLevels[r] = h.f32(levelsAt + 4 * r);
        in.directLevelFlags[r] = 0;
    }
    // The entry just past the last room carries the direct channel's level.
    if (in.roomCount == 1 || in.roomCount == 2) {
        // Replaces the level just read from the header, so it must follow the loop above. With one
        // room, entry 1 becomes 1.0 and is flagged as direct; with no room or three rooms, the
        // stored levels stay as they are.
        in.roomLevels[static_cast<std::size_t>(in.roomCount)] = 1.0f;
        in.directLevelFlags[static_cast<std::size_t>(in.roomCount)] = 1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t r = 0; r < kRooms; ++r) {
            const std::int32_t v = in.roomLookup[i][r];
            const auto room = static_cast<std::int32_t>(r + 1);
            // A link is stale if it is negative, sits under a room above roomCount, or points past
            // the last sample. With 20 samples and one room, a 5 under room 2 is stale, and so is
            // a 21 under room 1. The break limits this to one warning per slot, and the value is
            // not changed.
            if (v != 0 && (v < 0 || room > in.roomCount || v > in.sampleCount)) {
                file.warnings.push_back("stale room_lookup entry (" + sampleTag(i) + ", slot " + str(room) +
                                        ", value " + str(v) + ") kept verbatim");
                break;
            }
        }
    }
}

// Does the whole read in one pass and leaves by refuse() at the first fatal problem. It may throw,
// above all when memory runs out; readLegacyZov turns that into a refusal.
LegacyReadResult read(const std::string& path, const LegacyReadOptions& options) {
    FilePtr stream(std::fopen(path.c_str(), "rb"));
    // The stream allocates itself: one that found no memory says nothing
    // about the file.
    if (!stream && errno == ENOMEM) throw std::bad_alloc();
    if (!stream) return refuse("cannot open file '" + path + "'");
    std::FILE* f = stream.get();
    // The size is found by seeking to the end. A stream that cannot be sought is refused with the
    // same sentence as an empty file.
    if (::fseeko(f, 0, SEEK_END) != 0) return refuse("0-length file");
    const off_t end = ::ftello(f);
    if (end <= 0) return refuse("0-length file");
    const auto fileSize = static_cast<std::uint64_t>(end);
    if (fileSize < kLegacyMagicBytes) return refuse("file too short for the 8-byte version magic");
    std::uint8_t magic[kLegacyMagicBytes] = {};
    if (::fseeko(f, 0, SEEK_SET) != 0 || std::fread(magic, 1, kLegacyMagicBytes, f) != kLegacyMagicBytes)
        return refuse("cannot read version magic");

    const LegacyVersion* version = findLegacyVersion(magic);
    if (version == nullptr) {
        std::string shown;
        // Bytes outside printable ASCII are shown as '?', so arbitrary binary data does not end up
        // in the message.
        for (std::uint8_t c : magic) shown.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?');
        return refuse("not a legacy zov (magic '" + shown +
                      "'; only Zov_v3.0..Zov_v3.5 and Zov_v4.0 are legacy layouts)");
    }
    const std::string versionName(version->magic);
    // A file that is exactly as long as its header passes here; whether the payloads fit is
    // decided once their sizes have been added up.
    if (fileSize < version->headerSize) {
        return refuse("truncated header: " + versionName + " needs " + ustr(version->headerSize) +
                      " bytes, file has " + ustr(fileSize));
    }
    std::vector<std::uint8_t> headerBytes(version->headerSize, 0);
    if (::fseeko(f, 0, SEEK_SET) != 0 || std::fread(headerBytes.data(), 1, headerBytes.size(), f) != headerBytes.size())
        return refuse("I/O error reading header");
    const Header h(headerBytes);

    LegacyZovFile file;
    LegacyInstrument& in = file.instrument;
    in.versionIndex = version->index;
    in.fileSize = fileSize;
    const bool v4 = version->extension;
    if (v4) {
        if (std::memcmp(headerBytes.data() + kExtMagic, kExtMagicText, sizeof kExtMagicText) != 0)
            return refuse("Zov_v4.0 extension marker is not 'ZOV4EXT' — corrupt container");
        const std::uint32_t extBytes = h.u32(kExtBytes);
        // The block starts at 42844 and is 4885 bytes long, so it ends at 47729, the header size
        // of version 4.0. The fixed field offsets inside it hold only for this one size.
        if (extBytes != kExtBlockSize) {
            return refuse("Zov_v4.0 ext_bytes=" + ustr(extBytes) + " (this reader requires exactly " +
                          ustr(kExtBlockSize) + ")");
        }
        in.legacyProps = h.u8(kLegacyProps) != 0;
    }

    const bool family48 = version->family == LegacyFamily::Slots48;
    // For the 384-slot family this picks kLegacyV31, but the reference is then not used.
    const Legacy48Offsets& offsets48 = version->index == 0 ? kLegacyV30 : kLegacyV31;
    // The 48-slot layouts store the count in one signed byte, so a stored 200 becomes -56 and is
    // refused as less than 1.
    std::int32_t count = family48 ? h.i8(offsets48.sampleCount) : h.i16(kSampleCount);
    // Only files with legacy props have their count reduced: 60 becomes 48 with a warning, and
    // payload bytes of the slots left out are later counted as trailing. Elsewhere, a count above
    // the capacity is refused.
    if (in.legacyProps && count > kLegacySlots48) {
        file.warnings.push_back("v4 legacy_props sample_count=" + str(count) + " clamped to 48");
        count = kLegacySlots48;
    } else if (count < 1) {
        return refuse("sample_count=" + str(count) + " — empty/stub zov, nothing to load");
    } else if (count > version->capacity) {
        return refuse("sample_count=" + str(count) + " exceeds the " + versionName + " layout maximum of " +
                      str(version->capacity));
    }
    in.sampleCount = count;
    const auto n = static_cast<std::size_t>(count);
    reserveSlots(in, file.names, n);

    const bool grouped = family48 || in.legacyProps;  // groups derived, not stored
    if (family48) {
        readSlots48(h, offsets48, version->index == 0, n, file);
    } else if (in.legacyProps) {
        readSlotsLegacyProps(h, n, file);
    } else {
        const std::string refusal = readSlots384(h, *version, n, file);
        if (!refusal.empty()) return refuse(refusal);
    }

    // Has to pass before any size is computed from length and bits, and before the audio is
    // touched.
    if (std::string refusal = checkSlots(in, n); !refusal.empty()) return refuse(refusal);
    if (v4) {
        if (std::string refusal = checkSlotsV4(h, in, n); !refusal.empty()) return refuse(refusal);
    }

    std::uint64_t running = version->headerSize;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t raw = static_cast<std::uint64_t>(in.length[i]) * in.bits[i] / 8;
        // Payloads lie back to back, so each one starts where the previous one ends. In version
        // 3.0, a first slot of 1000 16-bit values starts at 2893 and the second slot at 2893 +
        // 2000 = 4893.
        in.payloadOffset.push_back(running);
        in.rawBytes.push_back(raw);
        // Only version 4.0 stores payload sizes, codecs and checksums. Older files get the raw
        // size, the raw codec and a checksum of 0, which stands for none stored.
        in.payloadBytes.push_back(v4 ? h.u32(kPayloadBytes + 4 * i) : raw);
        in.codec.push_back(v4 ? h.u8(kCodec + i) : kLegacyCodecRaw);
        in.crc32.push_back(v4 ? h.u32(kCrc32 + 4 * i) : 0);
        running += in.payloadBytes.back();
    }
    // A payload region that ends beyond the file is fatal for version 4.0. Older versions carry on
    // with the truncated flag set, so later stages must not assume that every declared byte
    // exists.
    if (running > fileSize) {
        if (v4) {
            return refuse("v4 payload region ends at byte " + ustr(running) + " but the file has only " +
                          ustr(fileSize) + " — truncated container");
        }
        in.truncated = true;
        file.warnings.push_back("declared payload ends at byte " + ustr(running) + " but the file has only " +
                                ustr(fileSize) + " — loading the bytes that exist (T5 behaviour)");
    } else if (running < fileSize) {
        in.trailingBytes = fileSize - running;
        file.warnings.push_back(ustr(in.trailingBytes) +
                                " trailing bytes after the last declared sample (undeclared audio no loader ever read)");
    }

    // Files with legacy props are treated as having no rooms even though their header has the
    // fields. Their slot lists already hold zeros, so only the count and the default names "Room
    // 1" to "Room 3" are needed.
    if (version->rooms && !in.legacyProps) {
        readRooms(h, *version, n, file);
    } else {
        in.roomCount = 0;
        for (std::size_t r = 0; r < file.names.roomNames.size(); ++r) file.names.roomNames[r] = "Room " + ustr(r + 1);
    }

    // Needs the payload lists filled above and the stream still open. Grouping below reads one
    // peak per slot, so this step cannot move after it.
    const std::string peakFailure = measureNativePeaks(in, f, options, file.warnings, defaultDecodePoolPlatform());
    if (!peakFailure.empty()) return refuse(peakFailure);

    in.multiArticulation = std::any_of(in.articulation.begin(), in.articulation.end(), [](std::int32_t a) { return a > 1; });

    for (std::size_t i = 0; i < n; ++i) {
        const bool stored = !grouped;
        // Files with derived groups get hand 0. A stored value above 2 causes a warning but stays
        // in the list.
        in.hand.push_back(stored ? h.u8(kHand + i) : 0);
        if (in.hand[i] > 2)
            file.warnings.push_back(sampleTag(i) + ": hand=" + str(in.hand[i]) + " (outside 0..2; ignored since item 396)");
    }

    if (grouped) {
        // The grouping counts slots from 1, so each array has n + 1 entries and entry 0 is only
        // padding.
        std::vector<int> articulation(n + 1, 0);
        std::vector<std::uint8_t> mute(n + 1, 0), useAlt(n + 1, 0);
        std::vector<float> peak(n + 1, 0.0f), alt(n + 1, 0.0f);
        for (std::size_t i = 0; i < n; ++i) {
            articulation[i + 1] = in.articulation[i];
            mute[i + 1] = in.mute[i];
            useAlt[i + 1] = in.useAltLevel[i];
            peak[i + 1] = in.nativePeak[i];
            alt[i + 1] = in.altLevel[i];
        }
        LegacyGroupingOut groups = runLegacyGrouping(count, in.groupingTolerance, in.multiArticulation ? 1 : -1,
                                                     articulation, mute, useAlt, peak, alt);
        // Takes the tolerance back from the grouping, so the instrument holds the returned value
        // and not the one read from the header.
        in.groupingTolerance = groups.tolerance;
        in.dynamicCount = groups.groupCount;
        in.groupLevels = std::move(groups.groupLevels);
        // Skips the padding entry to return to lists counted from 0: the group of slot 1 moves
        // from index 1 to index 0.
        in.dynamicGroup.assign(groups.group.begin() + 1, groups.group.end());
        in.groupingTake.assign(groups.take.begin() + 1, groups.take.end());
    } else {
        in.groupingTake.assign(n, 0);
    }

    // 255 is the largest count accepted. One byte holds 0..255, and 0 is already taken for a slot
    // without a group.
    if (in.dynamicCount >= kMaxSelectableGroups) {
        return refuse("dynamic_count=" + str(in.dynamicCount) +
                      " exceeds SampleMeta's uint8 group id (never authored; raise SampleMeta::dynamicGroup before "
                      "accepting this)");
    }

    in.take = in.groupingTake;
    // The choice depends on legacyProps, not on `grouped`: versions 3.0 and 3.1 also derive their
    // groups but go through cellEntries like the later ones.
    const std::vector<SelectionEntry> entries = in.legacyProps ? legacyPropsEntries(file) : cellEntries(in);

    for (std::size_t i = 0; i < n; ++i) {
        SampleMeta meta;
        meta.dynamicGroup = in.dynamicGroup[i] > 0 ? static_cast<std::uint32_t>(in.dynamicGroup[i]) : 0;
        const std::int32_t a = in.articulation[i];
        // An articulation outside 1..16 becomes 0 in the metadata, while in.articulation keeps the
        // original: a stored 20 gives 0 here and stays 20 there. The range test also makes the
        // narrowing cast lossless.
        meta.articulation = a >= 1 && a <= kArticulationCount ? static_cast<std::uint8_t>(a) : 0;
        in.sampleMeta.push_back(meta);
    }

    if (in.dynamicCount > 0) {
        in.selection = SelectionIndex::build(in.dynamicCount, in.groupLevels, entries);
        // A rejected index does not refuse the file. Callers must look at selection.built before
        // selecting samples; it is also not built here when there are no groups.
        if (!in.selection.built) {
            file.warnings.push_back(
                "SelectionIndex rejected the derived cells (inconsistent takes) — instrument loads metadata-only");
        }
    }

    // Nothing below needs the file, so it is closed before the result is put together.
    stream.reset();
    LegacyReadResult result;
    // `in` refers to a member of `file`, so it must not be used after this move.
    result.file.emplace(std::move(file));
    return result;
}

}  // namespace

// Any exception from read(), whatever its cause, comes back as the kLegacyOutOfMemory refusal,
// including the bad_alloc thrown when fopen reports ENOMEM. Callers therefore have one kind of
// failure to handle.
LegacyReadResult readLegacyZov(const std::string& path, const LegacyReadOptions& options) {
    try {
        return read(path, options);
    } catch (...) {
        // Allocation failures above all; the file is closed by its owner.
        return refuse(kLegacyOutOfMemory);
    }
}

}  // namespace tw6::zov
