#include "legacy/LegacyImport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "format/Checksums.h"
#include "format/Definitions.h"
#include "format/ModelValidation.h"
#include "format/Pcm.h"
#include "format/SmplChunk.h"
#include "legacy/LegacyCrc32.h"
#include "legacy/LegacyReader.h"
#include "legacy/Zov4BlobDecoder.h"
#include "support/FlacStreams.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"

#include "support/FailingAllocations.h"

// ---- allocation failure injection ----
// While a limit is set, allocations of at least that many bytes succeed until
// the given number of them has been made and fail from then on, as they would
// once a machine runs out of memory.
namespace {
std::atomic<std::size_t> gLargeAllocationBytes{0};  // 0: no limit
std::atomic<int> gLargeAllocationsLeft{0};
}  // namespace

bool tw6::test::refuseAllocation(std::size_t n) {
    const std::size_t limit = gLargeAllocationBytes.load(std::memory_order_relaxed);
    return limit != 0 && n >= limit && gLargeAllocationsLeft.fetch_sub(1) <= 0;
}

namespace {

struct AllocationLimit {
    AllocationLimit(std::size_t bytes, int granted) {
        gLargeAllocationsLeft = granted;
        gLargeAllocationBytes = bytes;
    }
    ~AllocationLimit() { gLargeAllocationBytes = 0; }
};
}  // namespace

namespace tw6::fmt {
namespace {

using test::LegacyFileLayout;
using test::LegacySlot;
using test::legacySlot;
using Bytes = std::vector<std::uint8_t>;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Audio {
    const Bytes* pcm;
    int bits;
    int channels;
    std::uint64_t frames;
};

// A peak row computed the plain way over audio laid end to end: every
// frame's channel minimum and maximum on its point, NaN as 0, scaled by 127
// and rounded half to even.
Bytes expectedRow(const std::vector<Audio>& parts, std::size_t points) {
    std::uint64_t total = 0;
    for (const Audio& a : parts) total += a.frames;
    std::vector<double> lo(points, 0.0), hi(points, 0.0);
    std::vector<bool> reached(points, false);
    std::uint64_t position = 0;
    for (const Audio& a : parts) {
        std::vector<float> values(a.frames * static_cast<std::uint64_t>(a.channels));
        zov::decodePcm(a.pcm->data(), a.pcm->size(), a.bits, values.size(), values.data());
        for (std::uint64_t f = 0; f < a.frames; ++f, ++position) {
            const std::size_t p = static_cast<std::size_t>(position * points / total);
            for (int c = 0; c < a.channels; ++c) {
                double v = values[f * static_cast<std::uint64_t>(a.channels) + static_cast<std::uint64_t>(c)];
                if (std::isnan(v)) v = 0.0;
                if (!reached[p]) {
                    lo[p] = hi[p] = v;
                    reached[p] = true;
                }
                lo[p] = std::min(lo[p], v);
                hi[p] = std::max(hi[p], v);
            }
        }
    }
    Bytes row(points * 2, 0);
    auto q = [](double v) {
        return static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(std::nearbyint(v * 127.0), -128.0, 127.0)));
    };
    for (std::size_t p = 0; p < points; ++p) {
        if (!reached[p]) continue;
        row[2 * p] = q(lo[p]);
        row[2 * p + 1] = q(hi[p]);
    }
    return row;
}

class LegacyImportTest : public ::testing::Test {
protected:
    Result<LegacyImportResult> import(const LegacyFileLayout& fileLayout, const std::string& name = "Kit.zov") {
        path_ = dir_.file(name);
        file_ = test::buildLegacyFile(fileLayout);
        test::writeFile(path_, file_);
        return importLegacyZovFromPath(path_, {});
    }
    // The reader's view of the file just imported.
    zov::LegacyZovFile readBack() {
        const zov::Zov4BlobDecoder decoder = makeZov4FlacBlobDecoder();
        zov::LegacyReadOptions options;
        options.computeNativePeaks = true;
        options.decoder = &decoder;
        zov::LegacyReadResult r = zov::readLegacyZov(path_, options);
        EXPECT_TRUE(r.file.has_value()) << r.refusal;
        return r.file ? std::move(*r.file) : zov::LegacyZovFile{};
    }

