/*
 * Builds one small valid library in memory, damages a copy of it in a chosen way, and checks how
 * Zov6File answers. The Open tests write the bytes to a temporary file and expect either a given
 * error code and message or a successful open with warnings. The ChunkAccess tests start from a
 * file that opened, take a ChunkInfo from it, and read that chunk whole, streamed, into caller
 * memory or from mapped bytes; for the same damage these ways must report the same error. Where
 * two checks could fail at once, the expected message pins down which one runs first.
 */
#include "format/Zov6Reader.h"

#include "format/Zov6Writer.h"
#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace tw6::fmt {
namespace {

using test::RawChunk;

// A small valid library with tails, a summary, a peak table and a preserved
// chunk on either side of the audio: every place a test damages exists.
Bytes validFile() {
    // Uids are handed out in the order row, AUDI, AUDT: the first sample is uid 1 with AUDI 2 and
    // AUDT 3, the second is uid 4 with AUDI 5 and AUDT 6. Three samples use up 1 to 9, so next_uid
    // is 10. Cases below rely on these numbers, so changing the sample count or dropping the tails
    // breaks their expected messages.
    auto lib = test::makeLibrary({.samples = 3, .frames = 120, .tailFrames = 50, .withSumm = true, .withPeak = true});
    lib.model.preserved.push_back(PreservedChunk{makeChunkType("XTRA"), 0, 4, 1, {1, 2, 3, 4}, false});
    lib.model.preserved.push_back(PreservedChunk{makeChunkType("PHDM"), 0, 2, 0, {5, 6}, true});
    return test::writeLibrary(lib);
}

// The superblock keeps the directory's file offset at byte 16, and the footer holds a second copy
// in its first eight bytes. A test that wants to mislead the reader completely has to change both.
std::uint64_t dirOffsetOf(const Bytes& f) { return loadLe64(f.data() + 16); }
std::uint64_t footerAt(const Bytes& f) { return f.size() - kFooterBytes; }

// The returned file reads through its own descriptor, so its chunks stay readable after the
// temporary directory goes out of scope. Tests that change or shrink the file after opening it
// need its path and therefore keep a TempDir of their own.
Result<Zov6File> openBytes(const Bytes& bytes) {
    test::TempDir dir;
    test::writeFile(dir.file("lib.zov"), bytes);
    return Zov6File::open(dir.file("lib.zov"));
}

struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    ErrorCode code;
    std::string message;  // a prefix when it ends in "…"
};

// Each case starts from a fresh valid file, so damage never adds up from one case to the next. The
// code is compared before the message, and d.name in the output tells which entry of a table
// failed.
void expectFailure(const Damage& d) {
    Bytes f = validFile();
    d.apply(f);
    auto r = openBytes(f);
    ASSERT_FALSE(r.ok()) << d.name;
    EXPECT_EQ(r.error().code, d.code) << d.name << ": " << r.error().message;
    const std::string ellipsis = "…";
    // The ellipsis is one character but three bytes in UTF-8, so its size is taken from the string
    // and not assumed to be 1. A message consisting of the ellipsis alone would leave an empty
    // prefix that matches anything; the size test sends it to the exact comparison instead.
    if (d.message.size() > ellipsis.size() && d.message.ends_with(ellipsis)) {
        const auto prefix = d.message.substr(0, d.message.size() - ellipsis.size());
        EXPECT_EQ(r.error().message.substr(0, prefix.size()), prefix) << d.name;
    } else {
        EXPECT_EQ(r.error().message, d.message) << d.name;
    }
}

// Replaces one chunk's payload in place (same length) with fresh framing, so
// its CRC is right but the directory's hash no longer is.
void rewriteChunkPayload(Bytes& f, ChunkType type, std::uint64_t uid, std::size_t at, std::uint8_t value) {
    // The chunk must exist, because the optional offset is dereferenced unchecked. The payload
    // length sits 8 bytes into the chunk header, and the CRC covers header and payload together,
    // with its 4-byte trailer directly behind them. The directory is left alone, so its content
    // hash still describes the old payload.
    const auto off = *test::chunkOffset(f, type, uid);
    const auto len = loadLe64(f.data() + off + 8);
    f[off + kChunkHeaderBytes + at] = value;
    test::putLe32(f, off + kChunkHeaderBytes + len, crc32c(f.data() + off, kChunkHeaderBytes + len));
}

// A verified read into caller memory: the payload's first `frontBytes` bytes
// (or all of it, when shorter) in one buffer, the rest in another, and what
// the read showed of the rest, piece by piece.
struct IntoRead {
    // Starts out as a failure, so a result that was never assigned can't pass for a successful
    // read.
    Result<Unit> result{ErrorCode::ReadIo, ""};
    Bytes front;
    Bytes rest;
    Bytes observed;
    // Counts how often the reader asked for memory: 0 shows that it gave up before that point, 1
    // that it asked once.
    int prepared = 0;
};

