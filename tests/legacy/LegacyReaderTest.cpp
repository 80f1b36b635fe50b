#include "legacy/LegacyReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "legacy/LegacyCrc32.h"
#include "legacy/Zov4BlobDecoder.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"

namespace tw6::zov {
namespace {

using test::LegacyBytes;
using test::LegacyFileLayout;
using test::LegacySlot;
using test::legacySlot;

class LegacyReaderTest : public ::testing::Test {
protected:
    LegacyReadResult read(const LegacyBytes& bytes, const LegacyReadOptions& options = {}) {
        const std::string path = dir_.file("kit.zov");
        test::writeFile(path, bytes);
        return readLegacyZov(path, options);
    }
    LegacyReadResult read(const LegacyFileLayout& fileLayout, const LegacyReadOptions& options = {}) {
        return read(test::buildLegacyFile(fileLayout), options);
    }
    // A copy, so a test may bind it straight from a temporary result.
    static LegacyZovFile parsed(const LegacyReadResult& r) {
        EXPECT_TRUE(r.file.has_value()) << r.refusal;
        EXPECT_TRUE(r.refusal.empty());
        return r.file ? *r.file : LegacyZovFile{};
    }
    std::string path() const { return dir_.file("kit.zov"); }

    test::TempDir dir_;
};

// Two small 16-bit mono slots of one group.
LegacyFileLayout smallLayout(int version) {
    LegacyFileLayout fileLayout;
    fileLayout.version = version;
    fileLayout.slots = {legacySlot(16, 1, 10, 1), legacySlot(16, 1, 12, 2)};
    return fileLayout;
}

std::size_t headerOf(int version) { return test::legacyHeaderSize(version); }

// ---- Field offsets: every field set to a distinct value and read back. ----

LegacyFileLayout distinctLayout(int version, bool legacyProps) {
    LegacyFileLayout fileLayout;
    fileLayout.version = version;
    fileLayout.legacyProps = legacyProps;
    fileLayout.instrumentName = "Kit " + std::to_string(version);
    fileLayout.groupingTolerance = 0.25 + version;
    fileLayout.dynamicCount = 3;
    fileLayout.groupLevels = {0.125f, 0.375f, 0.625f};
    for (std::size_t a = 0; a < 16; ++a) fileLayout.articulationNames[a] = "Art" + std::to_string(a + 11);
    fileLayout.roomNames = {"Hall", "Booth", "Attic"};
    fileLayout.roomLevels = {0.75f, 0.5f, 0.25f};
    const int bits[] = {16, 24, 32};
    for (int i = 0; i < 3; ++i) {
        LegacySlot s = legacySlot(bits[i], i == 1 ? 2 : 1, static_cast<std::uint64_t>(20 + i), 7u + i);
        s.name = "Slot name " + std::to_string(i + 1);
        s.rate = 44000 + 100 * i + version;
        s.impulse = static_cast<std::int16_t>(1000 + 10 * i);
        s.altLevel = static_cast<std::int16_t>(2000 + 10 * i);
        s.useAltLevel = static_cast<std::uint8_t>(0x41 + i);
        s.articulation = static_cast<std::int8_t>(5 + i);
        s.dynamicPart = static_cast<std::int16_t>(1 + i);
        s.solo = static_cast<std::uint8_t>(0x11 + i);
        s.mute = 0;  // muted slots would leave the grouping; mute has its own row below
        s.hand = static_cast<std::uint8_t>(i);
        s.roomIndex = static_cast<std::int8_t>(i + 1);
        s.roomPresent = {static_cast<std::int8_t>(0x61 + i), static_cast<std::int8_t>(0x64 + i),
                         static_cast<std::int8_t>(0x67 + i)};
        s.roomLookup = {1 + i, 0, 3 - i};
        fileLayout.slots.push_back(s);
    }
    return fileLayout;
}

TEST_F(LegacyReaderTest, EveryLayoutReadsEachFieldFromItsOwnOffset) {
    struct Case {
        int version;
        bool legacyProps;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, false}, Case{4, false},
                         Case{5, false}, Case{6, false}, Case{6, true}}) {
        SCOPED_TRACE("version " + std::to_string(c.version) + (c.legacyProps ? " legacy_props" : ""));
        const LegacyFileLayout fileLayout = distinctLayout(c.version, c.legacyProps);
        const LegacyReadResult r = read(fileLayout);
        const LegacyZovFile& f = parsed(r);
        const LegacyInstrument& in = f.instrument;
        const bool family48 = c.version <= 1;
        const bool grouped = family48 || c.legacyProps;
        const bool rooms = c.version >= 4 && !c.legacyProps;
        EXPECT_EQ(in.versionIndex, c.version);
        EXPECT_EQ(in.legacyProps, c.legacyProps);
        EXPECT_EQ(in.sampleCount, 3);
        EXPECT_EQ(f.names.instrumentName, fileLayout.instrumentName);
        EXPECT_EQ(in.fileSize, test::buildLegacyFile(fileLayout).size());
        for (std::size_t a = 0; a < 16; ++a)
            EXPECT_EQ(f.names.articulationNames[a], grouped ? std::to_string(a + 1) : fileLayout.articulationNames[a]);
        if (!grouped) {
            EXPECT_EQ(in.dynamicCount, 3);
            EXPECT_EQ(in.groupLevels, fileLayout.groupLevels);
            EXPECT_EQ(in.groupingTolerance, 0.0);
        } else {
            EXPECT_EQ(in.groupingTolerance, fileLayout.groupingTolerance);
        }
        std::uint64_t offset = headerOf(c.version);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE("slot " + std::to_string(i + 1));
            const LegacySlot& s = fileLayout.slots[i];
            EXPECT_EQ(in.slotNumber[i], static_cast<int>(i + 1));
            EXPECT_EQ(f.names.sampleNames[i], s.name);
            EXPECT_EQ(in.length[i], static_cast<int>(s.pcm.size() / (s.bits / 8)));
            EXPECT_EQ(in.bits[i], s.bits);
            EXPECT_EQ(in.stereo[i], s.stereo);
            EXPECT_EQ(in.sampleRate[i], s.rate);
            EXPECT_EQ(in.impulse[i], s.impulse / 32768.0f);
            EXPECT_EQ(in.altLevel[i], grouped ? s.altLevel / 32768.0f : s.impulse / 32768.0f);
            EXPECT_EQ(in.useAltLevel[i], grouped ? s.useAltLevel : 0);
            EXPECT_EQ(in.articulation[i], c.version == 0 ? 1 : s.articulation);
            EXPECT_EQ(in.solo[i], c.version == 0 ? 0 : s.solo);
            EXPECT_EQ(in.mute[i], 0);
            EXPECT_EQ(in.hand[i], grouped ? 0 : s.hand);
            if (!grouped) {
                EXPECT_EQ(in.dynamicGroup[i], s.dynamicPart);
            }
            EXPECT_EQ(in.roomIndex[i], rooms ? s.roomIndex : 0);
            for (std::size_t r = 0; r < 3; ++r) {
                EXPECT_EQ(in.roomPresent[i][r], rooms ? s.roomPresent[r] : 0);
                EXPECT_EQ(in.roomLookup[i][r], rooms ? s.roomLookup[r] : 0);
            }
            EXPECT_EQ(in.payloadOffset[i], offset);
            EXPECT_EQ(in.rawBytes[i], s.pcm.size());
            EXPECT_EQ(in.payloadBytes[i], s.pcm.size());
            EXPECT_EQ(in.codec[i], 0);
            EXPECT_EQ(in.crc32[i], c.version == 6 ? fmt::legacyCrc32Ieee(s.pcm.data(), s.pcm.size()) : 0u);
            EXPECT_EQ(in.nativePeak[i], in.impulse[i]);  // peaks not asked for
            offset += s.pcm.size();
        }
        if (rooms) {
            EXPECT_EQ(f.names.roomNames[0], "Hall");
            EXPECT_EQ(f.names.roomNames[2], "Attic");
            EXPECT_EQ(in.roomCount, 3);
            EXPECT_EQ(in.roomLevels[0], 0.75f);
            EXPECT_EQ(in.roomLevels[1], 0.5f);
            EXPECT_EQ(in.roomLevels[2], 0.25f);
        } else {
            EXPECT_EQ(f.names.roomNames[0], "Room 1");
            EXPECT_EQ(f.names.roomNames[2], "Room 3");
            EXPECT_EQ(in.roomCount, 0);
            EXPECT_EQ(in.roomLevels[0], 0.0f);
        }
        EXPECT_FALSE(in.truncated);
        EXPECT_EQ(in.trailingBytes, 0u);
    }
}

