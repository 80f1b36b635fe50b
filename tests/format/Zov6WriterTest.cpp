/*
 * Checks the library writer by building models and payload blobs in memory, writing them, then
 * either decoding the raw directory or opening the result with the reader. The first group covers
 * layout, size caps, refusals and round trips; the Rewrite group covers changing the metadata of
 * an existing file while its audio is carried over. The last group compares the output paths with
 * one another and tests digests supplied with a blob. layoutOf gives a raw view of the bytes,
 * while Zov6File::open puts them through the reader's own checks, so a test picks one or both
 * depending on whether it concerns exact placement or readability.
 */
#include "format/Zov6Writer.h"

#include "format/Directory.h"
#include "format/SummChunk.h"
#include "format/Zov6Reader.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace tw6::fmt {
namespace {

using test::BuiltLibrary;
using test::LibraryLayout;

// A raw view of a written file. Only the four superblock fields that layoutOf loads carry values
// from the file, so a test that needs another one must load it there first.
struct Layout {
    std::vector<DirEntry> entries;
    Superblock sb;
};

// Reads the directory the superblock points at, trusting the writer.
Layout layoutOf(const Bytes& file) {
    Layout l;
    // These fields are read at fixed little-endian positions: flags in 4 bytes at 12, then 8-byte
    // values at 16, 24 and 48. The buffer must hold a complete file, since nothing here checks its
    // length.
    l.sb.flags = loadLe32(file.data() + 12);
    l.sb.dir_offset = loadLe64(file.data() + 16);
    l.sb.dir_length = loadLe64(file.data() + 24);
    l.sb.file_bytes = loadLe64(file.data() + 48);
    const auto* payload = file.data() + l.sb.dir_offset + kChunkHeaderBytes;
    // dir_length counts the directory chunk with its framing, so the framing is subtracted to get
    // the payload. DirEntry.length, in contrast, is the payload alone, as the one-byte SMPL of the
    // empty model shows.
    auto dir = Directory::parse({payload, l.sb.dir_length - kChunkFramingBytes}, file.size(), Zov6ReaderPolicy{});
    // EXPECT is needed here because the ASSERT macros return without a value, which a function
    // returning Layout cannot do. If the parse fails, the test is marked failed and entries stays
    // empty. The streamed message is evaluated only on failure, so error() is not called on a good
    // result.
    EXPECT_TRUE(dir.ok()) << dir.error().message;
    if (dir.ok()) l.entries = dir->entries;
    return l;
}

// Flattens the directory into strings such as "AUDI:9", in directory order, so that one comparison
// checks types, uids and order together and a mismatch prints readably.
std::vector<std::string> typeOrder(const Layout& l) {
    std::vector<std::string> out;
    for (const auto& e : l.entries) out.push_back(fourccName(e.type) + ":" + std::to_string(e.uid));
    return out;
}

// Puts the bytes on disk first because the reader opens a path. A second call with the same
// directory and name writes to the same file again, so tests that open several results in a loop
// need no cleanup in between.
Result<Zov6File> openBytes(const test::TempDir& dir, const Bytes& bytes, const std::string& name = "lib.zov") {
    test::writeFile(dir.file(name), bytes);
    return Zov6File::open(dir.file(name));
}

TEST(Writer, EmptyModelGivesTheMinimalFile) {
    Zov6Model model;
    auto bytes = writeZov6ToBytes(model, {});
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    // Two chunks remain even with nothing to store: the library record and an empty sample table.
    // The first starts at 64, straight after the superblock.
    auto l = layoutOf(bytes.value());
    EXPECT_EQ(typeOrder(l), (std::vector<std::string>{"MTAD:0", "SMPL:0"}));
    EXPECT_EQ(l.entries[0].offset, 64u);
    EXPECT_EQ(l.entries[1].length, 1u);  // the empty array
    EXPECT_EQ(bytes.value()[l.entries[1].offset + kChunkHeaderBytes], 0x80);
    EXPECT_EQ(l.sb.flags, 0u);
    EXPECT_EQ(l.sb.file_bytes, bytes->size());
    // The footer follows the padded directory directly: no signature slot.
    EXPECT_EQ(l.sb.file_bytes, (l.sb.dir_offset + l.sb.dir_length + 15) / 16 * 16 + kFooterBytes);

    test::TempDir dir;
    auto file = openBytes(dir, bytes.value());
    ASSERT_TRUE(file.ok()) << file.error().message;
    // With no audio and no preserved chunks the directory follows the metadata, so head_bytes,
    // which otherwise names the first AUDI offset, equals the directory offset.
    EXPECT_EQ(file->model.mtad.head_bytes, l.sb.dir_offset);
    EXPECT_TRUE(file->warnings.empty());
    EXPECT_EQ(file->provenance.kind, sign::Provenance::User);
    EXPECT_EQ(file->provenance.chip, "USER");
}

TEST(Writer, ChunkOrderAndBlobOrder) {
    Zov6Model model;
    // next_uid must lie above each uid in use; the highest here is 9, so 10 is the smallest value
    // that is accepted.
    model.mtad.next_uid = 10;
    SmplEntry a;
    a.uid = 1;
    a.audi_uid = 9;
    a.audt_uid = 5;
    SmplEntry b;
    b.uid = 2;
    b.audi_uid = 3;
    model.samples = {a, b};
    model.summ.present = true;
    model.summ.sample_count = 2;
    model.peak.points_per_sample = 2;
    model.peak.rows.assign(8, 1);
    model.lgcy = LgcyData{};
    PreservedChunk front{makeChunkType("XTRA"), 0, 3, 7, {1, 2, 3}, false};
    PreservedChunk back{makeChunkType("PHDM"), 0, 2, 0, {9, 9}, true};
    // The preserved chunks are listed in the wrong order on purpose: the afterAudio flag, not the
    // position in this vector, decides which side of the audio a chunk lands on.
    model.preserved = {back, front};

    auto blob = [](std::uint64_t uid, ChunkType t) { return PayloadBlob{uid, t, Bytes(70, std::uint8_t(uid))}; };
    // The staging order 5, 9, 3 differs from the expected file order. AUDI chunks follow the
    // sample rows (row 1 names 9, row 2 names 3), and the AUDT chunk comes after both of them.
    std::vector<PayloadBlob> blobs = {blob(5, chunk::kAudt), blob(9, chunk::kAudi), blob(3, chunk::kAudi)};
    auto bytes = writeZov6ToBytes(model, blobs);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    auto l = layoutOf(bytes.value());
    EXPECT_EQ(typeOrder(l), (std::vector<std::string>{"MTAD:0", "SUMM:0", "SMPL:0", "PEAK:0", "XTRA:7", "AUDI:9",
                                                      "AUDI:3", "AUDT:5", "LGCY:0", "PHDM:0"}));
    // Neither bit is requested by the caller: the tail bit follows from the AUDT payload and the
    // legacy bit from the LGCY record.
    EXPECT_EQ(l.sb.flags, kSbHasTail | kSbLegacy);
    for (const auto& e : l.entries) EXPECT_EQ(e.offset % 16, 0u);
    EXPECT_EQ(l.entries[0].flags, kChunkCritical);
    // The summary is the one entry checked here that is not marked critical; entry 0 is MTAD and
    // entry 5 is the first AUDI.
    EXPECT_EQ(l.entries[1].flags, 0u);
    EXPECT_EQ(l.entries[5].flags, kChunkCritical);
}

TEST(Writer, SummaryRecordsThisFilesSmplAndPeakSizes) {
    auto lib = test::makeLibrary({.samples = 2, .withSumm = true, .withPeak = true});
    // Deliberately wrong sizes, so the test passes only if the writer replaces what the model
    // carries with the lengths it really wrote.
    lib.model.summ.smpl_bytes = 12345;
    lib.model.summ.peak_bytes = 999;
    auto bytes = test::writeLibrary(lib);
    auto l = layoutOf(bytes);
    std::uint64_t smplLen = 0, peakLen = 0;
    // Points into l.entries, so l must stay alive and its entries unchanged until the decode below
    // has used the pointer.
    const DirEntry* summ = nullptr;
    for (const auto& e : l.entries) {
        if (e.type == chunk::kSmpl) smplLen = e.length;
        if (e.type == chunk::kPeak) peakLen = e.length;
        if (e.type == chunk::kSumm) summ = &e;
    }
    ASSERT_NE(summ, nullptr);
    auto decoded = decodeSumm({bytes.data() + summ->offset + kChunkHeaderBytes, summ->length});
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded->smpl_bytes, smplLen);
    EXPECT_EQ(decoded->peak_bytes, peakLen);
    EXPECT_EQ(decoded->sample_count, 2u);
}