IntoRead readInto(const Zov6File& file, const ChunkInfo& chunk, std::size_t frontBytes) {
    IntoRead out;
    out.result = file.readChunkVerifiedInto(
        chunk,
        [&](std::uint64_t length) -> Result<PayloadTarget> {
            ++out.prepared;
            // The minimum is taken in 64 bits before narrowing. A split beyond the payload, such
            // as 1 << 30, puts everything in front and leaves rest empty; a split of 0 does the
            // opposite.
            const auto front = static_cast<std::size_t>(std::min<std::uint64_t>(frontBytes, length));
            out.front.assign(front, 0xEE);
            out.rest.assign(static_cast<std::size_t>(length) - front, 0xEE);
            // The target refers to the two vectors in out, so they must not be resized after this
            // point while the read is filling them.
            return Result<PayloadTarget>::success(PayloadTarget{out.front, out.rest});
        },
        [&](std::span<const std::uint8_t> piece) { out.observed.insert(out.observed.end(), piece.begin(), piece.end()); });
    return out;
}

std::vector<RawChunk> without(std::vector<RawChunk> chunks, ChunkType type) {
    std::erase_if(chunks, [&](const RawChunk& c) { return c.type == type; });
    return chunks;
}

// The payload of the first chunk of `type` in a split file.
Bytes& payloadOf(std::vector<RawChunk>& chunks, ChunkType type) {
    // Returns a reference into the vector, which a later push_back may invalidate; copy the
    // payload first if chunks are to be added. When the type is absent the test is marked as
    // failed and the first payload is returned just to have something valid to refer to, so the
    // vector must not be empty.
    for (auto& c : chunks)
        if (c.type == type) return c.payload;
    ADD_FAILURE() << "no " << fourccName(type) << " chunk";
    return chunks.front().payload;
}