TEST_F(LegacyReaderTest, Version40ExtensionFieldsAreReadPerSlot) {
    LegacyFileLayout fileLayout = smallLayout(test::kV40);
    fileLayout.slots[0].crc32 = 0x12345678u;  // raw CRCs are the conversion's to check
    fileLayout.slots[1] = legacySlot(24, 2, 30, 9, 1);
    const LegacyZovFile& f = parsed(read(fileLayout));
    const std::vector<std::uint8_t> flac = test::legacyStoredPayload(fileLayout.slots[1]);
    EXPECT_EQ(f.instrument.codec[1], 1);
    EXPECT_EQ(f.instrument.payloadBytes[1], flac.size());
    EXPECT_EQ(f.instrument.rawBytes[1], 30u * 2 * 3);
    EXPECT_EQ(f.instrument.crc32[0], 0x12345678u);
    EXPECT_EQ(f.instrument.payloadOffset[1], 47729u + 20u);
}

TEST_F(LegacyReaderTest, MuteIsReadFromItsOwnOffset) {
    for (int version : {1, 2, 5, 6}) {
        LegacyFileLayout fileLayout = smallLayout(version);
        fileLayout.slots[1].mute = 0x5A;
        const LegacyZovFile& f = parsed(read(fileLayout));
        EXPECT_EQ(f.instrument.mute[0], 0) << version;
        EXPECT_EQ(f.instrument.mute[1], 0x5A) << version;
    }
}