TEST(Writer, BlobAndReferenceFailures) {
    // A valid starting point: one sample with uid 1 whose audio is uid 2, matched by the single
    // blob(2) that the loop stages. Each case then breaks it in its own way.
    auto base = [] {
        Zov6Model m;
        m.mtad.next_uid = 20;
        SmplEntry r;
        r.uid = 1;
        r.audi_uid = 2;
        m.samples = {r};
        return m;
    };
    auto blob = [](std::uint64_t uid, ChunkType t = chunk::kAudi) { return PayloadBlob{uid, t, Bytes(64, 0)}; };
    struct Case {
        const char* name;
        std::function<void(Zov6Model&, std::vector<PayloadBlob>&)> change;
        ErrorCode code;
        std::string message;
    };
    // Several cases break more than one rule, so the expected message also fixes the order of the
    // checks. The blob with uid 20 is referenced by no sample, yet its uid is reported first.
    // Pointing the sample at uid 4 also orphans blob 2, yet the missing reference is what gets
    // reported. Reordering the writer's checks would change these results.
    const std::vector<Case> cases = {
        {"foreign type", [&](auto&, auto& b) { b.push_back(blob(3, chunk::kPeak)); }, ErrorCode::ModelInvalid,
         "payload blob type must be AUDI or AUDT (got 'PEAK')"},
        {"uid 0", [&](auto&, auto& b) { b.push_back(blob(0)); }, ErrorCode::UidLaw, "payload blob uid 0 is reserved"},
        {"uid at next_uid", [&](auto&, auto& b) { b.push_back(blob(20)); }, ErrorCode::UidLaw,
         "payload blob uid 20 >= MTAD.next_uid 20"},
        {"duplicate", [&](auto&, auto& b) { b.push_back(blob(2)); }, ErrorCode::ModelInvalid,
         "duplicate payload blob ('AUDI', uid 2)"},
        {"missing AUDI", [&](auto& m, auto&) { m.samples[0].audi_uid = 4; }, ErrorCode::ModelInvalid,
         "sample uid 1 references AUDI uid 4 but no such payload blob was staged"},
        {"missing AUDT", [&](auto& m, auto&) { m.samples[0].audt_uid = 6; }, ErrorCode::ModelInvalid,
         "sample uid 1 references AUDT uid 6 but no such payload blob was staged"},
        {"shared payload",
         [&](auto& m, auto&) {
             SmplEntry r;
             r.uid = 3;
             r.audi_uid = 2;
             m.samples.push_back(r);
         },
         ErrorCode::ModelInvalid, "payload ('AUDI', uid 2) referenced by more than one sample"},
        {"orphan payload", [&](auto&, auto& b) { b.push_back(blob(7, chunk::kAudt)); }, ErrorCode::ModelInvalid,
         "staged payload ('AUDT', uid 7) is referenced by no sample"},
        {"model law first",
         [&](auto& m, auto& b) {
             // Both faults give ErrorCode::UidLaw, so only the message shows that the model was
             // checked before the blobs.
             m.mtad.next_uid = 0;
             b.push_back(blob(0));
         },
         ErrorCode::UidLaw, "MTAD next_uid must be >= 1"},
    };
    for (const auto& c : cases) {
        // Model and blobs are built afresh for each case, so one change cannot leak into the next.
        auto model = base();
        std::vector<PayloadBlob> blobs = {blob(2)};
        c.change(model, blobs);
        auto r = writeZov6ToBytes(model, blobs);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
    }
}