// Cases that edit the superblock reseal it when a later check is the target; without that, the CRC
// check would answer first. The version case leaves the CRC stale on purpose: both checks would
// fail, and the expected message shows that the version is looked at earlier. Cases built with
// assembleFile get fresh checksums and a fresh directory, so just the rule under test is broken.
TEST(Open, DamageIsRefusedInTheStatedOrder) {
    const auto firstAudi = *test::chunkOffset(validFile(), chunk::kAudi, 2);
    const std::vector<Damage> cases = {
        {"too short", [](Bytes& f) { f.resize(95); }, ErrorCode::BadMagic,
         "file is 95 bytes — smaller than superblock+footer (96)"},
        {"magic", [](Bytes& f) { f[3] = 'X'; }, ErrorCode::BadMagic, "not a zov 6 file (magic mismatch at offset 0)"},
        {"major version before crc", [](Bytes& f) { f[8] = 2; }, ErrorCode::BadMagic,
         "unsupported format_major 2 (this reader supports 1)"},
        {"superblock crc", [](Bytes& f) { f[20] ^= 1; }, ErrorCode::BadSuperblockCrc,
         "superblock crc32c mismatch over bytes [0,60)"},
        {"unknown superblock flags",
         [](Bytes& f) {
             test::putLe32(f, 12, 0x30);
             test::resealSuperblock(f);
         },
         ErrorCode::UnknownSuperblockFlag, "superblock carries unknown flag bits 0x30"},
        {"reserved word",
         [](Bytes& f) {
             test::putLe32(f, 56, 1);
             test::resealSuperblock(f);
         },
         ErrorCode::ModelInvalid, "superblock reserved field must be 0"},
        {"trailing garbage", [](Bytes& f) { f.insert(f.end(), 16, 0); }, ErrorCode::FileBytesMismatch, "superblock declares …"},
        {"directory pointer and footer both wrong, chunk damaged",
         [](Bytes& f) {
             // All three ways to the directory have to fail here. Offset 64 holds the MTAD chunk,
             // so neither pointer frames a DIRC. Byte 100 lies behind that chunk's 24-byte header,
             // in its payload, so the linear scan meets a chunk with a wrong CRC.
             test::putLe64(f, 16, 64);
             test::resealSuperblock(f);
             test::putLe64(f, footerAt(f), 64);
             f[100] ^= 0xFF;
         },
         ErrorCode::DirectoryUnrecoverable,
         "directory unrecoverable (superblock pointer, footer pointer and linear scan all failed): directory "
         "pointer does not frame a DIRC chunk"},
        {"unknown critical chunk",
         [](Bytes& f) {
             auto chunks = test::splitFile(f);
             chunks.push_back(RawChunk{makeChunkType("Q\x01ZZ"), kChunkCritical, 0, {1}});
             f = test::assembleFile(chunks);
         },
         ErrorCode::UnknownCriticalChunk, "unknown chunk 'Q\\x01ZZ' has CRITICAL set (PNG rule: hard reject)"},
        {"mtad crc", [](Bytes& f) { f[64 + kChunkHeaderBytes + 2] ^= 0x01; }, ErrorCode::ChunkCrcMismatch,
         "chunk 'MTAD' uid 0 fails its crc32c trailer"},
        {"smpl hash", [](Bytes& f) { rewriteChunkPayload(f, chunk::kSmpl, 0, 0, 0x9F); }, ErrorCode::ChunkHashMismatch,
         "chunk 'SMPL' uid 0 fails its DIRC BLAKE2b-128 content hash"},
        {"preserved chunk hash", [](Bytes& f) { rewriteChunkPayload(f, makeChunkType("PHDM"), 0, 1, 0xEE); },
         ErrorCode::ChunkHashMismatch, "chunk 'PHDM' uid 0 fails its DIRC BLAKE2b-128 content hash"},
        {"mtad not first",
         [](Bytes& f) {
             auto chunks = test::splitFile(f);
             std::swap(chunks[0], chunks[1]);
             f = test::assembleFile(chunks);
         },
         ErrorCode::ModelInvalid, "MTAD must be the first chunk (at offset 64; found at …"},
        {"mtad missing", [](Bytes& f) { f = test::assembleFile(without(test::splitFile(f), chunk::kMtad)); },
         ErrorCode::ModelInvalid, "MTAD chunk missing"},
        {"smpl missing", [](Bytes& f) { f = test::assembleFile(without(test::splitFile(f), chunk::kSmpl)); },
         ErrorCode::ModelInvalid, "SMPL chunk missing"},
        // Only the declared length matters: the chunk is refused before it is read.
        {"mtad past the first 64 KiB",
         [](Bytes& f) {
             auto chunks = test::splitFile(f);
             // The chunk starts at 64 and adds 24 header bytes and 4 trailer bytes: 64 + 24 +
             // 65445 + 4 = 65537, one byte past the limit of 65536.
             payloadOf(chunks, chunk::kMtad).resize(65445);
             f = test::assembleFile(chunks);
         },
         ErrorCode::MtadTooLarge,
         "superblock+MTAD end at byte 65537 — past the first 65536 bytes (the two-step range read law)"},
        {"summary past its cap",
         [](Bytes& f) {
             auto chunks = test::splitFile(f);
             payloadOf(chunks, chunk::kSumm).resize(65537);
             f = test::assembleFile(chunks);
         },
         ErrorCode::SummTooLarge, "SUMM payload is 65537 bytes; the hard cap is 65536"},
        // Dropping the 4-byte chunk in front of the audio moves it 32 bytes down.
        {"head_bytes off the audio",
         [](Bytes& f) { f = test::assembleFile(without(test::splitFile(f), makeChunkType("XTRA"))); },
         ErrorCode::ModelInvalid,
         "MTAD.head_bytes " + std::to_string(firstAudi) + " != first AUDI chunk offset " +
             std::to_string(firstAudi - 32)},
        {"missing head chunk",
         [](Bytes& f) {
             auto chunks = test::splitFile(f);
             for (auto& c : chunks)
                 if (c.type == chunk::kAudi && c.uid == 5) c.listed = false;
             f = test::assembleFile(chunks);
         },
         ErrorCode::ModelInvalid, "sample uid 4 references AUDI uid 5 but the directory has no such chunk"},
        {"missing tail chunk",
         [](Bytes& f) {
             auto chunks = test::splitFile(f);
             for (auto& c : chunks)
                 if (c.type == chunk::kAudt && c.uid == 3) c.listed = false;
             f = test::assembleFile(chunks);
         },
         ErrorCode::ModelInvalid, "sample uid 1 references AUDT uid 3 but the directory has no such chunk"},
        {"payload uid law",
         [](Bytes& f) {
             // An extra payload after the audio moves no offset.
             auto chunks = test::splitFile(f);
             // Uid 10 is the smallest that breaks the rule: a payload uid must be below next_uid,
             // which is 10 for this library. No row refers to the chunk, so the refusal comes from
             // the uid alone.
             chunks.push_back(RawChunk{chunk::kAudi, kChunkCritical, 10, Bytes(64, 0)});
             f = test::assembleFile(chunks);
         },
         ErrorCode::UidLaw, "chunk 'AUDI' uid 10 >= MTAD.next_uid 10"},
    };
    for (const auto& c : cases) expectFailure(c);
}

TEST(Open, MissingFileAndShortSizes) {
    auto missing = Zov6File::open("/nonexistent/zov6/lib.zov");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ErrorCode::ReadIo);
    EXPECT_EQ(missing.error().message, "cannot open '/nonexistent/zov6/lib.zov' for reading");

    // 96 bytes reach the superblock checks.
    Bytes tiny(96, 0);
    auto r = openBytes(tiny);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "not a zov 6 file (magic mismatch at offset 0)");
}