    // Checks every sample row, peak row and the summary against the file description's
    // audio and the reader's placement.
    void expectSamples(const LegacyFileLayout& fileLayout, const Zov6Model& model) {
        const zov::LegacyZovFile f = readBack();
        const zov::LegacyInstrument& in = f.instrument;
        const std::size_t n = fileLayout.slots.size();
        ASSERT_EQ(model.samples.size(), n);
        ASSERT_EQ(model.peak.points_per_sample, 512);
        ASSERT_EQ(model.peak.rows.size(), n * 1024);
        std::map<std::uint64_t, std::uint64_t> bands, arts, layers;
        std::set<std::uint64_t> rates, bits, channels;
        std::uint64_t total = 0;
        std::vector<Audio> all;
        for (std::size_t i = 0; i < n; ++i) {
            SCOPED_TRACE("slot " + std::to_string(i + 1));
            const LegacySlot& s = fileLayout.slots[i];
            const SmplEntry& row = model.samples[i];
            const int ch = s.stereo != 0 ? 2 : 1;
            const std::uint64_t frames = s.pcm.size() / static_cast<std::size_t>(s.bits / 8) / static_cast<std::size_t>(ch);
            EXPECT_EQ(row.uid, i + 1);
            EXPECT_EQ(row.audi_uid, i + 1);
            EXPECT_EQ(row.legacy_slot, i + 1);
            if (s.name.empty()) EXPECT_FALSE(row.name.has_value());
            else EXPECT_EQ(row.name, s.name);
            EXPECT_EQ(row.layer_id, static_cast<std::uint64_t>(in.roomIndex[i] + 1));
            EXPECT_EQ(row.articulation_id, static_cast<std::uint64_t>(std::max(0, in.articulation[i])));
            EXPECT_EQ(row.band_id, static_cast<std::uint64_t>(std::max(0, in.dynamicGroup[i])));
            EXPECT_EQ(row.take, static_cast<std::uint64_t>(std::max(0, in.take[i])));
            EXPECT_EQ(row.rate, static_cast<std::uint64_t>(s.rate));
            EXPECT_EQ(row.bits, static_cast<std::uint64_t>(s.bits));
            EXPECT_EQ(row.channels, static_cast<std::uint64_t>(ch));
            EXPECT_EQ(row.frames, frames);
            EXPECT_EQ(row.peak, static_cast<double>(in.nativePeak[i]));
            EXPECT_EQ(row.mute, s.mute != 0 ? std::optional<bool>(true) : std::nullopt);
            EXPECT_EQ(row.solo, s.solo != 0 ? std::optional<bool>(true) : std::nullopt);
            EXPECT_EQ(row.plain_hash, blake2b128(s.pcm));
            EXPECT_EQ(row.codec, frames > 0 && s.bits != 32 ? 1u : 0u);
            const std::uint64_t h = 250ull * static_cast<std::uint64_t>(s.rate) / 1000;
            EXPECT_EQ(row.head_frames, std::min(h, frames));
            EXPECT_EQ(row.audt_uid, h < frames ? std::optional<std::uint64_t>(i + 1) : std::nullopt);
            EXPECT_FALSE(row.rms || row.gain || row.tune || row.playback_start || row.playback_end);
            const Bytes peakRow(model.peak.rows.begin() + static_cast<std::ptrdiff_t>(i * 1024),
                                model.peak.rows.begin() + static_cast<std::ptrdiff_t>((i + 1) * 1024));
            EXPECT_EQ(peakRow, expectedRow({{&s.pcm, s.bits, ch, frames}}, 512));
            all.push_back({&s.pcm, s.bits, ch, frames});
            ++bands[*row.band_id];
            ++arts[*row.articulation_id];
            ++layers[*row.layer_id];
            rates.insert(*row.rate);
            bits.insert(*row.bits);
            channels.insert(*row.channels);
            total += frames;
        }
        const SummData& summ = model.summ;
        EXPECT_TRUE(summ.present);
        EXPECT_EQ(summ.sample_count, n);
        EXPECT_EQ(summ.band_histogram, SummHistogram(bands.begin(), bands.end()));
        EXPECT_EQ(summ.articulation_histogram, SummHistogram(arts.begin(), arts.end()));
        EXPECT_EQ(summ.layer_histogram, SummHistogram(layers.begin(), layers.end()));
        EXPECT_EQ(summ.sample_rates, std::vector<std::uint64_t>(rates.begin(), rates.end()));
        EXPECT_EQ(summ.bit_depths, std::vector<std::uint64_t>(bits.begin(), bits.end()));
        EXPECT_EQ(summ.channel_counts, std::vector<std::uint64_t>(channels.begin(), channels.end()));
        EXPECT_EQ(summ.total_frames, total);
        EXPECT_EQ(summ.thumbnail, expectedRow(all, 128));
        EXPECT_EQ(model.mtad.next_uid, n + 1);
        EXPECT_EQ(validateModel(model).error().message, "");
        EXPECT_TRUE(validateModel(model).ok());
    }

    void expectCommon(const Zov6Model& model, const std::string& version, std::size_t headerSize) {
        const MtadModel& m = model.mtad;
        EXPECT_EQ(m.spec_version, 1u);
        EXPECT_EQ(m.creator, "Thwackle 6 LegacyImporter M7a");
        ASSERT_TRUE(m.legacy.has_value());
        EXPECT_EQ(std::string(m.legacy->orig_version_tag.begin(), m.legacy->orig_version_tag.end()), version);
        EXPECT_EQ(m.legacy->orig_file_hash, blake2b128(file_));
        ASSERT_TRUE(m.stream.has_value());
        EXPECT_EQ(m.stream->head_ms, 250u);
        EXPECT_FALSE(m.drum_type.has_value());
        ASSERT_TRUE(model.lgcy.has_value());
        EXPECT_EQ(std::string(model.lgcy->legacy_version.begin(), model.lgcy->legacy_version.end()), version);
        EXPECT_EQ(model.lgcy->legacy_header, Bytes(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(headerSize)));
        EXPECT_EQ(model.lgcy->source_file_blake2b128, blake2b128(file_));
        EXPECT_TRUE(model.preserved.empty());
    }

    test::TempDir dir_;
    std::string path_;
    Bytes file_;
};