// ---- Refusals: one table of damaged files, each with its exact sentence. ----

struct Damage {
    const char* name;
    std::function<LegacyBytes()> make;
    std::string refusal;
};

LegacyBytes withLayout(int version, const std::function<void(LegacyFileLayout&)>& edit) {
    LegacyFileLayout fileLayout = smallLayout(version);
    edit(fileLayout);
    return test::buildLegacyFile(fileLayout);
}

std::vector<Damage> damageTable() {
    using S = LegacyFileLayout;
    std::vector<Damage> t;
    t.push_back({"empty file", [] { return LegacyBytes{}; }, "0-length file"});
    t.push_back({"5 bytes", [] { return LegacyBytes{'Z', 'o', 'v', '_', 'v'}; },
                 "file too short for the 8-byte version magic"});
    t.push_back({"unknown magic",
                 [] { return LegacyBytes{'Z', 'o', 'v', '_', 'v', '9', '.', '9', 0, 0}; },
                 "not a legacy zov (magic 'Zov_v9.9'; only Zov_v3.0..Zov_v3.5 and Zov_v4.0 are legacy layouts)"});
    t.push_back({"magic with NUL and high byte",
                 [] { return LegacyBytes{'Z', 'o', 'v', 0, 'v', 0xC3, '.', '5'}; },
                 "not a legacy zov (magic 'Zov?v?.5'; only Zov_v3.0..Zov_v3.5 and Zov_v4.0 are legacy layouts)"});
    t.push_back({"3.2 header one byte short",
                 [] {
                     LegacyBytes b = test::buildLegacyFile(smallLayout(2));
                     b.resize(36578);
                     return b;
                 },
                 "truncated header: Zov_v3.2 needs 36579 bytes, file has 36578"});
    t.push_back({"4.0 extension marker", [] { return withLayout(6, [](S& s) { s.badExtMagic = true; }); },
                 "Zov_v4.0 extension marker is not 'ZOV4EXT' — corrupt container"});
    t.push_back({"4.0 ext_bytes", [] { return withLayout(6, [](S& s) { s.extBytes = 4886; }); },
                 "Zov_v4.0 ext_bytes=4886 (this reader requires exactly 4885)"});
    t.push_back({"sample_count 0", [] { return withLayout(5, [](S& s) { s.sampleCount = 0; }); },
                 "sample_count=0 — empty/stub zov, nothing to load"});
    t.push_back({"48-slot count byte 0x80", [] { return withLayout(0, [](S& s) { s.sampleCount = 0x80; }); },
                 "sample_count=-128 — empty/stub zov, nothing to load"});
    t.push_back({"48-slot count 49", [] { return withLayout(1, [](S& s) { s.sampleCount = 49; }); },
                 "sample_count=49 exceeds the Zov_v3.1 layout maximum of 48"});
    t.push_back({"4.0 count 400", [] { return withLayout(6, [](S& s) { s.sampleCount = 400; }); },
                 "sample_count=400 exceeds the Zov_v4.0 layout maximum of 384"});
    t.push_back({"legacy_props count -1",
                 [] { return withLayout(6, [](S& s) { s.legacyProps = true; s.sampleCount = -1; }); },
                 "sample_count=-1 — empty/stub zov, nothing to load"});
    t.push_back({"dynamic_count 0xFFFF", [] { return withLayout(3, [](S& s) { s.dynamicCount = -1; }); },
                 "dynamic_count=-1 outside 0..384"});
    t.push_back({"dynamic_count 385 before a bad slot",
                 [] { return withLayout(4, [](S& s) { s.dynamicCount = 385; s.slots[0].bits = 8; }); },
                 "dynamic_count=385 outside 0..384"});
    t.push_back({"NaN group level",
                 [] {
                     return withLayout(5, [](S& s) {
                         s.dynamicCount = 3;
                         s.groupLevels = {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.7f};
                     });
                 },
                 "dynamic group 2: group_levels=nan is not a finite level"});
    t.push_back({"infinite group level",
                 [] {
                     return withLayout(6, [](S& s) { s.groupLevels = {-std::numeric_limits<float>::infinity()}; });
                 },
                 "dynamic group 1: group_levels=-inf is not a finite level"});
    t.push_back({"bits 8", [] { return withLayout(0, [](S& s) { s.slots[1].bits = 8; }); },
                 "sample 2: bits=8 (only 16/24/32 exist in the legacy format)"});
    t.push_back({"slot 1 fails before slot 2",
                 [] { return withLayout(2, [](S& s) { s.slots[1].bits = 8; s.slots[0].length = -1; }); },
                 "sample 1: negative length -1"});
    t.push_back({"bits before length in one slot",
                 [] { return withLayout(2, [](S& s) { s.slots[0].bits = 20; s.slots[0].length = -1; }); },
                 "sample 1: bits=20 (only 16/24/32 exist in the legacy format)"});
    t.push_back({"length 2^26 + 1", [] { return withLayout(5, [](S& s) { s.slots[0].length = 67108865; }); },
                 "sample 1: length 67108865 exceeds the 67108864-value limit no legacy loader would allocate for"});
    t.push_back({"rate 0", [] { return withLayout(1, [](S& s) { s.slots[0].rate = 0; }); },
                 "sample 1: sampling_rate=0"});
    t.push_back({"rate negative", [] { return withLayout(4, [](S& s) { s.slots[1].rate = -5; }); },
                 "sample 2: sampling_rate=-5"});
    t.push_back({"rate 384001", [] { return withLayout(5, [](S& s) { s.slots[0].rate = 384001; }); },
                 "sample 1: sampling_rate=384001 above the 384000 Hz limit"});
    t.push_back({"more than 2 GiB decoded",
                 [] {
                     return withLayout(5, [](S& s) {
                         for (int i = 0; i < 9; ++i) {
                             LegacySlot big;
                             big.bits = 32;
                             big.length = 67108864;
                             s.slots.push_back(big);
                         }
                         s.slots.erase(s.slots.begin(), s.slots.begin() + 2);
                         s.slots[8].length = 1;  // 2^31 + 4 bytes
                     });
                 },
                 "total decoded bytes 2147483652 exceed the 2 GiB budget (what a legacy container could physically "
                 "hold — hostile-file law)"});
    t.push_back({"v4 length 0", [] { return withLayout(6, [](S& s) { s.slots[1].pcm.clear(); }); },
                 "sample 2: v4 length=0 (a v4 sample must declare at least one value)"});
    t.push_back({"v4 stereo 2", [] { return withLayout(6, [](S& s) { s.slots[0].stereo = 2; }); },
                 "sample 1: v4 stereo flag=2 (only 0/1 are legal)"});
    t.push_back({"v4 rate 7999", [] { return withLayout(6, [](S& s) { s.slots[0].rate = 7999; }); },
                 "sample 1: v4 sampling_rate=7999 below 8000"});
    t.push_back({"v4 stereo odd length", [] { return withLayout(6, [](S& s) { s.slots[0].stereo = 1; s.slots[0].length = 9; }); },
                 "sample 1: v4 length 9 is not a multiple of 2 channels (length counts interleaved values)"});
    t.push_back({"v4 FLAC of floats",
                 [] {
                     return withLayout(6, [](S& s) {
                         s.slots[0] = legacySlot(32, 1, 10, 1);
                         s.slots[0].codec = 1;
                     });
                 },
                 "sample 1: v4 codec-1 (FLAC) with 32-bit float — FLAC is integer-only; 32-bit stays codec 0"});
    t.push_back({"v4 FLAC payload_bytes 0",
                 [] { return withLayout(6, [](S& s) { s.slots[0].codec = 1; s.slots[0].payloadBytes = 0; }); },
                 "sample 1: v4 codec-1 payload_bytes=0 outside 1..1048596 (blob materially larger than raw = corrupt)"});
    t.push_back({"v4 FLAC payload_bytes raw + 1 MiB + 1",
                 [] { return withLayout(6, [](S& s) { s.slots[0].codec = 1; s.slots[0].payloadBytes = 1048597; }); },
                 "sample 1: v4 codec-1 payload_bytes=1048597 outside 1..1048596 (blob materially larger than raw = "
                 "corrupt)"});
    t.push_back({"v4 raw payload_bytes", [] { return withLayout(6, [](S& s) { s.slots[1].payloadBytes = 23; }); },
                 "sample 2: v4 codec-0 payload_bytes=23 != raw byte count 24"});
    t.push_back({"v4 codec 7", [] { return withLayout(6, [](S& s) { s.slots[1].codec = 7; }); },
                 "sample 2: v4 codec=7 (only 0=raw and 1=FLAC exist)"});
    t.push_back({"v4 payloads past the end",
                 [] {
                     LegacyBytes b = test::buildLegacyFile(smallLayout(6));
                     b.pop_back();
                     return b;
                 },
                 "v4 payload region ends at byte 47773 but the file has only 47772 — truncated container"});
    t.push_back({"v4 FLAC CRC mismatch",
                 [] {
                     return withLayout(6, [](S& s) {
                         s.slots[1] = legacySlot(16, 1, 12, 2, 1);
                         s.slots[1].crc32 = 0xDEADBEEFu;
                     });
                 },
                 ""});  // text checked in its own test, since it names the computed CRC
    t.push_back({"256 groups", [] { return withLayout(5, [](S& s) { s.dynamicCount = 256; s.groupLevels.assign(256, 0.5f); }); },
                 "dynamic_count=256 exceeds SampleMeta's uint8 group id (never authored; raise "
                 "SampleMeta::dynamicGroup before accepting this)"});
    t.push_back({"384 groups", [] { return withLayout(5, [](S& s) { s.dynamicCount = 384; s.groupLevels.assign(384, 0.5f); }); },
                 "dynamic_count=384 exceeds SampleMeta's uint8 group id (never authored; raise "
                 "SampleMeta::dynamicGroup before accepting this)"});
    return t;
}