TEST(Open, FooterDamageOnlyWarns) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> apply;
        std::vector<std::string> warnings;
        // Tells how the directory was found: 0 through the superblock pointer, 1 through the
        // footer pointer, 2 by the linear scan. The reader tries them in that order.
        std::uint32_t dirSource;
    };
    const std::vector<Case> cases = {
        {"footer magic", [](Bytes& f) { f[f.size() - 3] ^= 1; }, {"footer damaged: footer magic mismatch"}, 0},
        {"footer file_bytes only", [](Bytes& f) { test::putLe64(f, footerAt(f) + 16, 5); },
         {"footer disagrees with the superblock (recovery candidates differ)"}, 0},
        {"superblock pointer wrong",
         [](Bytes& f) {
             // Sixteen bytes too low, the pointer no longer lands on the DIRC header. The footer
             // still holds the right offset, which explains both warnings: first that the two
             // differ, then that the footer's copy was used.
             test::putLe64(f, 16, dirOffsetOf(f) - 16);
             test::resealSuperblock(f);
         },
         {"footer disagrees with the superblock (recovery candidates differ)",
          "directory recovered through the footer pointer"},
         1},
        {"both pointers wrong",
         [](Bytes& f) {
             // Both places receive the same wrong value. They agree with each other, so no
             // disagreement is reported and the scan warning stands alone.
             const auto wrong = dirOffsetOf(f) - 16;
             test::putLe64(f, 16, wrong);
             test::resealSuperblock(f);
             test::putLe64(f, footerAt(f), wrong);
         },
         {"directory rebuilt by linear scan"},
         2},
        {"directory replaced by another chunk type",
         [](Bytes& f) {
             // Both pointers stay correct and agree, but the chunk they lead to is no longer a
             // DIRC. Its CRC is recomputed over the changed header so that the scan can step over
             // it as a well-formed chunk; with a stale CRC the scan would fail as well.
             const auto off = dirOffsetOf(f);
             test::putLe32(f, off, makeChunkType("ZZZZ"));
             test::putLe32(f, off + 4, 0);
             const auto len = loadLe64(f.data() + off + 8);
             test::putLe32(f, off + kChunkHeaderBytes + len, crc32c(f.data() + off, kChunkHeaderBytes + len));
         },
         {"directory rebuilt by linear scan"},
         2},
    };
    for (const auto& c : cases) {
        Bytes f = validFile();
        c.apply(f);
        auto r = openBytes(f);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
        EXPECT_EQ(r->warnings, c.warnings) << c.name;
        EXPECT_EQ(r->dirSource, c.dirSource) << c.name;
        EXPECT_EQ(r->model.samples.size(), 3u) << c.name;
    }
}

TEST(Open, MetadataLimitIsInclusive) {
    Bytes f = validFile();
    auto probe = openBytes(f);
    ASSERT_TRUE(probe.ok());
    // Adds up what the metadata limit counts: the listed chunks other than AUDI and AUDT, each
    // with its 28 bytes of framing. A limit equal to this sum must pass and one byte less must
    // fail, so a change in what the reader counts shows up here.
    std::uint64_t total = 0;
    for (const auto& c : probe->chunks)
        if (c.type != chunk::kAudi && c.type != chunk::kAudt) total += c.length + kChunkFramingBytes;

    test::TempDir dir;
    test::writeFile(dir.file("lib.zov"), f);
    Zov6ReaderPolicy policy;
    policy.maxMetadataBytes = total;
    EXPECT_TRUE(Zov6File::open(dir.file("lib.zov"), policy).ok());
    policy.maxMetadataBytes = total - 1;
    auto r = Zov6File::open(dir.file("lib.zov"), policy);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::MetadataPolicyBytes);
    EXPECT_EQ(r.error().message.rfind("metadata requires at least ", 0), 0u) << r.error().message;
}

TEST(Open, UnknownAncillaryChunksArePreservedWhereTheyStood) {
    auto r = openBytes(validFile());
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->model.preserved.size(), 2u);
    EXPECT_EQ(fourccName(r->model.preserved[0].type), "XTRA");
    EXPECT_FALSE(r->model.preserved[0].afterAudio);
    EXPECT_EQ(fourccName(r->model.preserved[1].type), "PHDM");
    EXPECT_TRUE(r->model.preserved[1].afterAudio);
    EXPECT_EQ(r->provenance.chip, "USER");
}

// A second MTAD (or any decoded type) under another uid is neither decoded
// nor carried along as a preserved chunk.
TEST(Open, DecodedTypesUnderAnotherUidAreIgnored) {
    const Bytes valid = validFile();
    auto chunks = test::splitFile(valid);
    // Copied before the push_back below, since payloadOf returns a reference into the vector that
    // is about to grow.
    Bytes strayMtad = payloadOf(chunks, chunk::kMtad);
    chunks.push_back(RawChunk{chunk::kMtad, kChunkCritical, 1, std::move(strayMtad)});
    chunks.push_back(RawChunk{chunk::kLgcy, 0, 1, {0xA0}});
    auto r = openBytes(test::assembleFile(chunks));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->model.preserved.size(), 2u);
    EXPECT_FALSE(r->model.lgcy.has_value());
    // The stray chunk is ignored by the decoder but is still listed, so it can be looked up by its
    // own uid.
    EXPECT_NE(r->findChunk(chunk::kMtad, 1), nullptr);
}