TEST(Writer, MetadataTooLargeForTheFirst64KiB) {
    Zov6Model model;
    model.mtad.description = std::string(70000, 'x');
    auto r = writeZov6ToBytes(model, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::MtadTooLarge);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    // The end byte itself is left open here; the boundary test below checks it exactly.
    EXPECT_EQ(r.error().message.rfind("superblock+MTAD end at byte ", 0), 0u) << r.error().message;
    EXPECT_NE(r.error().message.find(" — they must end within the first 65536 bytes (the two-step range read law)"),
              std::string::npos);
}

// The MTAD payload that ends the chunk exactly at byte 65536 is written and
// opens; one byte more is refused with the end byte named.
TEST(Writer, MetadataLawBoundaryIsExact) {
    auto withDescription = [](std::size_t length) {
        Zov6Model model;
        model.mtad.description = std::string(length, 'x');
        return model;
    };
    // The superblock takes 64 bytes and the chunk framing 28, leaving 65536 - 64 - 28 = 65444
    // bytes of payload.
    constexpr std::uint64_t kLargestMtad = 65536 - 64 - 28;
    // With the MTAD chunk ending at 65536 and the one-byte SMPL after it, the
    // audio would start at 65568: size the description for that head_bytes.
    auto probe = withDescription(1000).mtad;
    probe.head_bytes = 65568;
    // Encodes once with 1000 characters and adds the room that is left. If that encoding took 1040
    // bytes, the length would be 1000 + 65444 - 1040 = 65404. This works because 1000 and the
    // result both lie between 256 and 65535, so the length prefix of the string keeps its width.
    const std::size_t length = 1000 + kLargestMtad - encodeMtad(probe).size();

    auto fits = writeZov6ToBytes(withDescription(length), {});
    ASSERT_TRUE(fits.ok()) << fits.error().message;
    EXPECT_EQ(layoutOf(fits.value()).entries[0].length, kLargestMtad);
    test::TempDir dir;
    auto opened = openBytes(dir, fits.value());
    EXPECT_TRUE(opened.ok()) << opened.error().message;

    // One more character makes the payload 65445 bytes, and 64 + 28 + 65445 = 65537 is the end
    // byte named in the message.
    auto over = writeZov6ToBytes(withDescription(length + 1), {});
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().code, ErrorCode::MtadTooLarge);
    EXPECT_EQ(over.error().message,
              "superblock+MTAD end at byte 65537 — they must end within the first 65536 bytes (the two-step range "
              "read law)");
}