TEST_F(LegacyReaderTest, DamagedFilesAreRefusedWithTheFirstFailingCheck) {
    const Zov4BlobDecoder decoder = fmt::makeZov4FlacBlobDecoder();
    LegacyReadOptions options;
    options.computeNativePeaks = true;
    options.decoder = &decoder;
    for (const Damage& d : damageTable()) {
        const LegacyReadResult r = read(d.make(), options);
        EXPECT_FALSE(r.file.has_value()) << d.name;
        if (!d.refusal.empty()) EXPECT_EQ(r.refusal, d.refusal) << d.name;
        else EXPECT_FALSE(r.refusal.empty()) << d.name;
    }
}

TEST_F(LegacyReaderTest, AFileThatCannotBeOpenedIsRefused) {
    const std::string missing = dir_.file("absent.zov");
    EXPECT_EQ(readLegacyZov(missing, {}).refusal, "cannot open file '" + missing + "'");
}

TEST_F(LegacyReaderTest, AFolderIsRefused) {
    // Whether a folder seems empty or unreadable depends on the file system.
    const std::string refusal = readLegacyZov(dir_.path().string(), {}).refusal;
    EXPECT_TRUE(refusal == "0-length file" || refusal == "cannot read version magic") << refusal;
}

TEST_F(LegacyReaderTest, LimitsPassAtTheirEdges) {
    const struct {
        const char* name;
        std::function<void(LegacyFileLayout&)> edit;
        int version;
    } cases[] = {
        {"length 2^26", [](LegacyFileLayout& s) { s.slots[0].length = 67108864; }, 5},
        {"rate 384000", [](LegacyFileLayout& s) { s.slots[0].rate = 384000; }, 5},
        {"v4 rate 8000", [](LegacyFileLayout& s) { s.slots[0].rate = 8000; }, 6},
        {"384 slots", [](LegacyFileLayout& s) { s.slots.resize(384, s.slots[0]); }, 6},
        {"dynamic_count 0", [](LegacyFileLayout& s) { s.dynamicCount = 0; s.groupLevels.clear(); }, 5},
        {"255 groups", [](LegacyFileLayout& s) { s.dynamicCount = 255; s.groupLevels.assign(255, 0.25f); }, 2},
        {"exactly 2 GiB decoded",
         [](LegacyFileLayout& s) {
             s.slots.assign(8, LegacySlot{});
             for (LegacySlot& slot : s.slots) {
                 slot.bits = 32;
                 slot.length = 67108864;
             }
         },
         5},
    };
    for (const auto& c : cases) {
        LegacyFileLayout fileLayout = smallLayout(c.version);
        c.edit(fileLayout);
        const LegacyReadResult r = read(fileLayout);
        EXPECT_TRUE(r.file.has_value()) << c.name << ": " << r.refusal;
    }
}