// Without audio chunks head_bytes may point anywhere up to the file end.
TEST(Open, HeadBytesWithoutAudioStaysInsideTheFile) {
    auto lib = test::makeLibrary({.samples = 0});
    auto chunks = test::splitFile(test::writeLibrary(lib));
    // Works on the shared chunk list: each call overwrites head_bytes in the MTAD payload and
    // assembles the whole file again, so calls can follow each other with different values.
    auto withHeadBytes = [&](std::uint64_t headBytes) {
        auto mtad = decodeMtad(payloadOf(chunks, chunk::kMtad));
        EXPECT_TRUE(mtad.ok());
        mtad->head_bytes = headBytes;
        payloadOf(chunks, chunk::kMtad) = encodeMtad(mtad.value());
        return test::assembleFile(chunks);
    };
    // The file size depends on the width of head_bytes itself: settle it.
    std::uint64_t size = 1024;
    Bytes atEnd = withHeadBytes(size);
    // Looks for a value that equals the size of the file containing it. If the first build with
    // 1024 gave, say, 1500 bytes, the next one stores 1500; when that leaves the size at 1500, the
    // loop ends. The rounds are capped in case the size never settles, and the assertion after the
    // loop catches that.
    for (int round = 0; round < 4 && atEnd.size() != size; ++round) {
        size = atEnd.size();
        atEnd = withHeadBytes(size);
    }
    ASSERT_EQ(atEnd.size(), size);
    auto ok = openBytes(atEnd);
    EXPECT_TRUE(ok.ok()) << ok.error().message;

    const Bytes past = withHeadBytes(size + 1);
    // One more than the size must not need a wider encoding, or the file would grow by a byte and
    // the value would no longer lie past its end.
    ASSERT_EQ(past.size(), size);
    auto r = openBytes(past);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::ModelInvalid);
    EXPECT_EQ(r.error().message, "MTAD.head_bytes " + std::to_string(size + 1) + " lies past the file end");
}

// Every single-byte flip of a file must either be refused with a code or be
// harmless: a flip in the superblock or in a metadata chunk is never let
// through (audio payloads and padding are checked when they are read).
TEST(Open, EverySingleByteFlipIsRefusedOrHarmless) {
    const Bytes valid = validFile();
    auto reference = openBytes(valid);
    ASSERT_TRUE(reference.ok());
    // Half-open byte ranges in which no flip may go unnoticed: the superblock, then each listed
    // metadata chunk from its header through its CRC trailer. The footer is not among them,
    // because damage there leads to a warning and the file still opens.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> guarded = {{0, kSuperblockBytes}};
    for (const auto& c : reference->chunks)
        if (c.type != chunk::kAudi && c.type != chunk::kAudt)
            guarded.emplace_back(c.offset, c.offset + kChunkFramingBytes + c.length);

    test::TempDir dir;
    const std::string path = dir.file("flip.zov");
    for (std::size_t at = 0; at < valid.size(); ++at) {
        Bytes f = valid;
        // XOR with a nonzero value changes the byte whatever it held. Flipping a fresh copy each
        // time keeps the damage to a single position.
        f[at] ^= 0x41;
        test::writeFile(path, f);
        auto r = Zov6File::open(path);
        if (r.ok()) {
            for (const auto& [begin, end] : guarded) EXPECT_FALSE(at >= begin && at < end) << "flip at " << at;
        } else {
            EXPECT_FALSE(r.error().message.empty()) << "flip at " << at;
        }
    }
}

TEST(ChunkAccess, FindChunk) {
    auto r = openBytes(validFile());
    ASSERT_TRUE(r.ok());
    EXPECT_NE(r->findChunk(chunk::kAudi, 2), nullptr);
    EXPECT_NE(r->findChunk(chunk::kAudi, 5), nullptr);
    EXPECT_EQ(r->findChunk(chunk::kAudi, 4), nullptr);  // between two present uids
    EXPECT_EQ(r->findChunk(chunk::kAudi, 0), nullptr);
    EXPECT_EQ(r->findChunk(chunk::kSign, 0), nullptr);
    Zov6File empty;
    EXPECT_EQ(empty.findChunk(chunk::kMtad, 0), nullptr);
}

TEST(ChunkAccess, VerifiedReadAgainstRangedRead) {
    Bytes f = validFile();
    test::TempDir dir;
    test::writeFile(dir.file("lib.zov"), f);
    auto r = Zov6File::open(dir.file("lib.zov"));
    ASSERT_TRUE(r.ok());
    const ChunkInfo audi = *r->findChunk(chunk::kAudi, 2);

    // Flip one payload byte on disk after the open.
    f[audi.offset + kChunkHeaderBytes + 70] ^= 0x5A;
    test::writeFile(dir.file("lib.zov"), f);
    auto whole = r->readChunkVerified(audi);
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error().code, ErrorCode::ChunkCrcMismatch);
    EXPECT_EQ(whole.error().message, "chunk 'AUDI' uid 2 fails its crc32c trailer");

    auto io = r->openPayload(audi);
    ASSERT_TRUE(io.ok()) << io.error().message;
    std::uint8_t byte = 0;
    // Offsets count from the start of the payload. A ranged read checks no checksum, so it
    // delivers the damaged byte that the verified read has just refused.
    auto n = io->pread(70, {&byte, 1});
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n.value(), 1u);
    EXPECT_EQ(byte, f[audi.offset + kChunkHeaderBytes + 70]);

    std::vector<std::uint8_t> big(audi.length + 100);
    // The chunk's trailer and further data follow the payload in the file, so the cut at
    // audi.length comes from the payload's bounds and not from the end of the file. A read that
    // starts at the end yields 0 bytes, one that starts 10 bytes before it yields 10.
    EXPECT_EQ(io->pread(audi.length, big).value(), 0u);
    EXPECT_EQ(io->pread(audi.length - 10, big).value(), 10u);
}