TEST_F(LegacyImportTest, AFortyEightSlotFileConvertsKeyByKey) {
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV31;
    fileLayout.instrumentName = "Old Kit";
    fileLayout.groupingTolerance = 3.0;
    const int bits[] = {16, 24, 32};
    for (int i = 0; i < 48; ++i) {
        LegacySlot s = legacySlot(bits[i % 3], 1 + i % 2, static_cast<std::uint64_t>(8000 + 97 * i),
                                  static_cast<std::uint32_t>(i % 5 + 1));
        s.rate = i % 4 == 0 ? 44100 : 48000;
        s.articulation = static_cast<std::int8_t>(1 + i % 3);
        s.mute = i == 7 ? 1 : 0;
        s.solo = i == 9 ? 1 : 0;
        if (i == 11) s.name.clear();
        fileLayout.slots.push_back(s);
    }
    const Result<LegacyImportResult> r = import(fileLayout, "Old.Kit.zov");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const Zov6Model& model = r->model;
    expectCommon(model, "Zov_v3.1", 5184);
    expectSamples(fileLayout, model);
    const zov::LegacyZovFile f = readBack();

    const MtadModel& m = model.mtad;
    EXPECT_EQ(m.name, "Old.Kit");
    EXPECT_EQ(m.collection, "Old Kit");
    ASSERT_EQ(m.layers.size(), 4u);
    EXPECT_EQ(m.layers[0].id, 1u);
    EXPECT_EQ(m.layers[0].name, "DIRECT");
    EXPECT_EQ(m.layers[0].kind, 0u);
    EXPECT_EQ(m.layers[0].level, 1.0);
    for (std::size_t r2 = 0; r2 < 3; ++r2) {
        EXPECT_EQ(m.layers[r2 + 1].id, r2 + 2);
        EXPECT_EQ(m.layers[r2 + 1].name, "Room " + std::to_string(r2 + 1));
        EXPECT_EQ(m.layers[r2 + 1].kind, r2 + 1);
        EXPECT_EQ(m.layers[r2 + 1].level, 0.0);
    }
    // Legacy 48-slot articulation names are "1" to "16": all are defined.
    ASSERT_EQ(m.articulations.size(), 16u);
    EXPECT_EQ(m.articulations[15].name, "16");
    ASSERT_EQ(m.bands.size(), static_cast<std::size_t>(f.instrument.dynamicCount));
    ASSERT_GE(m.bands.size(), 2u);
    for (std::size_t g = 0; g < m.bands.size(); ++g) {
        EXPECT_EQ(m.bands[g].band, g + 1);
        EXPECT_EQ(readGroupImpulse(m.bands[g]), static_cast<double>(f.instrument.groupLevels[g]));
        EXPECT_FALSE(m.bands[g].name.has_value());
    }
    EXPECT_EQ(m.streamed, true);
    for (const SmplEntry& row : model.samples) {
        EXPECT_FALSE(row.direct_uid.has_value());
        EXPECT_TRUE(row.extras.empty());
    }
    EXPECT_EQ(r->warnings, f.warnings);
    EXPECT_EQ(model.lgcy->warnings, r->warnings);
    EXPECT_TRUE(r->payloads.empty());
}

TEST_F(LegacyImportTest, ARoomsFileOf384SlotsConvertsKeyByKey) {
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV35;
    fileLayout.dynamicCount = 4;
    fileLayout.groupLevels = {0.8f, 0.2f, 0.5f, 0.2f};
    fileLayout.articulationNames[0] = "CENTER";
    fileLayout.articulationNames[4] = "RIM";  // named, never used
    fileLayout.roomNames = {"Overheads", "", "Hall"};
    fileLayout.roomLevels = {0.5f, 0.25f, 0.75f};
    // Slot 4k + 1 is direct; 4k + 2 .. 4k + 4 are its Room A, B, C partners.
    for (int i = 0; i < 384; ++i) {
        LegacySlot s = legacySlot(i % 2 == 0 ? 16 : 24, 1 + i % 3 / 2, static_cast<std::uint64_t>(40 + i % 7),
                                  static_cast<std::uint32_t>(i + 1));
        s.rate = 96000;
        s.articulation = static_cast<std::int8_t>(i % 8 < 4 ? 1 : 2);
        s.dynamicPart = static_cast<std::int16_t>(1 + (i / 8) % 4);
        s.roomIndex = static_cast<std::int8_t>(i % 4);
        if (i % 4 == 0) {
            for (int r = 0; r < 3; ++r) {
                s.roomPresent[static_cast<std::size_t>(r)] = 1;
                s.roomLookup[static_cast<std::size_t>(r)] = i + 2 + r;
            }
        }
        fileLayout.slots.push_back(s);
    }
    fileLayout.slots[0].roomLookup[2] = 0;     // present but 0: dropped with a warning
    fileLayout.slots[4].roomLookup[1] = 2;     // slot 2 already belongs to slot 1
    fileLayout.slots[8].roomLookup[0] = 385;   // past the last slot
    const Result<LegacyImportResult> r = import(fileLayout);
    ASSERT_TRUE(r.ok()) << r.error().message;
    const Zov6Model& model = r->model;
    expectCommon(model, "Zov_v3.5", 42844);
    expectSamples(fileLayout, model);

    const MtadModel& m = model.mtad;
    EXPECT_EQ(m.name, "Kit");
    EXPECT_EQ(m.layers[0].level, 1.0);  // three rooms: no entry carries the direct level
    EXPECT_EQ(m.layers[1].name, "Overheads");
    EXPECT_FALSE(m.layers[2].name.has_value());
    EXPECT_EQ(m.layers[3].level, 0.75);
    EXPECT_EQ(m.layers[2].level, 0.25);
    ASSERT_EQ(m.articulations.size(), 3u);
    EXPECT_EQ(m.articulations[0].name, "CENTER");
    EXPECT_FALSE(m.articulations[1].name.has_value());
    EXPECT_EQ(m.articulations[2].id, 5u);
    EXPECT_EQ(m.articulations[2].name, "RIM");
    // Levels 0.8, 0.2, 0.5, 0.2: sorted distinct 0.2, 0.5, 0.8.
    const double l02 = 0.2f, l05 = 0.5f, l08 = 0.8f;
    ASSERT_EQ(m.bands.size(), 4u);
    EXPECT_EQ(m.bands[0].lower, (l05 + l08) / 2);
    EXPECT_EQ(m.bands[0].upper, kInf);
    EXPECT_EQ(m.bands[1].lower, -kInf);
    EXPECT_EQ(m.bands[1].upper, (l05 + l02) / 2);
    EXPECT_EQ(m.bands[2].lower, (l02 + l05) / 2);
    EXPECT_EQ(m.bands[2].upper, (l08 + l05) / 2);
    EXPECT_EQ(m.bands[3].lower, m.bands[1].lower);
    EXPECT_EQ(m.bands[3].upper, m.bands[1].upper);
    EXPECT_EQ(m.streamed, false);  // 47 frames at most: 24000-frame heads

    EXPECT_EQ(readRoomLinks(model.samples[0]), (std::array<std::uint64_t, 3>{2, 3, 0}));
    EXPECT_EQ(readRoomLinks(model.samples[4]), (std::array<std::uint64_t, 3>{6, 2, 8}));
    EXPECT_EQ(readRoomLinks(model.samples[8]), (std::array<std::uint64_t, 3>{0, 11, 12}));
    EXPECT_FALSE(readRoomLinks(model.samples[1]).has_value());
    EXPECT_EQ(model.samples[1].direct_uid, 1u);  // linked from slots 1 and 5: the first wins
    EXPECT_EQ(model.samples[5].direct_uid, 5u);
    EXPECT_FALSE(model.samples[6].direct_uid.has_value());  // slot 5 named slot 2 instead
    EXPECT_FALSE(model.samples[3].direct_uid.has_value());  // slot 1's Room C link was dropped
    EXPECT_FALSE(model.samples[8].direct_uid.has_value());
    const std::vector<std::string> own(r->warnings.end() - 2, r->warnings.end());
    EXPECT_EQ(own, (std::vector<std::string>{"sample 1 room 3 lookup 0 out of range: dropped",
                                             "sample 9 room 1 lookup 385 out of range: dropped"}));
}