// The summary is capped at 65536 bytes as written, sizes of this file
// included; a summary of exactly the cap is written and opens.
TEST(Writer, SummaryCapIsExact) {
    // Fills the summary through an extra key whose value is a byte string, so its size can be
    // tuned one byte at a time without touching the known fields.
    auto withPadding = [](std::size_t length) {
        Zov6Model model;
        model.summ.present = true;
        model.summ.extras = {RawKv{20, encBytes(Bytes(length, 0xAB))}};
        return model;
    };
    auto summLength = [](const Bytes& file) -> std::uint64_t {
        // Looping over a member of the returned temporary is valid because binding .entries
        // extends the life of the whole Layout to the end of the loop. An accessor returning a
        // reference would not give that guarantee.
        for (const auto& e : layoutOf(file).entries)
            if (e.type == chunk::kSumm) return e.length;
        return 0;
    };
    auto probe = writeZov6ToBytes(withPadding(1000), {});
    ASSERT_TRUE(probe.ok()) << probe.error().message;
    // summLength minus 1000 is everything apart from the padding. If the probe measured 1030
    // bytes, the overhead would be 30 and the padding 65506. As with MTAD, both padding lengths
    // need a prefix of the same width.
    const std::size_t fits = 65536 - (summLength(probe.value()) - 1000);

    auto atCap = writeZov6ToBytes(withPadding(fits), {});
    ASSERT_TRUE(atCap.ok()) << atCap.error().message;
    EXPECT_EQ(summLength(atCap.value()), 65536u);
    test::TempDir dir;
    auto opened = openBytes(dir, atCap.value());
    EXPECT_TRUE(opened.ok()) << opened.error().message;

    auto over = writeZov6ToBytes(withPadding(fits + 1), {});
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().code, ErrorCode::SummTooLarge);
    EXPECT_EQ(over.error().message,
              "SUMM payload is 65537 bytes; the hard cap is 65536 (SUMM is bounded regardless of sample count)");
}

// head_bytes is written inside MTAD, so its own width moves the audio; the
// file must agree with itself when the first AUDI offset crosses 256 and
// 65536, where the integer grows by a byte or two.
TEST(Writer, HeadBytesFixpointAcrossIntegerWidths) {
    test::TempDir dir;
    for (std::uint64_t target : {256u, 65536u}) {
        int below = 0, above = 0;
        // Sweeps 25 positions from 96 bytes before the target to 96 bytes after it, so that files
        // land on both sides of the width change as well as close to it.
        for (std::int64_t delta = -96; delta <= 96; delta += 8) {
            auto lib = test::makeLibrary({.samples = 1});
            // A bare row and library record keep the metadata small enough
            // for the audio to start below 256.
            lib.model.mtad = MtadModel{};
            // The row uses uid 1 and its audio uid 2, so 3 is the lowest next_uid that passes.
            lib.model.mtad.next_uid = 3;
            SmplEntry bare;
            bare.uid = 1;
            bare.audi_uid = 2;
            lib.model.samples = {bare};
            // Measure the layout without a front chunk, then pad the front
            // chunk so that the audio lands near the target.
            auto plain = test::writeLibrary(lib);
            const auto firstAudi = *test::chunkOffset(plain, chunk::kAudi, 2);
            // The 32 is the 28 bytes of framing rounded up to the 16-byte grid. If the audio
            // starts at 160 without the extra chunk, then for target 256 and delta 0 the payload
            // is 256 - 160 - 32 = 64 bytes; its chunk takes 92 bytes, padded to 96, and the audio
            // moves to 256.
            const std::int64_t want = std::int64_t(target) + delta - std::int64_t(firstAudi) - 32;
            // A negative size means that the audio already starts beyond this position even
            // without a front chunk, so the step cannot be built.
            if (want < 0) continue;
            lib.model.preserved.push_back(
                PreservedChunk{makeChunkType("XTRA"), 0, std::uint64_t(want), 1, Bytes(std::size_t(want), 7), false});
            auto bytes = writeZov6ToBytes(lib.model, lib.blobs);
            ASSERT_TRUE(bytes.ok()) << bytes.error().message;
            auto file = openBytes(dir, bytes.value());
            ASSERT_TRUE(file.ok()) << file.error().message;
            const auto* audi = file->findChunk(chunk::kAudi, 2);
            ASSERT_NE(audi, nullptr);
            // The recorded value must match where the chunk really is. A writer that computed the
            // offset once and then stored a wider integer would fail here near the boundary.
            EXPECT_EQ(file->model.mtad.head_bytes, audi->offset);
            (audi->offset < target ? below : above) += 1;
        }
        // Without these counts the sweep could pass while each file stayed on one side of the
        // target, or while each step was skipped.
        EXPECT_GT(below, 0) << target;
        EXPECT_GT(above, 0) << target;
    }
}