TEST(ChunkAccess, VerifiedReadChecksInOrder) {
    auto r = openBytes(validFile());
    ASSERT_TRUE(r.ok());
    const ChunkInfo smpl = *r->findChunk(chunk::kSmpl, 0);
    struct Case {
        const char* name;
        std::function<void(ChunkInfo&)> change;
        ErrorCode code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"before the chunk region", [](ChunkInfo& c) { c.offset = 63; }, ErrorCode::ChunkTruncated,
         "whole-chunk read lies outside the file"},
        {"past the footer", [&](ChunkInfo& c) { c.length = r->size; }, ErrorCode::ChunkTruncated,
         "whole-chunk read lies outside the file"},
        {"header disagrees", [](ChunkInfo& c) { c.uid = 1; }, ErrorCode::ChunkHeaderDirMismatch,
         "chunk header at offset " + std::to_string(smpl.offset) + " disagrees with its DIRC entry ('SMPL' uid 1)"},
        {"directory crc differs", [](ChunkInfo& c) { c.crc32c ^= 1; }, ErrorCode::ChunkHeaderDirMismatch,
         "DIRC crc32c disagrees with the chunk trailer for 'SMPL' uid 0"},
        {"hash before directory crc",
         [](ChunkInfo& c) {
             // With both fields wrong the hash error must win, which places the comparison with
             // the directory's CRC last. The full order is bounds, header against entry, CRC
             // trailer, content hash, directory CRC.
             c.crc32c ^= 1;
             c.hash[0] ^= 1;
         },
         ErrorCode::ChunkHashMismatch, "chunk 'SMPL' uid 0 fails its DIRC BLAKE2b-128 content hash"},
    };
    for (const auto& c : cases) {
        ChunkInfo info = smpl;
        c.change(info);
        auto got = r->readChunkVerified(info);
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error().code, c.code) << c.name;
        EXPECT_EQ(got.error().message, c.message) << c.name;
        // The streamed proof reports exactly what the whole read reports.
        auto streamed = r->verifyChunk(info);
        ASSERT_FALSE(streamed.ok()) << c.name;
        EXPECT_EQ(streamed.error().code, c.code) << c.name;
        EXPECT_EQ(streamed.error().message, c.message) << c.name;
        // So does the read into caller memory, wherever the payload is split.
        for (std::size_t split : {std::size_t(0), std::size_t(5), std::size_t(1) << 30}) {
            const IntoRead into = readInto(*r, info, split);
            ASSERT_FALSE(into.result.ok()) << c.name;
            EXPECT_EQ(into.result.error().code, c.code) << c.name;
            EXPECT_EQ(into.result.error().message, c.message) << c.name;
        }
        // And so does the proof of the file's bytes as mapped.
        auto mapped = r->verifyMappedChunk(info, validFile(), 0, {});
        ASSERT_FALSE(mapped.ok()) << c.name;
        EXPECT_EQ(mapped.error().code, c.code) << c.name;
        EXPECT_EQ(mapped.error().message, c.message) << c.name;
    }
    // Bytes that are not the whole file are never taken for it.
    const Bytes file = validFile();
    auto partial = r->verifyMappedChunk(smpl, std::span(file).first(file.size() - 1), 0, {});
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(partial.error().code, ErrorCode::ChunkTruncated);
}