TEST_F(LegacyImportTest, AVersion40FileWithFlacPayloadsConvertsKeyByKey) {
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV40;
    fileLayout.dynamicCount = 2;
    fileLayout.groupLevels = {0.25f, 0.75f};
    fileLayout.roomLevels = {0.5f, 0.6f, 0.7f};
    for (int i = 0; i < 6; ++i) {
        LegacySlot s = legacySlot(i % 2 == 0 ? 24 : 16, 2, static_cast<std::uint64_t>(20000 + 1000 * i),
                                  static_cast<std::uint32_t>(i + 3), 1);
        s.dynamicPart = static_cast<std::int16_t>(1 + i % 2);
        if (i == 5) s.roomIndex = 1;
        fileLayout.slots.push_back(s);
    }
    fileLayout.slots.push_back(legacySlot(32, 1, 5000, 9));  // a raw float slot beside them
    const Result<LegacyImportResult> r = import(fileLayout);
    ASSERT_TRUE(r.ok()) << r.error().message;
    expectCommon(r->model, "Zov_v4.0", 47729);
    expectSamples(fileLayout, r->model);
    const MtadModel& m = r->model.mtad;
    // Only Room A is used: its neighbour entry carries the direct level 1.0.
    EXPECT_EQ(m.layers[0].level, 1.0);
    EXPECT_EQ(m.layers[2].level, 1.0);
    EXPECT_EQ(m.streamed, true);
    EXPECT_EQ(r->model.samples[6].codec, 0u);
    EXPECT_EQ(r->model.samples[0].head_frames, 12000u);
    EXPECT_EQ(r->model.samples[0].audt_uid, 1u);
    EXPECT_TRUE(r->warnings.empty());
}

TEST_F(LegacyImportTest, FlacPayloadsCutInOtherBlockSizesConvert) {
    // Legacy FLAC blobs come from other encoders: any cut that decodes whole is accepted.
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV40;
    for (const unsigned blockFrames : {1152u, 4095u, 8192u}) {
        LegacySlot s = legacySlot(16, 2, 20000, blockFrames);
        s.stored = test::encodeFlac(s.pcm, 16, 2, 48000, false, blockFrames).bytes;
        s.codec = 1;
        fileLayout.slots.push_back(s);
    }
    const Result<LegacyImportResult> r = import(fileLayout);
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->model.samples.size(), 3u);
    for (const auto& row : r->model.samples) EXPECT_EQ(row.frames, 20000u);
    // With every slot FLAC, the conversion keeps only the header of the file
    // and streams the rest through the hash: both must still be whole.
    const std::uint64_t headerSize = readBack().instrument.payloadOffset[0];
    ASSERT_TRUE(r->model.lgcy.has_value());
    EXPECT_EQ(r->model.lgcy->legacy_header, Bytes(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(headerSize)));
    EXPECT_EQ(r->model.lgcy->source_file_blake2b128, blake2b128(file_));
    EXPECT_EQ(r->model.mtad.legacy->orig_file_hash, blake2b128(file_));
}