TEST(Writer, LegacyMarkFromOptionOrRecord) {
    auto lib = test::makeLibrary({.samples = 1});
    WriteOptions legacy;
    legacy.legacy = true;
    auto marked = writeZov6ToBytes(lib.model, lib.blobs, legacy);
    ASSERT_TRUE(marked.ok());
    // Equality rather than a bit test: the mark must be set and no other flag may come with it.
    EXPECT_EQ(loadLe32(marked->data() + 12), kSbLegacy);

    lib.model.lgcy = LgcyData{};
    auto withRecord = writeZov6ToBytes(lib.model, lib.blobs, WriteOptions{});
    ASSERT_TRUE(withRecord.ok());
    EXPECT_EQ(loadLe32(withRecord->data() + 12), kSbLegacy);
}

// A device has no disk copy to flush; writing to one is still a success.
TEST(Writer, WriteToADeviceSucceeds) {
    auto lib = test::makeLibrary({.samples = 1});
    auto r = writeZov6("/dev/null", lib.model, lib.blobs);
    EXPECT_TRUE(r.ok()) << r.error().message;
}

TEST(Writer, WriteToAMissingFolderFails) {
    test::TempDir dir;
    const std::string path = dir.file("missing/lib.zov");
    // An empty model is valid, as the minimal file test shows, so the path is the only reason for
    // this failure. The writer does not create the parent folder.
    auto r = writeZov6(path, Zov6Model{}, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::WriteIo);
    EXPECT_EQ(r.error().message, "cannot open '" + path + "' for writing");
}

TEST(Writer, RoundTripKeepsEveryRecord) {
    test::TempDir dir;
    // The shapes cover a library without samples, one with many short stereo samples, and one with
    // tails and each optional record.
    const std::vector<LibraryLayout> shapes = {
        {.samples = 0},
        {.samples = 40, .channels = 2, .bits = 24, .frames = 300},
        {.samples = 5, .bits = 32, .frames = 1000, .tailFrames = 400, .withSumm = true, .withPeak = true,
         .withLgcy = true},
    };
    for (const auto& shape : shapes) {
        auto lib = test::makeLibrary(shape);
        lib.model.preserved.push_back(PreservedChunk{makeChunkType("XTRA"), 0, 5, 3, {1, 2, 3, 4, 5}, false});
        lib.model.preserved.push_back(PreservedChunk{makeChunkType("PHDM"), 0, 3, 0, {7, 8, 9}, true});
        const std::string path = dir.file("round.zov");
        auto written = writeZov6(path, lib.model, lib.blobs);
        ASSERT_TRUE(written.ok()) << written.error().message;
        auto file = Zov6File::open(path);
        ASSERT_TRUE(file.ok()) << file.error().message;
        EXPECT_TRUE(file->warnings.empty());
        auto expected = lib.model;
        // The writer works out head_bytes and the two summary sizes itself, so the expected model
        // takes them from the file before comparing. Their correctness is covered by the tests
        // above; the other fields must come back as they were given.
        expected.mtad.head_bytes = file->model.mtad.head_bytes;
        if (expected.summ.present) {
            expected.summ.smpl_bytes = file->model.summ.smpl_bytes;
            expected.summ.peak_bytes = file->model.summ.peak_bytes;
        }
        EXPECT_TRUE(file->model.mtad == expected.mtad);
        EXPECT_TRUE(file->model.samples == expected.samples);
        EXPECT_TRUE(file->model.peak == expected.peak);
        EXPECT_EQ(file->model.lgcy.has_value(), expected.lgcy.has_value());
        // The two preserved chunks come back with the front one first, and afterAudio is restored
        // for each of them.
        ASSERT_EQ(file->model.preserved.size(), 2u);
        EXPECT_FALSE(file->model.preserved[0].afterAudio);
        EXPECT_TRUE(file->model.preserved[1].afterAudio);
        EXPECT_EQ(file->model.preserved[1].bytes, (Bytes{7, 8, 9}));
        for (const auto& blob : lib.blobs) {
            const auto* c = file->findChunk(blob.type, blob.uid);
            ASSERT_NE(c, nullptr);
            auto payload = file->readChunkVerified(*c);
            ASSERT_TRUE(payload.ok()) << payload.error().message;
            EXPECT_EQ(payload.value(), blob.bytes);
        }
        EXPECT_EQ((file->superblock.flags & kSbHasTail) != 0, shape.tailFrames > 0);
    }
}