TEST_F(LegacyReaderTest, NoGroupsBuildNoSelection) {
    LegacyFileLayout fileLayout = smallLayout(5);
    fileLayout.dynamicCount = 0;
    fileLayout.groupLevels.clear();
    const LegacyZovFile& f = parsed(read(fileLayout));
    EXPECT_EQ(f.instrument.dynamicCount, 0);
    EXPECT_FALSE(f.instrument.selection.built);
    EXPECT_TRUE(f.instrument.selection.cellStart.empty());
    EXPECT_EQ(f.instrument.take, (std::vector<int>{0, 0}));
}

TEST_F(LegacyReaderTest, AFlacSlotWithABadCrcRefusesWithTheDecodersSentence) {
    LegacyFileLayout fileLayout = smallLayout(6);
    fileLayout.slots[1] = legacySlot(16, 1, 12, 2, 1);
    fileLayout.slots[1].crc32 = 0xDEADBEEFu;
    const Zov4BlobDecoder decoder = fmt::makeZov4FlacBlobDecoder();
    LegacyReadOptions options;
    options.computeNativePeaks = true;
    options.decoder = &decoder;
    const LegacyReadResult r = read(fileLayout, options);
    ASSERT_FALSE(r.file.has_value());
    const std::string prefix = "sample 2: v4 payload decode failed: sample 2: v4 payload CRC-32/IEEE mismatch (stored 0xDEADBEEF, computed 0x";
    EXPECT_EQ(r.refusal.substr(0, prefix.size()), prefix);
    EXPECT_EQ(r.refusal.size(), prefix.size() + 9);
    // Without native peaks the payload is never decoded, so the file reads.
    EXPECT_TRUE(read(fileLayout).file.has_value());
}