TEST_F(LegacyImportTest, ConversionFailuresHaveTheirCodesAndSentences) {
    // A FLAC slot whose CRC is wrong: the reader without peaks accepts it.
    LegacyFileLayout flacLayout;
    flacLayout.version = test::kV40;
    flacLayout.slots = {legacySlot(16, 1, 100, 1), legacySlot(16, 1, 100, 2, 1)};
    flacLayout.slots[1].crc32 = 0x01020304u;
    LegacyFileLayout rawLayout = flacLayout;
    rawLayout.slots[1].codec = 0;
    rawLayout.slots[1].crc32 = 0x0000ABCDu;

    const std::string path = dir_.file("k.zov");
    auto readNoPeaks = [&](const LegacyFileLayout& fileLayout) {
        test::writeFile(path, test::buildLegacyFile(fileLayout));
        zov::LegacyReadResult rr = zov::readLegacyZov(path, {});
        EXPECT_TRUE(rr.file.has_value()) << rr.refusal;
        return std::move(*rr.file);
    };

    {
        const zov::LegacyZovFile f = readNoPeaks(flacLayout);
        const Result<LegacyImportResult> r = importLegacyZov(f, path, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::FlacError);
        EXPECT_EQ(r.error().message.rfind("sample 2: v4 payload CRC-32/IEEE mismatch (stored 0x01020304, computed 0x", 0), 0u);
        // Read with peaks, the same damage is the reader's refusal.
        const Result<LegacyImportResult> viaPath = importLegacyZovFromPath(path, {});
        EXPECT_EQ(viaPath.error().code, ErrorCode::ModelInvalid);
        EXPECT_EQ(viaPath.error().message.rfind("legacy read refused: sample 2: v4 payload decode failed: sample 2: ", 0), 0u);
    }
    {
        const zov::LegacyZovFile f = readNoPeaks(rawLayout);
        const Result<LegacyImportResult> r = importLegacyZov(f, path, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, ErrorCode::ChunkCrcMismatch);
        char expected[128];
        const Bytes& stored = rawLayout.slots[1].pcm;
        std::snprintf(expected, sizeof expected,
                      "sample 2: v4 codec-0 payload CRC-32/IEEE mismatch (stored 0x0000ABCD, computed 0x%08X)",
                      static_cast<unsigned>(legacyCrc32Ieee(stored.data(), stored.size())));
        EXPECT_EQ(r.error().message, expected);
    }
    {
        zov::LegacyZovFile f = readNoPeaks(flacLayout);
        f.instrument.payloadBytes[1] = f.instrument.fileSize;  // runs past the end
        const Result<LegacyImportResult> r = importLegacyZov(f, path, {});
        EXPECT_EQ(r.error().code, ErrorCode::ReadIo);
        EXPECT_EQ(r.error().message, "sample 2: v4 payload spans past EOF");
    }
    {
        const zov::LegacyZovFile f = readNoPeaks(rawLayout);
        test::writeFile(path, test::buildLegacyFile(LegacyFileLayout{}));  // another size
        const Result<LegacyImportResult> r = importLegacyZov(f, path, {});
        EXPECT_EQ(r.error().code, ErrorCode::ReadIo);
        EXPECT_EQ(r.error().message, "'" + path + "' changed size since it was parsed (42844 vs " +
                                         std::to_string(f.instrument.fileSize) + ")");
        std::filesystem::remove(path);
        const Result<LegacyImportResult> gone = importLegacyZov(f, path, {});
        EXPECT_EQ(gone.error().code, ErrorCode::ReadIo);
        EXPECT_EQ(gone.error().message, "cannot open '" + path + "'");
    }
    {
        // No slots: fails before any file is opened.
        const Result<LegacyImportResult> r = importLegacyZov(zov::LegacyZovFile{}, dir_.file("never"), {});
        EXPECT_EQ(r.error().code, ErrorCode::ModelInvalid);
        EXPECT_EQ(r.error().message, "legacy zov has no samples (importer requires >= 1)");
    }
    {
        const Result<LegacyImportResult> r = importLegacyZovFromPath(dir_.file("absent.zov"), {});
        EXPECT_EQ(r.error().code, ErrorCode::ModelInvalid);
        EXPECT_EQ(r.error().message, "legacy read refused: cannot open file '" + dir_.file("absent.zov") + "'");
    }
}