TEST(Rewrite, CarriesTheAudioOverByteForByte) {
    test::TempDir dir;
    auto lib = test::makeLibrary({.samples = 3, .frames = 500, .tailFrames = 200});
    // The source is written with the legacy option. The rewrite below passes no such option, yet
    // the bit is still expected in the result.
    ASSERT_TRUE(writeZov6(dir.file("src.zov"), lib.model, lib.blobs, {.legacy = true}).ok());

    auto model = lib.model;
    model.mtad.name = "Renamed";
    // A chunk added behind the audio enlarges the file at the back while the new name changes the
    // metadata in front, so the copy is checked with changes on both sides.
    model.preserved.push_back(PreservedChunk{makeChunkType("PHDM"), 0, 4, 0, {1, 2, 3, 4}, true});
    auto r = rewriteMetadata(dir.file("src.zov"), dir.file("dst.zov"), model);
    ASSERT_TRUE(r.ok()) << r.error().message;

    auto dst = Zov6File::open(dir.file("dst.zov"));
    ASSERT_TRUE(dst.ok()) << dst.error().message;
    EXPECT_EQ(*dst->model.mtad.name, "Renamed");
    EXPECT_EQ(dst->superblock.flags, kSbHasTail | kSbLegacy);
    for (const auto& blob : lib.blobs) {
        auto payload = dst->readChunkVerified(*dst->findChunk(blob.type, blob.uid));
        ASSERT_TRUE(payload.ok());
        EXPECT_EQ(payload.value(), blob.bytes);
    }
}

TEST(Rewrite, FailuresWriteNothing) {
    test::TempDir dir;
    auto lib = test::makeLibrary({.samples = 2});
    ASSERT_TRUE(writeZov6(dir.file("src.zov"), lib.model, lib.blobs).ok());

    // The source still holds the audio of the removed sample. Its payloads pass through the same
    // reference check as staged blobs, so a rewrite cannot be used to drop a sample.
    auto dropped = lib.model;
    dropped.samples.pop_back();
    auto r = rewriteMetadata(dir.file("src.zov"), dir.file("dst.zov"), dropped);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::ModelInvalid);
    EXPECT_EQ(r.error().message, "staged payload ('AUDI', uid 4) is referenced by no sample");
    EXPECT_FALSE(std::filesystem::exists(dir.file("dst.zov")));

    auto bytes = test::readFile(dir.file("src.zov"));
    const auto audi = *test::chunkOffset(bytes, chunk::kAudi, 4);
    // Byte 70 of the payload lies inside the audio chunk, and XOR with 0xFF changes it whatever
    // its value. The metadata stays intact, so the damage shows only when the payload is checked
    // against its trailer.
    bytes[audi + kChunkHeaderBytes + 70] ^= 0xFF;
    test::writeFile(dir.file("bad.zov"), bytes);
    auto damaged = rewriteMetadata(dir.file("bad.zov"), dir.file("dst.zov"), lib.model);
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error().code, ErrorCode::ChunkCrcMismatch);
    EXPECT_EQ(damaged.error().message, "chunk 'AUDI' uid 4 fails its crc32c trailer");
    // Neither failing call may leave a target behind. Both use the same name, so this check also
    // relies on the first one having left nothing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("dst.zov")));
}

TEST(Rewrite, CreateNewRefusesWhateverStandsAtTheTarget) {
    test::TempDir dir;
    auto lib = test::makeLibrary({.samples = 2});
    ASSERT_TRUE(writeZov6(dir.file("src.zov"), lib.model, lib.blobs).ok());
    const std::string target = dir.file("dst.zov");

    test::writeFile(target, {'o', 'l', 'd'});
    auto file = rewriteMetadata(dir.file("src.zov"), target, lib.model, {}, TargetMode::CreateNew);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().code, ErrorCode::WriteIo);
    EXPECT_EQ(file.error().message, "'" + target + "' already exists; it is left alone");
    EXPECT_EQ(test::readFile(target), (Bytes{'o', 'l', 'd'}));
    std::filesystem::remove(target);

    // A link is refused whether or not its target exists.
    test::writeFile(dir.file("victim"), {'v'});
    // One link leads to an existing file and the other to nothing. Following the second would
    // create "nowhere", which is checked after the loop.
    for (const char* pointee : {"victim", "nowhere"}) {
        SCOPED_TRACE(pointee);
        std::filesystem::create_symlink(dir.file(pointee), target);
        ASSERT_FALSE(rewriteMetadata(dir.file("src.zov"), target, lib.model, {}, TargetMode::CreateNew).ok());
        // is_symlink looks at the link itself, whereas exists follows it and would report false
        // for the dangling one. The remove below likewise deletes the link and not the file it
        // points to.
        EXPECT_TRUE(std::filesystem::is_symlink(target));
        std::filesystem::remove(target);
    }
    EXPECT_EQ(test::readFile(dir.file("victim")), (Bytes{'v'}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

    // With the target name free again the same call succeeds, which shows that the refusals above
    // came from what stood there.
    ASSERT_TRUE(rewriteMetadata(dir.file("src.zov"), target, lib.model, {}, TargetMode::CreateNew).ok());
    EXPECT_TRUE(Zov6File::open(target).ok());
    // Replace, the default, still overwrites.
    ASSERT_TRUE(rewriteMetadata(dir.file("src.zov"), target, lib.model).ok());
}

TEST(Rewrite, CreateNewRemovesTheFileItCouldNotFinish) {
    test::TempDir dir;
    auto lib = test::makeLibrary({.samples = 2, .frames = 20000});
    ASSERT_TRUE(writeZov6(dir.file("src.zov"), lib.model, lib.blobs).ok());
    // The process may not grow a file past half the library: the write
    // fails after the file was created.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, write returns an error instead and the writer can report it.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The size is read before the limit takes effect. Only the soft limit is lowered, so the
    // process may raise it again afterwards without extra rights.
    small.rlim_cur = test::readFile(dir.file("src.zov")).size() / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = rewriteMetadata(dir.file("src.zov"), dir.file("dst.zov"), lib.model, {}, TargetMode::CreateNew);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and signal handler are put back before the first assertion on the result. ASSERT
    // returns from the test on failure, and an early return would leave later tests running under
    // the small limit.
    std::signal(SIGXFSZ, previous);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::WriteIo);
    EXPECT_FALSE(std::filesystem::exists(dir.file("dst.zov")));
}

}  // namespace
}  // namespace tw6::fmt

