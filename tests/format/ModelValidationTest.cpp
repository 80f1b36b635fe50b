/*
 * Runs validateModel over a table of models, each derived from a valid one by a small change, and
 * compares the verdict, error code and full message. Validation stops at the first broken law, so
 * many cases break two laws at once and the message shows which is checked earlier. The order is
 * next_uid, hash scheme, the rows, the summary count, the PEAK row count and last the preserved
 * chunks. One row or chunk goes through all its laws before the next is looked at.
 */
#include "format/ModelValidation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "format/Container.h"

namespace tw6::fmt {
namespace {

// A model that passes every law: next_uid 10, three rows of 100 frames with
// uids 1 to 3 and payload uids 4 to 6.
Zov6Model validModel() {
    Zov6Model m;
    // An exclusive upper bound for uids: 1 to 6 are taken below, 9 is the highest a case may still
    // use, and 10 is already refused.
    m.mtad.next_uid = 10;
    for (std::uint64_t uid = 1; uid <= 3; ++uid) {
        SmplEntry row;
        row.uid = uid;
        row.audi_uid = uid + 3;
        // The limit for both head_frames and the playback bounds. A head of 100 passes and 101
        // fails; if frames is unset, a head passes but a playback bound is refused.
        row.frames = 100;
        m.samples.push_back(row);
    }
    return m;
}

// The array reference takes literals of exactly four characters plus the terminating zero, so a
// type of another length does not compile.
PreservedChunk chunk(const char (&type)[5], std::uint32_t flags, std::size_t bytes) {
    PreservedChunk c;
    c.type = makeChunkType(type);
    c.flags = flags;
    c.bytes.assign(bytes, 0xAB);
    // Agrees with the payload here; cases about a wrong length overwrite it afterwards.
    c.length = bytes;
    return c;
}

struct Case {
    const char* what;
    // Edits the valid model in place, or replaces it altogether, as the cases that start from a
    // default model do.
    std::function<void(Zov6Model&)> change;
    std::optional<ErrorCode> code;  // absent: the model passes
    // Compared in full, including the numbers in it; not looked at when code is absent.
    const char* message;
};

// This is the lowest flag bit and is not reported as reserved: a chunk with flags 7 is refused for
// 0x6, not 0x7.
constexpr std::uint32_t kCrit = kChunkCritical;

// Playback bounds form a range with an exclusive end. For 100 frames, 0 to 100 passes and so does
// a start of 99 alone, while a start of 100 or an end of 101 fails. An end of 0 without a start
// fails too, as it leaves nothing to play.
TEST(ValidateModel, LawsAreCheckedInOrder) {
    // PEAK rows are counted by whole division: 4 points take 8 bytes, so 17 bytes make 2 rows and
    // the odd byte is ignored. Zero points count as 0 rows, which agrees only with a model without
    // samples, and a PEAK without bytes is not counted at all. For a chunk, an unknown type marked
    // critical is reported first, then bad flag bits, then the length, which is why several chunk
    // cases carry a wrong length as well.
    const Case cases[] = {
        {"valid as built", [](Zov6Model&) {}, std::nullopt, ""},
        {"default model", [](Zov6Model& m) { m = Zov6Model{}; }, std::nullopt, ""},

        // Law 1 comes first, even without rows and with a bad hash scheme.
        {"next_uid 0", [](Zov6Model& m) { m = Zov6Model{}; m.mtad.next_uid = 0; },
         ErrorCode::UidLaw, "MTAD next_uid must be >= 1"},
        {"next_uid 0 and hash scheme 5", [](Zov6Model& m) { m.mtad.next_uid = 0; m.mtad.hash_scheme = 5; },
         ErrorCode::UidLaw, "MTAD next_uid must be >= 1"},
        {"hash scheme 3 and row uid 0", [](Zov6Model& m) { m.mtad.hash_scheme = 3; m.samples[0].uid = 0; },
         ErrorCode::ModelInvalid, "MTAD hash_scheme 3 unsupported until M7c (0 = unkeyed BLAKE2b-128)"},

        // Row laws 3 to 9.
        {"uid 0 with next_uid 1 reports law 3, not 4",
         [](Zov6Model& m) { m.mtad.next_uid = 1; m.samples = {m.samples[0]}; m.samples[0].uid = 0; m.samples[0].audi_uid = 0; },
         ErrorCode::UidLaw, "sample uid 0 is reserved for singleton chunks"},
        {"uid equal to next_uid", [](Zov6Model& m) { m.samples[1].uid = 10; }, ErrorCode::UidLaw,
         "sample uid 10 >= MTAD.next_uid 10 (uids are allocated monotonically, never reused)"},
        {"duplicate uid and a bad audi_uid on the second row",
         [](Zov6Model& m) { m.samples[1].uid = 1; m.samples[1].audi_uid = 99; },
         ErrorCode::ModelInvalid, "duplicate sample uid 1"},
        {"audi_uid equal to next_uid", [](Zov6Model& m) { m.samples[2].audi_uid = 10; }, ErrorCode::UidLaw,
         "audi_uid 10 >= MTAD.next_uid 10"},
        {"audt_uid equal to next_uid and head above frames",
         [](Zov6Model& m) { m.samples[0].audt_uid = 10; m.samples[0].head_frames = 101; },
         ErrorCode::UidLaw, "audt_uid 10 >= MTAD.next_uid 10"},
        {"audt_uid below next_uid", [](Zov6Model& m) { m.samples[0].audt_uid = 9; }, std::nullopt, ""},
        {"head_frames above frames and bad playback",
         [](Zov6Model& m) { m.samples[1].head_frames = 101; m.samples[1].playback_end = 0; },
         ErrorCode::ModelInvalid, "sample uid 2: head_frames 101 > frames 100"},
        {"head_frames equal to frames", [](Zov6Model& m) { m.samples[1].head_frames = 100; }, std::nullopt, ""},
        {"head_frames without frames", [](Zov6Model& m) { m.samples[1].frames.reset(); m.samples[1].head_frames = 7; },
         std::nullopt, ""},
        {"playback 0 to frames", [](Zov6Model& m) { m.samples[0].playback_start = 0; m.samples[0].playback_end = 100; },
         std::nullopt, ""},
        {"playback start only, inside", [](Zov6Model& m) { m.samples[0].playback_start = 99; }, std::nullopt, ""},
        {"playback end 0 without start", [](Zov6Model& m) { m.samples[0].playback_end = 0; }, ErrorCode::ModelInvalid,
         "sample uid 1: invalid playback bounds"},
        {"playback start equal to frames", [](Zov6Model& m) { m.samples[2].playback_start = 100; },
         ErrorCode::ModelInvalid, "sample uid 3: invalid playback bounds"},
        {"playback end beyond frames", [](Zov6Model& m) { m.samples[2].playback_end = 101; }, ErrorCode::ModelInvalid,
         "sample uid 3: invalid playback bounds"},
        {"playback bound without frames", [](Zov6Model& m) { m.samples[2].frames.reset(); m.samples[2].playback_end = 1; },
         ErrorCode::ModelInvalid, "sample uid 3: invalid playback bounds"},
        // Rows are checked one at a time: the first row's law 9 wins over
        // the second row's law 3.
        {"row 1 law 9 before row 2 law 3", [](Zov6Model& m) { m.samples[0].playback_end = 0; m.samples[1].uid = 0; },
         ErrorCode::ModelInvalid, "sample uid 1: invalid playback bounds"},

        // Law 10.
        {"summary count disagrees, and PEAK too",
         [](Zov6Model& m) { m.summ.present = true; m.summ.sample_count = 2; m.peak.rows.assign(1024, 0); },
         ErrorCode::ModelInvalid, "SUMM sample_count 2 disagrees with the SMPL row count 3"},
        {"absent summary is not counted", [](Zov6Model& m) { m.summ.sample_count = 7; }, std::nullopt, ""},
        {"present summary of 0 without rows",
         [](Zov6Model& m) { m.samples.clear(); m.summ.present = true; }, std::nullopt, ""},

        // Law 11.
        {"PEAK 4 points, 17 bytes: 2 rows for 3 samples",
         [](Zov6Model& m) { m.peak.points_per_sample = 4; m.peak.rows.assign(17, 0); }, ErrorCode::ModelInvalid,
         "PEAK holds 2 rows but SMPL holds 3 samples"},
        {"PEAK 4 points, 17 bytes: 2 rows for 2 samples",
         [](Zov6Model& m) { m.samples.pop_back(); m.peak.points_per_sample = 4; m.peak.rows.assign(17, 0); },
         std::nullopt, ""},
        {"PEAK of 0 points counts no rows",
         [](Zov6Model& m) { m.peak.points_per_sample = 0; m.peak.rows.assign(8, 0); }, ErrorCode::ModelInvalid,
         "PEAK holds 0 rows but SMPL holds 3 samples"},
        {"PEAK of 0 points without samples",
         [](Zov6Model& m) { m.samples.clear(); m.peak.points_per_sample = 0; m.peak.rows.assign(8, 0); },
         std::nullopt, ""},
        {"empty PEAK is not counted", [](Zov6Model& m) { m.peak.points_per_sample = 0; }, std::nullopt, ""},
        {"PEAK mismatch before a critical unknown chunk",
         [](Zov6Model& m) { m.peak.rows.assign(1024, 0); m.preserved.push_back(chunk("ZZZZ", kCrit, 0)); },
         ErrorCode::ModelInvalid, "PEAK holds 1 rows but SMPL holds 3 samples"},

        // Laws 12 to 14, per chunk.
        {"critical unknown chunk with a wrong length",
         [](Zov6Model& m) { auto c = chunk("ZZZZ", kCrit, 3); c.length = 4; m.preserved.push_back(c); },
         ErrorCode::UnknownCriticalChunk, "unknown chunk 'ZZZZ' has CRITICAL set"},
        {"critical known preserved type", [](Zov6Model& m) { m.preserved.push_back(chunk("XTRA", kCrit, 5)); },
         std::nullopt, ""},
        {"ancillary unknown type", [](Zov6Model& m) { m.preserved.push_back(chunk("PHDM", 0, 5)); }, std::nullopt, ""},
        {"unprintable critical type", [](Zov6Model& m) { m.preserved.push_back(chunk("AB\x01\x7F", kCrit, 0)); },
         ErrorCode::UnknownCriticalChunk, "unknown chunk 'AB\\x01\\x7F' has CRITICAL set"},
        {"reserved flag bit 1 and a wrong length",
         [](Zov6Model& m) { auto c = chunk("DESC", 2, 3); c.length = 0; m.preserved.push_back(c); },
         ErrorCode::ModelInvalid, "preserved chunk 'DESC' sets reserved or unknown flag bits 0x2"},
        {"reserved bits 1 and 2 with CRITICAL", [](Zov6Model& m) { m.preserved.push_back(chunk("ARTW", 7, 0)); },
         ErrorCode::ModelInvalid, "preserved chunk 'ARTW' sets reserved or unknown flag bits 0x6"},
        {"unknown flag bits", [](Zov6Model& m) { m.preserved.push_back(chunk("PHDM", 0x80000008u, 0)); },
         ErrorCode::ModelInvalid, "preserved chunk 'PHDM' sets reserved or unknown flag bits 0x80000008"},
        {"length disagrees", [](Zov6Model& m) { auto c = chunk("PHDM", 0, 3); c.length = 4; m.preserved.push_back(c); },
         ErrorCode::ModelInvalid, "preserved chunk 'PHDM' header length disagrees with its payload bytes"},
        // Chunks are checked one at a time: the first chunk's law 14 wins
        // over the second chunk's law 12.
        {"chunk 1 law 14 before chunk 2 law 12",
         [](Zov6Model& m) {
             auto c = chunk("XTRA", 0, 3);
             // Has to come before push_back, which stores a copy; a later change to c would not
             // reach the model.
             c.length = 2;
             m.preserved.push_back(c);
             m.preserved.push_back(chunk("ZZZZ", kCrit, 0));
         },
         ErrorCode::ModelInvalid, "preserved chunk 'XTRA' header length disagrees with its payload bytes"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so no change leaks into the next one.
        Zov6Model m = validModel();
        c.change(m);
        // Taken after the change and before the call, so the comparison below shows that
        // validation leaves the model untouched, whether it passes or fails.
        const Zov6Model before = m;
        auto r = validateModel(m);
        EXPECT_EQ(m, before) << c.what;
        // An absent code means the model must pass. The loop moves on here, since a good result
        // has no error to compare.
        if (!c.code) {
            EXPECT_TRUE(r.ok()) << c.what << ": " << r.error().message;
            continue;
        }
        // Ends the whole test if a broken model is accepted, because the checks below read the
        // error. The EXPECT checks let the remaining cases run.
        ASSERT_FALSE(r.ok()) << c.what;
        // Dereferencing is valid here, as cases without a code have already left through continue.
        EXPECT_EQ(r.error().code, *c.code) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
    }
}

}  // namespace
}  // namespace tw6::fmt