TEST_F(LegacyImportTest, OddLengthsEmptySlotsAndCutPayloads) {
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV34;
    fileLayout.slots = {legacySlot(16, 2, 100, 1), legacySlot(24, 1, 0, 2), legacySlot(16, 1, 200, 3)};
    fileLayout.slots[0].length = 201;  // stereo, odd: the last value is not converted
    fileLayout.slots[0].pcm.resize(402);
    fileLayout.slots[2].articulation = -4;
    fileLayout.slots[2].dynamicPart = -2;
    Bytes bytes = test::buildLegacyFile(fileLayout);
    bytes.resize(bytes.size() - 100);  // slot 3 keeps 150 of its 200 frames
    path_ = dir_.file("odd.zov");
    test::writeFile(path_, bytes);
    const Result<LegacyImportResult> r = importLegacyZovFromPath(path_, {});
    ASSERT_TRUE(r.ok()) << r.error().message;
    const Zov6Model& model = r->model;
    EXPECT_EQ(model.samples[0].frames, 100u);
    EXPECT_EQ(model.samples[0].plain_hash, blake2b128(Bytes(fileLayout.slots[0].pcm.begin(), fileLayout.slots[0].pcm.begin() + 400)));
    EXPECT_EQ(model.samples[1].frames, 0u);
    EXPECT_EQ(model.samples[1].head_frames, 0u);
    EXPECT_FALSE(model.samples[1].audt_uid.has_value());
    EXPECT_EQ(model.samples[1].codec, 0u);
    EXPECT_EQ(Bytes(model.peak.rows.begin() + 1024, model.peak.rows.begin() + 2048), Bytes(1024, 0));
    Bytes cut = fileLayout.slots[2].pcm;
    std::fill(cut.begin() + 300, cut.end(), 0);
    EXPECT_EQ(model.samples[2].plain_hash, blake2b128(cut));
    EXPECT_EQ(model.samples[2].articulation_id, 0u);
    EXPECT_EQ(model.samples[2].band_id, 0u);
    const std::vector<std::string> expected = {
        "declared payload ends at byte 40181 but the file has only 40081 — loading the bytes that exist (T5 behaviour)",
        "sample 1: odd interleaved length 201 for 2 channels — trailing value dropped (no loader ever played it)",
        "sample 3: articulation -4 negative — stored as 0 (raw byte survives in LGCY)",
        "sample 3: dynamic_part -2 negative — stored as 0",
    };
    EXPECT_EQ(r->warnings, expected);
    EXPECT_EQ(model.lgcy->warnings, expected);
    EXPECT_TRUE(validateModel(model).ok());
}

TEST_F(LegacyImportTest, HeadFramesFollowTheHeadLength) {
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV32;
    fileLayout.slots = {legacySlot(16, 1, 11025, 1), legacySlot(16, 1, 11026, 2)};
    for (LegacySlot& s : fileLayout.slots) s.rate = 44100;
    const Result<LegacyImportResult> r = import(fileLayout);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->model.samples[0].head_frames, 11025u);
    EXPECT_FALSE(r->model.samples[0].audt_uid.has_value());
    EXPECT_EQ(r->model.samples[1].head_frames, 11025u);
    EXPECT_EQ(r->model.samples[1].audt_uid, 2u);

    // A rate of 0 cannot come from the reader; a hand-made instrument gets a
    // one-frame head.
    zov::LegacyZovFile f = readBack();
    f.instrument.sampleRate[0] = 0;
    LegacyImportOptions options;
    options.headMs = 3;
    const Result<LegacyImportResult> zero = importLegacyZov(f, path_, options);
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->model.samples[0].head_frames, 1u);
    EXPECT_EQ(zero->model.samples[1].head_frames, 132u);
    EXPECT_EQ(zero->model.mtad.stream->head_ms, 3u);
}

TEST_F(LegacyImportTest, TheLibraryIsNamedAfterTheFile) {
    const struct {
        std::string file;
        std::string name;
    } cases[] = {{"Kick.v2.zov", "Kick.v2"}, {".hidden", ".hidden"}, {"Snare", "Snare"}, {"back\\Tom.zov", "Tom"}};
    for (const auto& c : cases) {
        LegacyFileLayout fileLayout;
        fileLayout.slots = {legacySlot(16, 1, 10, 1)};
        const Result<LegacyImportResult> r = import(fileLayout, c.file);
        ASSERT_TRUE(r.ok()) << c.file << ": " << r.error().message;
        EXPECT_EQ(r->model.mtad.name, c.name) << c.file;
    }
}

TEST_F(LegacyImportTest, NaNSamplesCountAsSilenceInPeaksAndThumbnail) {
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV35;
    LegacySlot s = legacySlot(32, 1, 512, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float loud = 0.9f, quiet = -0.5f;
    for (std::size_t v = 0; v < 512; ++v) std::memcpy(s.pcm.data() + 4 * v, &nan, 4);
    std::memcpy(s.pcm.data() + 4 * 10, &loud, 4);
    std::memcpy(s.pcm.data() + 4 * 500, &quiet, 4);
    fileLayout.slots = {s};
    const Result<LegacyImportResult> r = import(fileLayout);
    ASSERT_TRUE(r.ok()) << r.error().message;
    const Bytes& rows = r->model.peak.rows;
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 0);
    EXPECT_EQ(rows[20], 114);  // 0.9 * 127 = 114.3
    EXPECT_EQ(rows[21], 114);
    EXPECT_EQ(static_cast<std::int8_t>(rows[1000]), -64);  // -63.5 rounds to even
    const Bytes& thumb = r->model.summ.thumbnail;
    EXPECT_EQ(thumb[0], 0);
    EXPECT_EQ(thumb[5], 114);  // frame 10 of 512 falls on point 2
    EXPECT_EQ(static_cast<std::int8_t>(thumb[2 * 125]), -64);
    EXPECT_EQ(r->model.samples[0].peak, 0.9f);  // the native peak skips NaN
}

TEST_F(LegacyImportTest, OutOfRangeRoomIndexesConvertAsDirectSamples) {
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV40;
    fileLayout.slots = {legacySlot(16, 1, 10, 1), legacySlot(16, 1, 10, 2)};
    fileLayout.slots[0].roomIndex = 4;
    fileLayout.slots[1].roomIndex = -128;
    const Result<LegacyImportResult> r = import(fileLayout);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->model.samples[0].layer_id, 1u);
    EXPECT_EQ(r->model.samples[1].layer_id, 1u);
    EXPECT_EQ(r->warnings, (std::vector<std::string>{"sample 1: room_index=4 (outside 0..3; read as direct)",
                                                     "sample 2: room_index=-128 (outside 0..3; read as direct)"}));
}