namespace tw6::fmt {
namespace {

// The same library with every payload split: its head in `bytes`, its codec
// bytes shared from memory the caller keeps.
std::vector<PayloadBlob> sharedForm(const std::vector<PayloadBlob>& blobs, std::vector<std::shared_ptr<Bytes>>& keep) {
    std::vector<PayloadBlob> out;
    for (const PayloadBlob& b : blobs) {
        auto rest = std::make_shared<Bytes>(b.bytes.begin() + 64, b.bytes.end());
        keep.push_back(rest);
        PayloadBlob split{b.uid, b.type, Bytes(b.bytes.begin(), b.bytes.begin() + 64)};
        // Pairs the owning pointer with a view of the same vector. The vector must not be resized
        // afterwards, because the view would then point at freed memory.
        split.shared = {rest, *rest};
        out.push_back(std::move(split));
    }
    return out;
}

// Every way of writing gives the same bytes: in memory or streamed into a
// file (the superblock put in last), through a pipe that cannot seek back,
// from whole or shared payloads, and for a file large enough that its chunks
// are hashed on several threads before they are written.
TEST(Writer, StreamedFileEqualsTheBytesInMemory) {
    test::TempDir dir;
    const std::vector<LibraryLayout> shapes = {
        {.samples = 4, .channels = 2, .bits = 24, .frames = 300, .tailFrames = 100, .withSumm = true,
         .withPeak = true, .withLgcy = true},
        {.samples = 12, .channels = 2, .bits = 32, .frames = 100000},  // about 10 MB
    };
    for (const LibraryLayout& fileLayout : shapes) {
        const BuiltLibrary lib = test::makeLibrary(fileLayout);
        auto bytes = writeZov6ToBytes(lib.model, lib.blobs);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;

        std::vector<std::shared_ptr<Bytes>> keep;
        const std::vector<PayloadBlob> shared = sharedForm(lib.blobs, keep);
        // size() has to count the shared part as well as the head; joined() builds the whole
        // payload to compare with.
        for (const PayloadBlob& b : shared) EXPECT_EQ(b.size(), b.joined().size());
        auto fromShared = writeZov6ToBytes(lib.model, shared);
        ASSERT_TRUE(fromShared.ok()) << fromShared.error().message;
        EXPECT_EQ(fromShared.value(), bytes.value()) << fileLayout.samples;

        const std::string path = dir.file("streamed.zov");
        ASSERT_TRUE(writeZov6(path, lib.model, shared).ok());
        EXPECT_EQ(test::readFile(path), bytes.value()) << fileLayout.samples;

        auto plan = Zov6WritePlan::make(lib.model, shared);
        ASSERT_TRUE(plan.ok());
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        Bytes piped;
        // The pipe holds only a limited amount, so writeTo would block for good without a thread
        // emptying it at the same time.
        std::thread reader([&] {
            std::uint8_t buffer[65536];
            for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
                piped.insert(piped.end(), buffer, buffer + got);
        });
        // EXPECT and not ASSERT: returning early would destroy a thread that is still joinable,
        // which terminates the program, and would leave the write end open.
        EXPECT_TRUE(plan.value().writeTo(ends[1]));
        ::close(ends[1]);
        // The read loop ends when read returns 0, which happens only once the write end is closed,
        // so closing must come before the join. piped may be looked at only after the join, when
        // the thread no longer appends to it.
        reader.join();
        ::close(ends[0]);
        EXPECT_EQ(piped, bytes.value()) << fileLayout.samples;

        auto file = Zov6File::open(path, Zov6ReaderPolicy{});
        ASSERT_TRUE(file.ok()) << file.error().message;
        for (const auto& c : file->chunks) {
            if (c.fourcc != chunk::kAudi && c.fourcc != chunk::kAudt) continue;
            EXPECT_TRUE(file->readChunkVerified(c).ok()) << fourccName(c.fourcc) << " " << c.uid;
        }
    }
}

// Digests a blob brings are written as they are, without hashing the blob
// again, but only while they were taken for exactly that blob; otherwise the
// writer hashes it as always.
TEST(Writer, KnownDigestsAreTakenOnlyWhileTheyDescribeTheBlob) {
    const BuiltLibrary lib = test::makeLibrary({.samples = 3, .channels = 2, .bits = 32, .frames = 500});
    auto reference = writeZov6ToBytes(lib.model, lib.blobs);
    ASSERT_TRUE(reference.ok()) << reference.error().message;
    // Digests by uid, taken from a file whose chunks the writer hashed itself. They serve as the
    // correct answers for the rest of the test.
    std::map<std::uint64_t, FramedChunk> proven;
    for (const DirEntry& e : layoutOf(reference.value()).entries)
        if (e.type == chunk::kAudi) proven[e.uid] = {e.crc32c, e.hash};
    ASSERT_EQ(proven.size(), 3u);

    std::vector<std::shared_ptr<Bytes>> keep;
    // Returns the split blobs with digests attached. A crc32c of 0 stands for "use the proven
    // ones", which is why knowing({}) selects them and a made-up pair needs a nonzero crc. The
    // record holds the head bytes but only the address and size of the shared part.
    const auto knowing = [&](const FramedChunk& digests) {
        std::vector<PayloadBlob> blobs = sharedForm(lib.blobs, keep);
        for (PayloadBlob& b : blobs)
            b.known = KnownDigests{b.type, kChunkCritical, b.uid, b.bytes, b.shared.bytes.data(), b.shared.bytes.size(),
                                   digests.crc32c == 0 ? proven.at(b.uid) : digests};
        return blobs;
    };

    // The proven digests give the very file the writer makes by hashing.
    auto same = writeZov6ToBytes(lib.model, knowing({}));
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same.value(), reference.value());