// ---- Warnings, in the order they are raised. ----

TEST_F(LegacyReaderTest, WarningsAreRaisedInOrderAndNeverStopTheRead) {
    const struct {
        const char* name;
        std::function<LegacyBytes()> make;
        std::vector<std::string> warnings;
    } cases[] = {
        {"legacy_props count 60",
         [] {
             LegacyFileLayout s = smallLayout(6);
             s.legacyProps = true;
             s.sampleCount = 60;
             s.slots.resize(60, s.slots[0]);
             return test::buildLegacyFile(s);
         },
         {"v4 legacy_props sample_count=60 clamped to 48",
          "240 trailing bytes after the last declared sample (undeclared audio no loader ever read)"}},
        {"3.0 last payload cut",
         [] {
             LegacyBytes b = test::buildLegacyFile(smallLayout(0));
             b.resize(b.size() - 3);
             return b;
         },
         {"declared payload ends at byte 2937 but the file has only 2934 — loading the bytes that exist (T5 "
          "behaviour)"}},
        {"10 trailing bytes",
         [] {
             LegacyFileLayout s = smallLayout(3);
             s.trailing.assign(10, 0xAB);
             return test::buildLegacyFile(s);
         },
         {"10 trailing bytes after the last declared sample (undeclared audio no loader ever read)"}},
        {"rooms: index out of range, stale lookups, hand",
         [] {
             LegacyFileLayout s = smallLayout(5);
             s.slots.push_back(s.slots[0]);
             s.slots[0].roomIndex = 7;
             s.slots[0].roomLookup = {0, 5, 9};   // only the first stale value is named
             s.slots[1].roomIndex = 1;
             s.slots[1].roomLookup = {3, 0, 0};   // valid: Room A, slot 3
             s.slots[2].roomIndex = -2;
             s.slots[2].roomLookup = {-1, 0, 0};
             s.slots[2].hand = 3;
             return test::buildLegacyFile(s);
         },
         {"sample 1: room_index=7 (outside 0..3; read as direct)",
          "sample 3: room_index=-2 (outside 0..3; read as direct)",
          "stale room_lookup entry (sample 1, slot 2, value 5) kept verbatim",
          "stale room_lookup entry (sample 3, slot 1, value -1) kept verbatim",
          "sample 3: hand=3 (outside 0..2; ignored since item 396)"}},
        {"3.4 lookup byte 0xFF is -1",
         [] {
             LegacyFileLayout s = smallLayout(4);
             s.slots[0].roomIndex = 1;
             s.slots[1].roomLookup = {0xFF, 0, 0};
             return test::buildLegacyFile(s);
         },
         {"stale room_lookup entry (sample 2, slot 1, value -1) kept verbatim"}},
        {"FLAC without a decoder",
         [] {
             LegacyFileLayout s = smallLayout(6);
             s.slots[1] = legacySlot(16, 1, 12, 2, 1);
             return test::buildLegacyFile(s);
         },
         {"v4 FLAC payloads present but no Zov4BlobDecoder supplied — native peaks fall back to the header impulse "
          "(grouping of legacy_props files may differ from a full decode)"}},
        {"legacy_props file with alternative levels",
         [] {
             LegacyFileLayout s = smallLayout(6);
             s.legacyProps = true;
             s.slots[0].impulse = 0;
             s.slots[0].useAltLevel = 1;
             s.slots[0].altLevel = 16384;
             s.slots[1].stored = std::vector<std::uint8_t>(24, 0);
             s.slots[1].pcm.assign(24, 0);
             return test::buildLegacyFile(s);
         },
         {}},
    };
    const Zov4BlobDecoder empty;
    for (const auto& c : cases) {
        LegacyReadOptions options;
        options.computeNativePeaks = true;
        options.decoder = &empty;
        const LegacyReadResult r = read(c.make(), options);
        ASSERT_TRUE(r.file.has_value()) << c.name << ": " << r.refusal;
        EXPECT_EQ(r.file->warnings, c.warnings) << c.name;
    }
}