// Reads into caller memory go in 256 KiB pieces; these lengths put the
// trailer inside one piece, across two and right after one, and the splits
// put the boundary between the caller's two buffers anywhere in a piece.
TEST(ChunkAccess, ReadIntoCallerMemoryAcrossPieceEdges) {
    constexpr std::size_t kPiece = std::size_t(256) << 10;
    // Counted from the chunk's start, header and payload take length + 24 bytes. With kPiece - 26
    // the trailer begins 2 bytes before the piece edge and straddles it, with kPiece - 24 it
    // begins exactly at the edge, and with kPiece - 20 it lies 4 bytes into the second piece.
    for (std::size_t length : {std::size_t(10), kPiece - 26, kPiece - 24, kPiece - 20, 3 * kPiece + 1000}) {
        auto lib = test::makeLibrary({.samples = 1});
        Bytes payload(length);
        for (std::size_t i = 0; i < length; ++i) payload[i] = std::uint8_t(i * 31 + 7);
        lib.model.preserved.push_back(PreservedChunk{makeChunkType("PHDM"), 0, length, 0, payload, true});
        Bytes f = test::writeLibrary(lib);
        test::TempDir dir;
        test::writeFile(dir.file("lib.zov"), f);
        auto r = Zov6File::open(dir.file("lib.zov"));
        ASSERT_TRUE(r.ok()) << r.error().message;
        const ChunkInfo chunk = *r->findChunk(makeChunkType("PHDM"), 0);

        // For the 10-byte payload the larger splits exceed the length, so rest is empty and
        // nothing may be observed. kPiece - 24 puts the buffer boundary exactly on the first piece
        // edge, because the header takes 24 bytes of that piece.
        for (std::size_t split : {std::size_t(0), std::size_t(64), kPiece - 24, kPiece, length}) {
            const IntoRead into = readInto(*r, chunk, split);
            ASSERT_TRUE(into.result.ok()) << length << " split " << split << ": " << into.result.error().message;
            EXPECT_EQ(into.prepared, 1);
            Bytes whole = into.front;
            whole.insert(whole.end(), into.rest.begin(), into.rest.end());
            EXPECT_EQ(whole, payload) << length << " split " << split;
            EXPECT_EQ(into.observed, into.rest) << length << " split " << split;
            // Proven from the mapped bytes, the payload from `split` on is
            // shown piece by piece just the same.
            Bytes seen;
            const auto mapped = r->verifyMappedChunk(chunk, f, split, [&](std::span<const std::uint8_t> piece) {
                seen.insert(seen.end(), piece.begin(), piece.end());
            });
            ASSERT_TRUE(mapped.ok()) << mapped.error().message;
            EXPECT_EQ(seen, into.rest) << length << " split " << split;
        }
        // First, middle and last payload byte, then length + 3, the last of the four trailer
        // bytes. A changed payload byte breaks the content hash too, yet the CRC error is
        // expected, so the CRC is compared first.
        for (std::size_t at : {std::size_t(0), length / 2, length - 1, length + 3}) {
            Bytes damaged = f;
            damaged[chunk.offset + kChunkHeaderBytes + at] ^= 0x10;  // payload byte or trailer byte
            test::writeFile(dir.file("lib.zov"), damaged);
            const IntoRead into = readInto(*r, chunk, 64);
            ASSERT_FALSE(into.result.ok()) << length << " at " << at;
            EXPECT_EQ(into.result.error().code, ErrorCode::ChunkCrcMismatch) << length << " at " << at;
            const auto mapped = r->verifyMappedChunk(chunk, damaged, 64, {});
            ASSERT_FALSE(mapped.ok()) << length << " at " << at;
            EXPECT_EQ(mapped.error().code, ErrorCode::ChunkCrcMismatch) << length << " at " << at;
        }
    }
}