TEST_F(LegacyImportTest, RunningOutOfMemoryIsAFailureNeverAnException) {
    // Every allocation of 16 KiB or more (the header, the file, payloads,
    // decoded audio, peak rows) fails in turn until the import succeeds.
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV40;
    fileLayout.slots = {legacySlot(16, 2, 20000, 1, 1), legacySlot(24, 1, 30000, 2), legacySlot(16, 1, 25000, 3, 1)};
    path_ = dir_.file("memory.zov");
    test::writeFile(path_, test::buildLegacyFile(fileLayout));
    std::set<std::string> messages;
    for (int granted = 0;; ++granted) {
        ASSERT_LT(granted, 200) << "the import never succeeded";
        const Result<LegacyImportResult> r = [&] {
            AllocationLimit limit(16384, granted);
            return importLegacyZovFromPath(path_, {});
        }();
        if (r.ok()) {
            EXPECT_TRUE(validateModel(r->model).ok());
            break;
        }
        // Memory that ran out while the file was read is memory too, never
        // a refused (damaged) file.
        messages.insert(r.error().message);
        EXPECT_EQ(r.error().code, ErrorCode::AllocationFailed) << r.error().message;
    }
    EXPECT_EQ(messages, (std::set<std::string>{"the machine could not find the memory to read this zov's audio"}));
}

TEST_F(LegacyImportTest, ALargeFileConvertsOnSeveralWorkersAsIfSlotBySlot) {
    // About 24 MB: large enough for several conversion workers.
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV40;
    for (int i = 0; i < 40; ++i) {
        LegacySlot s = legacySlot(24, 2, 100000, static_cast<std::uint32_t>(i + 1), i % 3 == 0 ? 1 : 0);
        s.dynamicPart = 1;
        fileLayout.slots.push_back(s);
    }
    const Result<LegacyImportResult> r = import(fileLayout);
    ASSERT_TRUE(r.ok()) << r.error().message;
    expectSamples(fileLayout, r->model);
    EXPECT_EQ(r->model.mtad.legacy->orig_file_hash, blake2b128(file_));

    // From a path the FLAC slots are measured from the reader's own decode;
    // from a file already read the conversion decodes them itself. Both give
    // the same hashes, peak rows and overview.
    const Result<LegacyImportResult> decodedAgain = importLegacyZov(readBack(), path_, {});
    ASSERT_TRUE(decodedAgain.ok()) << decodedAgain.error().message;
    ASSERT_EQ(decodedAgain->model.samples.size(), r->model.samples.size());
    for (std::size_t i = 0; i < r->model.samples.size(); ++i) {
        EXPECT_EQ(decodedAgain->model.samples[i].plain_hash, r->model.samples[i].plain_hash) << i;
        EXPECT_EQ(decodedAgain->model.samples[i].peak, r->model.samples[i].peak) << i;
    }
    EXPECT_EQ(decodedAgain->model.peak.rows, r->model.peak.rows);
    EXPECT_EQ(decodedAgain->model.summ.thumbnail, r->model.summ.thumbnail);

    // Two damaged raw slots: the first in slot order is reported, whichever
    // worker reaches its slot first.
    const zov::LegacyZovFile good = readBack();
    for (int attempt = 0; attempt < 3; ++attempt) {
        zov::LegacyZovFile damaged = good;
        damaged.instrument.crc32[7] ^= 1;
        damaged.instrument.crc32[31] ^= 1;
        const Result<LegacyImportResult> bad = importLegacyZov(damaged, path_, {});
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error().code, ErrorCode::ChunkCrcMismatch);
        EXPECT_EQ(bad.error().message.rfind("sample 8: v4 codec-0 payload CRC-32/IEEE mismatch", 0), 0u) << bad.error().message;
    }
}

TEST_F(LegacyImportTest, ASingleGroupSpansEverything) {
    LegacyFileLayout fileLayout;
    fileLayout.version = test::kV33;
    fileLayout.slots = {legacySlot(16, 1, 10, 1)};
    const Result<LegacyImportResult> r = import(fileLayout);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->model.mtad.bands.size(), 1u);
    EXPECT_EQ(r->model.mtad.bands[0].lower, -kInf);
    EXPECT_EQ(r->model.mtad.bands[0].upper, kInf);
}

}  // namespace
}  // namespace tw6::fmt

// ---- Damage sweeps: every byte flipped once, and one version cut at every
// length. Each damaged file is refused or read and converted; the sanitizer
// build proves that none of them reads out of bounds. ----