TEST_F(LegacyReaderTest, RoomsSetCountNamesAndTheDirectLevelEntry) {
    LegacyFileLayout fileLayout = smallLayout(5);
    fileLayout.roomNames = {"Near", "", "Far room name that is far too long for it"};
    fileLayout.roomLevels = {0.5f, 0.25f, 0.125f};
    fileLayout.slots[1].roomIndex = 1;
    fileLayout.slots[0].roomPresent = {1, 0, 0};
    fileLayout.slots[0].roomLookup = {2, 0, 0};
    const LegacyZovFile& f = parsed(read(fileLayout));
    EXPECT_EQ(f.instrument.roomCount, 1);
    EXPECT_EQ(f.instrument.roomLevels, (std::array<float, 3>{0.5f, 1.0f, 0.125f}));
    EXPECT_EQ(f.instrument.directLevelFlags, (std::array<int, 3>{0, 1, 0}));
    EXPECT_EQ(f.names.roomNames[0], "Near");
    EXPECT_EQ(f.names.roomNames[1], "");
    EXPECT_EQ(f.names.roomNames[2], std::string("Far room name that is far too long for it").substr(0, 31));
    EXPECT_TRUE(f.warnings.empty());
    // A room slot is not selectable; only the direct slot is a take.
    EXPECT_EQ(f.instrument.take, (std::vector<int>{1, 0}));
}

TEST_F(LegacyReaderTest, PascalNamesReadPastTheirFieldAndStopAtNul) {
    LegacyFileLayout fileLayout = smallLayout(2);
    fileLayout.slots[0].name = std::string(40, 'x');  // runs into slot 2's field
    fileLayout.slots[1].name = "second";
    fileLayout.slots[1].nameLengthByte = 3;
    const LegacyZovFile& f = parsed(read(fileLayout));
    EXPECT_EQ(f.names.sampleNames[0].substr(0, 30), std::string(30, 'x'));
    EXPECT_EQ(f.names.sampleNames[1], "sec");

    LegacyFileLayout longName = smallLayout(2);
    longName.instrumentName = std::string(255, 'n');
    EXPECT_EQ(parsed(read(longName)).names.instrumentName, std::string(254, 'n'));
}

TEST_F(LegacyReaderTest, VersionThreeThreeReadsLikeThreeTwo) {
    LegacyBytes v32 = test::buildLegacyFile(distinctLayout(2, false));
    LegacyBytes v33 = test::buildLegacyFile(distinctLayout(3, false));
    v33[7] = '2';  // same bytes apart from the rate knob, which names the version
    const LegacyZovFile a = parsed(read(v32));
    const LegacyZovFile b = parsed(read(v33));
    EXPECT_EQ(a.instrument.versionIndex, 2);
    EXPECT_EQ(b.instrument.versionIndex, 2);
    EXPECT_EQ(a.names.sampleNames, b.names.sampleNames);
    EXPECT_EQ(a.instrument.payloadOffset, b.instrument.payloadOffset);
    v32[7] = '3';
    EXPECT_EQ(parsed(read(v32)).instrument.versionIndex, 3);
}

// ---- Grouping and selection as the reader derives them. ----