    // Digests that describe their blob are used, not checked: a made-up pair
    // lands in the directory as given.
    const FramedChunk madeUp{0x12345678u, Hash128{1, 2, 3}};
    auto taken = writeZov6ToBytes(lib.model, knowing(madeUp));
    ASSERT_TRUE(taken.ok());
    // layoutOf decodes just the directory, so digests that do not match their chunks can still be
    // inspected here.
    for (const DirEntry& e : layoutOf(taken.value()).entries)
        if (e.type == chunk::kAudi) {
            EXPECT_EQ(e.crc32c, madeUp.crc32c);
            EXPECT_EQ(e.hash, madeUp.hash);
        }

    // Once the blob is no longer what they were taken for, they are ignored.
    auto otherBytes = std::make_shared<Bytes>(*keep.front());
    // Each entry breaks one part of the match between blob and record. The second shows that
    // shared bytes are recognised by where they lie: equal contents elsewhere are hashed again.
    const std::vector<std::pair<const char*, std::function<void(PayloadBlob&)>>> changes = {
        {"taken for another head", [](PayloadBlob& b) { b.known->bytes[20] ^= 1; }},
        {"codec bytes elsewhere",
         [&](PayloadBlob& b) { b.shared = {otherBytes, std::span<const std::uint8_t>(*otherBytes)}; }},
        {"taken under other flags", [](PayloadBlob& b) { b.known->flags = 0; }},
        {"taken under another uid", [](PayloadBlob& b) { b.known->uid += 1; }},
        {"taken for a tail", [](PayloadBlob& b) { b.known->type = chunk::kAudt; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Starts from the made-up digests, so using them by mistake would show up as crc
        // 0x12345678 in the directory instead of the proven value.
        std::vector<PayloadBlob> blobs = knowing(madeUp);
        // The blob itself keeps its bytes (otherBytes holds the same codec
        // bytes), so ignored digests give way to the proven ones.
        change(blobs.front());
        auto written = writeZov6ToBytes(lib.model, blobs);
        ASSERT_TRUE(written.ok());
        const Layout layout = layoutOf(written.value());
        // Only the first blob was changed. The others still match their records and carry the
        // made-up digests, so the entry is looked up by its uid.
        const auto first = std::find_if(layout.entries.begin(), layout.entries.end(), [&](const DirEntry& e) {
            return e.type == chunk::kAudi && e.uid == blobs.front().uid;
        });
        ASSERT_NE(first, layout.entries.end());
        EXPECT_EQ(first->crc32c, proven.at(first->uid).crc32c);
        EXPECT_EQ(first->hash, proven.at(first->uid).hash);
    }
}

// A descriptor that takes no bytes fails the write instead of reporting a
// file that is not there.
TEST(Writer, ARefusedWriteIsReported) {
    const BuiltLibrary lib = test::makeLibrary({.samples = 2});
    auto plan = Zov6WritePlan::make(lib.model, lib.blobs);
    ASSERT_TRUE(plan.ok());
    // A write to a descriptor opened read-only fails whatever the device, so the same /dev/null
    // that accepts a whole library elsewhere refuses the first byte here.
    const int readOnly = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(readOnly, 0);
    EXPECT_FALSE(plan.value().writeTo(readOnly));
    ::close(readOnly);
}

}  // namespace
}  // namespace tw6::fmt