// The caller's memory is asked for only once the chunk lies inside the file
// and within the read limit; its refusal, or memory of the wrong size, ends
// the read before any byte is read.
TEST(ChunkAccess, ReadIntoAsksForMemoryAfterBoundsAndLimit) {
    auto r = openBytes(validFile());
    ASSERT_TRUE(r.ok());
    const ChunkInfo smpl = *r->findChunk(chunk::kSmpl, 0);
    ChunkInfo outside = smpl;
    outside.offset = 63;
    EXPECT_EQ(readInto(*r, outside, 0).prepared, 0);
    // The limit applies to the chunk's whole span, framing included, so payload length + 28 is the
    // smallest value that lets it through. That value is set again below so that the next two
    // reads get as far as asking for memory.
    r->policy.maxChunkReadBytes = smpl.length + kChunkFramingBytes - 1;
    const IntoRead limited = readInto(*r, smpl, 0);
    EXPECT_EQ(limited.prepared, 0);
    EXPECT_EQ(limited.result.error().code, ErrorCode::ChunkReadPolicyBytes);
    r->policy.maxChunkReadBytes = smpl.length + kChunkFramingBytes;

    auto refused = r->readChunkVerifiedInto(
        smpl, [](std::uint64_t) -> Result<PayloadTarget> { return Error(ErrorCode::AllocationFailed, "no room"); },
        {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ErrorCode::AllocationFailed);
    EXPECT_EQ(refused.error().message, "no room");

    // One byte short of the payload and filled with zeros; the count at the end shows that the
    // reader wrote nothing into it.
    Bytes small(smpl.length - 1);
    auto wrongSize = r->readChunkVerifiedInto(
        smpl, [&](std::uint64_t) { return Result<PayloadTarget>::success(PayloadTarget{small, {}}); }, {});
    ASSERT_FALSE(wrongSize.ok());
    EXPECT_EQ(std::count(small.begin(), small.end(), 0), std::ptrdiff_t(small.size()));
}

// The streamed proof reads in 64 KiB pieces; these payload lengths put the
// trailer inside one piece, across two pieces and right after a piece.
TEST(ChunkAccess, StreamedProofAcrossPieceEdges) {
    // With the 24-byte header, 65510 puts the trailer at 65534, across the 65536 edge; 65508 puts
    // it at 65532, so that it ends exactly on the edge; 65512 puts it at 65536, the start of the
    // next piece.
    for (std::size_t length : {std::size_t(10), std::size_t(65510), std::size_t(65508), std::size_t(65512),
                               std::size_t(200000)}) {
        auto lib = test::makeLibrary({.samples = 1});
        Bytes payload(length);
        for (std::size_t i = 0; i < length; ++i) payload[i] = std::uint8_t(i * 31 + 7);
        lib.model.preserved.push_back(
            PreservedChunk{makeChunkType("PHDM"), 0, length, 0, payload, true});
        Bytes f = test::writeLibrary(lib);
        test::TempDir dir;
        test::writeFile(dir.file("lib.zov"), f);
        auto r = Zov6File::open(dir.file("lib.zov"));
        ASSERT_TRUE(r.ok()) << r.error().message;
        const ChunkInfo chunk = *r->findChunk(makeChunkType("PHDM"), 0);
        EXPECT_TRUE(r->verifyChunk(chunk).ok()) << length;

        for (std::size_t at : {std::size_t(0), length / 2, length - 1, length + 3}) {
            Bytes damaged = f;
            damaged[chunk.offset + kChunkHeaderBytes + at] ^= 0x10;  // payload byte or trailer byte
            test::writeFile(dir.file("lib.zov"), damaged);
            auto v = r->verifyChunk(chunk);
            ASSERT_FALSE(v.ok()) << length << " at " << at;
            EXPECT_EQ(v.error().code, ErrorCode::ChunkCrcMismatch) << length << " at " << at;
        }
    }
}

TEST(ChunkAccess, ReadLimitComesBeforeAnyRead) {
    auto r = openBytes(validFile());
    ASSERT_TRUE(r.ok());
    ChunkInfo info = *r->findChunk(chunk::kSmpl, 0);
    r->policy.maxChunkReadBytes = info.length + kChunkFramingBytes - 1;
    auto got = r->readChunkVerified(info);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().code, ErrorCode::ChunkReadPolicyBytes);
    EXPECT_EQ(got.error().message, "whole-chunk read requires " + std::to_string(info.length + 28) +
                                       " bytes; the current limit is " + std::to_string(info.length + 27) + " bytes");
    r->policy.maxChunkReadBytes = info.length + kChunkFramingBytes;
    EXPECT_TRUE(r->readChunkVerified(info).ok());
}

TEST(ChunkAccess, ShrunkFileIsReportedAsShortRead) {
    Bytes f = validFile();
    test::TempDir dir;
    test::writeFile(dir.file("lib.zov"), f);
    auto r = Zov6File::open(dir.file("lib.zov"));
    ASSERT_TRUE(r.ok());
    const ChunkInfo last = r->chunks.back();
    // Leaves 10 bytes of the last chunk, less than its header. The reader still works with the
    // size from the open, so its bounds check passes and the shortage shows up in the read itself,
    // with a message different from the one for a chunk outside the file.
    ASSERT_EQ(::truncate(dir.file("lib.zov").c_str(), off_t(last.offset + 10)), 0);
    auto got = r->readChunkVerified(last);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().code, ErrorCode::ChunkTruncated);
    EXPECT_EQ(got.error().message, "chunk 'PHDM' read came up short of its " + std::to_string(last.length + 28) +
                                       "-byte span");
    const IntoRead into = readInto(*r, last, 3);
    ASSERT_FALSE(into.result.ok());
    EXPECT_EQ(into.result.error().code, ErrorCode::ChunkTruncated);
    EXPECT_EQ(into.result.error().message, got.error().message);
}

TEST(ChunkAccess, MovingAnOpenFileTransfersTheDescriptor) {
    auto a = openBytes(validFile());
    auto b = openBytes(validFile());
    ASSERT_TRUE(a.ok() && b.ok());
    // The descriptor numbers are noted before the move, since afterwards they are the only way to
    // ask the system whether each one is still open. F_GETFD returns -1 for a closed descriptor.
    const int fdA = a->fd;
    const int fdB = b->fd;
    b.value() = std::move(a.value());
    EXPECT_EQ(a->fd, -1);
    EXPECT_EQ(b->fd, fdA);
    EXPECT_EQ(::fcntl(fdB, F_GETFD), -1);  // the target's old descriptor was closed
    EXPECT_NE(::fcntl(fdA, F_GETFD), -1);
    EXPECT_EQ(b->model.samples.size(), 3u);
    EXPECT_TRUE(a->chunks.empty());

    auto copy = b->model;  // a model copy outlives its file
    // Assigning an empty file closes the descriptor that b took over from a. The copied model must
    // not depend on it.
    b.value() = Zov6File{};
    EXPECT_EQ(::fcntl(fdA, F_GETFD), -1);
    EXPECT_EQ(copy.samples.size(), 3u);
}

}  // namespace
}  // namespace tw6::fmt