TEST_F(LegacyReaderTest, FortyEightSlotLayoutsDeriveGroupsFromMeasuredPeaks) {
    LegacyFileLayout fileLayout = smallLayout(1);
    fileLayout.groupingTolerance = -1.0;  // becomes 0.1
    fileLayout.slots = {legacySlot(16, 1, 50, 1), legacySlot(16, 1, 50, 1), legacySlot(16, 1, 50, 3)};
    // Slot 3: half as loud as the others, so about 6 dB apart.
    for (std::size_t v = 0; v + 1 < fileLayout.slots[2].pcm.size(); v += 2) {
        auto s = static_cast<std::int16_t>(fileLayout.slots[0].pcm[v] | (fileLayout.slots[0].pcm[v + 1] << 8));
        s = static_cast<std::int16_t>(s / 2);
        fileLayout.slots[2].pcm[v] = static_cast<std::uint8_t>(s & 0xFF);
        fileLayout.slots[2].pcm[v + 1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
    }
    fileLayout.slots[1].articulation = 2;
    LegacyReadOptions options;
    options.computeNativePeaks = true;
    const LegacyZovFile& f = parsed(read(fileLayout, options));
    const LegacyInstrument& in = f.instrument;
    EXPECT_TRUE(in.multiArticulation);
    EXPECT_EQ(in.groupingTolerance, 0.1);
    EXPECT_EQ(in.dynamicGroup, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(in.groupingTake, (std::vector<int>{1, 1, 1}));
    ASSERT_EQ(in.dynamicCount, 2);
    EXPECT_EQ(in.groupLevels[0], in.nativePeak[0]);
    EXPECT_EQ(in.groupLevels[1], in.nativePeak[2]);
    EXPECT_NE(in.nativePeak[0], in.impulse[0]);
    ASSERT_TRUE(in.selection.built);
    EXPECT_EQ(in.selection.cellSlots.size(), 3u);
    EXPECT_EQ(in.sampleMeta[1].articulation, 2);
    EXPECT_EQ(in.sampleMeta[2].dynamicGroup, 2u);
}

TEST_F(LegacyReaderTest, LegacyPropsFilesClampArticulationsAndUseTheExtensionLevels) {
    LegacyFileLayout fileLayout = smallLayout(6);
    fileLayout.legacyProps = true;
    fileLayout.groupingTolerance = 1.0;
    fileLayout.slots.push_back(fileLayout.slots[0]);
    fileLayout.slots[0].articulation = 40;   // clamped to 16
    fileLayout.slots[1].articulation = -3;   // clamped to 1
    fileLayout.slots[2].articulation = 1;
    fileLayout.slots[2].mute = 1;
    for (LegacySlot& s : fileLayout.slots) {
        s.useAltLevel = 1;
        s.altLevel = 8192;
    }
    const LegacyZovFile& f = parsed(read(fileLayout));
    const LegacyInstrument& in = f.instrument;
    EXPECT_EQ(in.articulation, (std::vector<int>{16, 1, 1}));
    EXPECT_EQ(in.altLevel[0], 0.25f);
    EXPECT_EQ(in.dynamicGroup, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(in.groupLevels, (std::vector<float>{0.25f}));
    ASSERT_TRUE(in.selection.built);
    EXPECT_EQ(in.selection.cellSlots[static_cast<std::size_t>(in.selection.cellStart[SelectionIndex::cellOf(1, 16)])], 1);
    EXPECT_EQ(in.selection.cellSlots[static_cast<std::size_t>(in.selection.cellStart[SelectionIndex::cellOf(1, 1)])], 2);
    EXPECT_EQ(in.hand, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST_F(LegacyReaderTest, LegacyPropsSlotsWithoutAGroupAreNotSelectable) {
    LegacyFileLayout fileLayout = smallLayout(6);
    fileLayout.legacyProps = true;
    // An infinite level (a float payload holding +inf) is within tolerance of nothing.
    LegacySlot loud = legacySlot(32, 1, 4, 1);
    const float inf = std::numeric_limits<float>::infinity();
    std::memcpy(loud.pcm.data(), &inf, 4);
    fileLayout.slots[1] = loud;
    LegacyReadOptions options;
    options.computeNativePeaks = true;
    const LegacyZovFile& f = parsed(read(fileLayout, options));
    EXPECT_EQ(f.warnings, (std::vector<std::string>{"v4 legacy sample 2 has group 0 / take 0 — not selectable"}));
    EXPECT_EQ(f.instrument.dynamicCount, 1);
}

TEST_F(LegacyReaderTest, StoredGroupsNumberTheTakesOfEachCell) {
    LegacyFileLayout fileLayout = smallLayout(5);
    fileLayout.dynamicCount = 2;
    fileLayout.groupLevels = {0.5f, 0.25f};
    fileLayout.slots.resize(6, fileLayout.slots[0]);
    const std::int16_t groups[] = {2, 1, 2, 2, 3, -1};
    for (std::size_t i = 0; i < 6; ++i) fileLayout.slots[i].dynamicPart = groups[i];
    fileLayout.slots[3].mute = 1;
    const LegacyZovFile& f = parsed(read(fileLayout));
    const LegacyInstrument& in = f.instrument;
    EXPECT_EQ(in.take, (std::vector<int>{1, 1, 2, 0, 0, 0}));
    ASSERT_TRUE(in.selection.built);
    EXPECT_TRUE(in.selection.multiTake);
    EXPECT_EQ(in.selection.cellSlots, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(in.sampleMeta[5].dynamicGroup, 0u);
    EXPECT_EQ(in.sampleMeta[4].dynamicGroup, 3u);
    // Groups ordered by level: 2 (0.25) before 1 (0.5).
    ASSERT_EQ(in.selection.groupsByLevel.size(), 2u);
    EXPECT_EQ(in.selection.groupsByLevel[0].group, 2);
}

}  // namespace
}  // namespace tw6::zov