namespace tw6::fmt {
namespace {

LegacyFileLayout sweepLayout(int version, bool legacyProps = false) {
    LegacyFileLayout fileLayout;
    fileLayout.version = version;
    fileLayout.legacyProps = legacyProps;
    fileLayout.dynamicCount = 2;
    fileLayout.groupLevels = {0.25f, 0.5f};
    fileLayout.articulationNames[0] = "A";
    fileLayout.roomNames = {"R", "S", "T"};
    fileLayout.roomLevels = {0.5f, 0.5f, 0.5f};
    fileLayout.slots = {legacySlot(16, 1, 6, 1), legacySlot(24, 2, 4, 2, version == test::kV40 ? 1 : 0),
                  legacySlot(32, 1, 3, 3)};
    fileLayout.slots[1].roomIndex = 1;
    fileLayout.slots[1].dynamicPart = 2;
    fileLayout.slots[0].roomPresent = {1, 0, 0};
    fileLayout.slots[0].roomLookup = {2, 0, 0};
    return fileLayout;
}

// Rewrites the file in place: truncating a file to nothing and refilling it
// makes the file system flush it on close, which would dominate a sweep.
void overwrite(const std::string& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
    ::close(fd);
}

// Reads and converts `bytes`; returns whether the conversion succeeded.
bool readAndConvert(const std::string& path, const Bytes& bytes) {
    overwrite(path, bytes);
    const Result<LegacyImportResult> r = importLegacyZovFromPath(path, {});
    if (r.ok()) {
        EXPECT_TRUE(validateModel(r->model).ok()) << validateModel(r->model).error().message;
    } else {
        EXPECT_FALSE(r.error().message.empty());
    }
    return r.ok();
}

// Under the sanitizers a flip costs some twenty times what it costs without
// them, and what they find is a memory fault on a path the reader takes, not
// one byte value more. There every byte the reader interprets for the file
// is flipped (its magic, every field of its settings and slots, its names and
// rooms, the extension block, the payloads), and one byte in kSanitizedStride
// of the rest, the header's room for slots the file does not use, at the same
// offsets every run. The normal build flips every byte. (TW6_STRIDED_SWEEPS
// chooses either in any build, to compare what each reaches.)
#if defined(TW6_STRIDED_SWEEPS)
constexpr bool kStridedSweeps = TW6_STRIDED_SWEEPS != 0;
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool kStridedSweeps = true;
#else
constexpr bool kStridedSweeps = false;
#endif
constexpr std::size_t kSanitizedStride = 61;  // prime: it meets every field width and slot stride at all phases

// The offsets a sweep of `fileLayout` flips, in order.
std::vector<std::size_t> flipOffsets(const LegacyFileLayout& fileLayout, std::size_t size) {
    std::vector<bool> fields;
    test::buildLegacyFile(fileLayout, &fields);
    std::vector<std::size_t> offsets;
    for (std::size_t at = 0; at < size; ++at)
        if (!kStridedSweeps || fields[at] || at % kSanitizedStride == 0) offsets.push_back(at);
    return offsets;
}

// Flips the bytes of every `parts`-th offset from the `part`-th, one at a time.
void sweepFlips(const LegacyFileLayout& fileLayout, std::size_t part = 0, std::size_t parts = 1) {
    test::TempDir dir;
    const std::string path = dir.file("flip.zov");
    const Bytes original = test::buildLegacyFile(fileLayout);
    ASSERT_TRUE(readAndConvert(path, original));
    const std::vector<std::size_t> offsets = flipOffsets(fileLayout, original.size());
    std::size_t read = 0, flipped = 0;
    for (std::size_t k = part; k < offsets.size(); k += parts, ++flipped) {
        const std::size_t at = offsets[k];
        Bytes damaged = original;
        damaged[at] ^= 0xFF;
        if (readAndConvert(path, damaged)) ++read;
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "byte " << at;
            return;
        }
    }
    // Most header bytes are room for slots the file does not use; most
    // fields hold values a flip leaves readable (levels, names, flags).
    EXPECT_GT(read, flipped / 2);
}

TEST(LegacyDamageSweep, EveryByteFlipOfVersion30) { sweepFlips(sweepLayout(test::kV30)); }
TEST(LegacyDamageSweep, EveryByteFlipOfVersion31) { sweepFlips(sweepLayout(test::kV31)); }
TEST(LegacyDamageSweep, EveryByteFlipOfVersion32) { sweepFlips(sweepLayout(test::kV32)); }
TEST(LegacyDamageSweep, EveryByteFlipOfVersion33) { sweepFlips(sweepLayout(test::kV33)); }
TEST(LegacyDamageSweep, EveryByteFlipOfVersion34) { sweepFlips(sweepLayout(test::kV34)); }
TEST(LegacyDamageSweep, EveryByteFlipOfVersion35) { sweepFlips(sweepLayout(test::kV35)); }

// The two largest files are swept in eight interleaved parts, so that the
// parts run side by side instead of one test holding up the whole run.
constexpr std::size_t kSweepParts = 8;
class LegacyDamageSweepPart : public ::testing::TestWithParam<std::size_t> {};
TEST_P(LegacyDamageSweepPart, EveryByteFlipOfVersion40) { sweepFlips(sweepLayout(test::kV40), GetParam(), kSweepParts); }
TEST_P(LegacyDamageSweepPart, EveryByteFlipOfVersion40LegacyProps) {
    sweepFlips(sweepLayout(test::kV40, true), GetParam(), kSweepParts);
}
INSTANTIATE_TEST_SUITE_P(Interleaved, LegacyDamageSweepPart, ::testing::Range<std::size_t>(0, kSweepParts));

TEST(LegacyDamageSweep, Version30CutAtEveryLength) {
    test::TempDir dir;
    const std::string path = dir.file("cut.zov");
    const Bytes original = test::buildLegacyFile(sweepLayout(test::kV30));
    const std::size_t header = test::legacyHeaderSize(test::kV30);
    for (std::size_t length = 0; length <= original.size(); ++length) {
        const bool ok = readAndConvert(path, Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length)));
        // A whole header reads; the payloads are loaded as far as they exist.
        EXPECT_EQ(ok, length >= header) << length;
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace tw6::fmt
