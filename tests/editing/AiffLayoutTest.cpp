/*
 * Builds small AIFF and AIFF-C files in memory, byte by byte, and compares the verdict of
 * checkAiffLayout on them with the expected one. The byte writers append fields to a buffer, the
 * chunk builders turn them into chunk bodies, and form joins the chunks under one header whose
 * length it fills in last. Damage gets in through a declared length that differs from the body, a
 * count or offset that does not fit, or a finished file cut short. Most cases sit in tables whose
 * names appear in a failure message.
 */
#include "editing/AiffLayout.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw6::maker {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits of `v`, high byte first, as AIFF stores its numbers; higher bits are
// dropped by the casts. 0x8002 becomes 0x80, 0x02.
void be16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void be32(Bytes& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
void text(Bytes& b, const std::string& t) { b.insert(b.end(), t.begin(), t.end()); }

// The body is written in full whatever `declared` says, so a false length changes only the length
// field and the following chunks stay directly behind the real body.
struct Chunk {
    std::string id;
    Bytes body;
    std::optional<std::uint32_t> declared;  // a length other than the body's
};

// A FORM of the given type holding the chunks in order, each padded to an
// even length.
Bytes form(const std::vector<Chunk>& chunks, const std::string& type = "AIFF") {
    Bytes b;
    text(b, "FORM");
    // Holds the place of the length, which is known only once the chunks are in.
    be32(b, 0);
    text(b, type);
    for (const Chunk& c : chunks) {
        text(b, c.id);
        be32(b, c.declared.value_or(static_cast<std::uint32_t>(c.body.size())));
        b.insert(b.end(), c.body.begin(), c.body.end());
        // The pad byte depends on the real body and is not counted in the chunk's length: a body
        // of 9 bytes is declared as 9 and takes 10.
        if (c.body.size() % 2 != 0) b.push_back(0);
    }
    // The length leaves out "FORM" and the length field itself. With comm(2, 100, 16) and
    // ssnd(400) the file has 12 + 26 + 416 = 454 bytes, so 446 is stored, as 0, 0, 1, 0xBE.
    const auto size = static_cast<std::uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    return b;
}

// A common chunk at 44,100 Hz; with a compression type, the AIFF-C form.
Chunk comm(std::uint32_t channels, std::uint32_t frames, std::uint32_t bits, const std::string& compression = {}) {
    Chunk c{"COMM", {}, {}};
    be16(c.body, channels);
    be32(c.body, frames);
    be16(c.body, bits);
    // The rate is an 80-bit extended float: the exponent 0x400E less the bias 0x3FFF is 15, which
    // makes the leading mantissa bits 0xAC44 the whole number 44,100.
    const Bytes rate = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    c.body.insert(c.body.end(), rate.begin(), rate.end());
    if (!compression.empty()) {
        text(c.body, compression);
        c.body.insert(c.body.end(), {0, 0});  // an empty name
    }
    return c;
}

// The offset field says where the samples start past the chunk's two fields;
// `skipped` bytes are put there (fewer than it says, for a damaged offset).
Chunk ssnd(std::size_t audioBytes, std::uint32_t offset = 0, std::optional<std::size_t> skipped = {}) {
    Chunk c{"SSND", {}, {}};
    be32(c.body, offset);
    be32(c.body, 0);
    // The resize keeps the 8 bytes of the two fields and adds filler behind them: ssnd(100, 12)
    // gives 8 + 12 + 100 = 120 bytes. A huge offset needs `skipped`, or the body would grow by
    // that many bytes.
    c.body.resize(c.body.size() + skipped.value_or(offset) + audioBytes, 0x11);
    return c;
}

Chunk chunk(const std::string& id, Bytes body, std::optional<std::uint32_t> declared = {}) {
    return {id, std::move(body), declared};
}

// The stream reads `bytes` in place without copying them, so it must not outlive them; here it
// ends with the call.
AiffLayout check(const Bytes& bytes) {
    juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
    return checkAiffLayout(in);
}

TEST(AiffLayoutTest, FilesTheToolkitReadsSafelyPass) {
    Bytes marker;  // two markers, names of odd and even length
    be16(marker, 2);
    be16(marker, 1), be32(marker, 0), marker.push_back(3), text(marker, "one");
    be16(marker, 2), be32(marker, 9), marker.push_back(2), text(marker, "tw"), marker.push_back(0);
    Bytes comment;  // one comment of odd length, padded
    be16(comment, 1);
    be32(comment, 0), be16(comment, 0), be16(comment, 5), text(comment, "hello"), comment.push_back(0);
    // Four bytes of a first field come before the text, and the tag is filled with zeros to 50
    // bytes.
    Bytes tags = {0, 0, 0, 0};
    text(tags, "Drums");
    tags.resize(4 + 50, 0);
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"plain AIFF", form({comm(2, 100, 16), ssnd(400)})},
        {"AIFF-C, little endian", form({chunk("FVER", {0xA2, 0x80, 0x51, 0x40}), comm(1, 10, 24, "sowt"), ssnd(30)},
                                       "AIFC")},
        {"AIFF-C, float", form({comm(2, 10, 32, "fl32"), ssnd(80)}, "AIFC")},
        {"sound chunk before the common chunk", form({ssnd(100), comm(1, 100, 8)})},
        {"sample offset", form({comm(1, 50, 16), ssnd(100, 12)})},
        {"metadata chunks", form({chunk("MARK", marker), chunk("COMT", comment), chunk("INST", Bytes(20, 0)),
                                  chunk("basc", Bytes(84, 0)), chunk("cate", tags), comm(2, 4, 8), ssnd(8),
                                  chunk("APPL", {'a', 'b', 'c'})})},
        {"no frames", form({comm(2, 0, 16), ssnd(0)})},
        // The reader declines these itself, without harm.
        {"compressed", form({comm(1, 10, 16, "ima4"), ssnd(20)}, "AIFC")},
        {"no channels", form({comm(0, 10, 16), ssnd(20)})},
        // The audio runs past the end of the file: the reader's own concern
        // (it fails to decode).
        {"cut short", [] {
             Bytes b = form({comm(2, 100, 16), ssnd(400)});
             // Only audio is lost: 360 of its 400 bytes stay, while the chunk still declares all
             // of them. The verdict is therefore Sound although the file ends early.
             b.resize(b.size() - 40);
             return b;
         }()},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.file), AiffLayout::Sound) << c.what;
}

TEST(AiffLayoutTest, OtherContainersAreNotJudged) {
    const Bytes riff = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // Its channel count and width would be refused in an AIFF file, so NotAiff shows that the form
    // type is decided on before the common chunk counts.
    const Bytes formOfAnotherType = form({comm(2, 32767, 32767)}, "8SVX");
    EXPECT_EQ(check(riff), AiffLayout::NotAiff);
    EXPECT_EQ(check(formOfAnotherType), AiffLayout::NotAiff);
    EXPECT_EQ(check({}), AiffLayout::NotAiff);
    EXPECT_EQ(check({'F', 'O', 'R', 'M'}), AiffLayout::NotAiff);
}

// Each case is a small file made unsafe at one named place.
TEST(AiffLayoutTest, UnsafeLayoutsAreRefused) {
    Bytes tooManyMarkers;
    // The count promises 65,535 markers, but only one follows.
    be16(tooManyMarkers, 65535);
    be16(tooManyMarkers, 1), be32(tooManyMarkers, 0), tooManyMarkers.push_back(1), tooManyMarkers.push_back('a');
    Bytes markerNamePastChunk;
    be16(markerNamePastChunk, 1);
    // The name's length byte says 201 and the chunk ends right there.
    be16(markerNamePastChunk, 1), be32(markerNamePastChunk, 0), markerNamePastChunk.push_back(201);
    Bytes tooManyComments;
    // Two comments are promised and a single one, without text, follows.
    be16(tooManyComments, 2);
    be32(tooManyComments, 0), be16(tooManyComments, 0), be16(tooManyComments, 0);
    Bytes commentPastChunk;
    be16(commentPastChunk, 1);
    // The text length says 400 with no text behind it.
    be32(commentPastChunk, 0), be16(commentPastChunk, 0), be16(commentPastChunk, 400);
    const Bytes capitalEnd = {0, 0, 0, 0, 'A'};
    const Bytes tagStartEnd = {0, 0, 0, 0, 0, 0, 'D', 'r'};

    // A sound common chunk: 100 frames of 2 bytes fill ssnd(200) exactly, which leaves the named
    // defect as the reason for the refusal.
    const auto mono = [] { return comm(1, 100, 16); };
    struct Case {
        const char* what;
        Bytes file;
        AiffLayout verdict;
    };
    // Where frames run past the sound chunk, an APPL chunk behind it keeps the file long enough,
    // so comparing with the end of the file alone would miss them. For ssnd(190, 4), 194 bytes
    // follow the two fields, too few for the 200 of audio.
    const Case cases[] = {
        {"frame wider than the read buffer", form({comm(2, 1, 32767), ssnd(8190)}), AiffLayout::Unsafe},
        {"12-bit samples", form({comm(1, 100, 12), ssnd(200)}), AiffLayout::Unsafe},
        {"no width", form({comm(1, 100, 0), ssnd(200)}), AiffLayout::Unsafe},
        {"4-bit samples, sound chunk first", form({ssnd(200), comm(1, 100, 4)}), AiffLayout::Unsafe},
        {"float of 16 bits", form({comm(1, 100, 16, "fl32"), ssnd(200)}, "AIFC"), AiffLayout::Unsafe},
        {"three channels", form({comm(3, 100, 16), ssnd(600)}), AiffLayout::NotMonoOrStereo},
        {"channel count with the top bit set", form({comm(0x8002, 100, 16), ssnd(600)}),
         AiffLayout::NotMonoOrStereo},
        {"frames but no sound chunk", form({mono()}), AiffLayout::Unsafe},
        {"sample offset before the sound chunk", form({mono(), ssnd(200, 0xFFFFFFF0u, 0)}), AiffLayout::Unsafe},
        {"frames past the sound chunk, which comes first",
         form({ssnd(100), comm(1, 100, 16), chunk("APPL", Bytes(200, 0))}), AiffLayout::Unsafe},
        {"frames and offset past the sound chunk", form({mono(), ssnd(190, 4), chunk("APPL", Bytes(16, 0))}),
         AiffLayout::Unsafe},
        {"markers past their chunk", form({chunk("MARK", tooManyMarkers), mono(), ssnd(200)}), AiffLayout::Unsafe},
        {"marker name past its chunk", form({chunk("MARK", markerNamePastChunk), mono(), ssnd(200)}),
         AiffLayout::Unsafe},
        {"comments past their chunk", form({mono(), ssnd(200), chunk("COMT", tooManyComments)}), AiffLayout::Unsafe},
        {"comment text past its chunk", form({chunk("COMT", commentPastChunk), mono(), ssnd(200)}),
         AiffLayout::Unsafe},
        {"marker chunk without its count", form({chunk("MARK", {}), mono(), ssnd(200)}), AiffLayout::Unsafe},
        {"instrument chunk past the file", form({mono(), ssnd(200), chunk("INST", Bytes(20, 0), 0xFFFFFFF0u)}),
         AiffLayout::Unsafe},
        {"category tags past the file", form({chunk("cate", Bytes(8, 0), 4000), mono(), ssnd(200)}),
         AiffLayout::Unsafe},
        {"category tags ending in a capital", form({chunk("cate", capitalEnd), mono(), ssnd(200)}),
         AiffLayout::Unsafe},
        {"category tags ending in the start of a tag", form({chunk("cate", tagStartEnd), mono(), ssnd(200)}),
         AiffLayout::Unsafe},
        {"common chunk cut by the end of the file",
         [] {
             Bytes b = form({ssnd(200), comm(1, 100, 16)});
             // Takes 6 of the 18 bytes of the common chunk's body: channels, frames and width
             // remain, but the rate breaks off after 4 of its 10 bytes.
             b.resize(b.size() - 6);
             return b;
         }(),
         AiffLayout::Unsafe},
        {"marker header cut by the end of the file",
         [&mono] {
             Bytes b = form({mono(), ssnd(200), chunk("MARK", Bytes(10, 0))});
             b.resize(b.size() - 12);  // "MARK" and half its length are left
             return b;
         }(),
         AiffLayout::Unsafe},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.file), c.verdict) << c.what;
}

// `count` markers with empty names, or comments without text.
Chunk entries(const char* id, std::uint32_t count) {
    Chunk c{id, {}, {}};
    be16(c.body, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (c.id == "MARK") {
            // The two zeros are the name's length and its pad byte, so a marker takes 8 bytes, as
            // a comment does below. Marker ids start at 1.
            be16(c.body, i + 1), be32(c.body, i), c.body.push_back(0), c.body.push_back(0);
        } else {
            be32(c.body, i), be16(c.body, 0), be16(c.body, 0);
        }
    }
    return c;
}

// Entries and tags the toolkit's reader spends far more time and memory on
// than their bytes are worth are bounded by count and by length.
TEST(AiffLayoutTest, MarkersCommentsAndTagsAreBounded) {
    const auto mono = [] { return comm(1, 100, 16); };
    Bytes tags(4, 0);
    // Each round adds a 50-byte tag, a capital and two small letters filled up with x. 81 of them
    // after the first 4 bytes make 4,054, and zeros bring the body to 4,096.
    for (int i = 0; i < 81; ++i) {
        text(tags, "Abc");
        tags.resize(tags.size() + 47, 'x');
    }
    tags.resize(4096, 0);
    Bytes moreTags = tags;
    // Two more zeros add no tag, so this case differs from the accepted one in length alone.
    moreTags.resize(4098, 0);
    struct Case {
        const char* what;
        Bytes file;
        AiffLayout verdict;
    };
    // The cases lie on both sides of each limit. Markers and comments share one count, which runs
    // on over several chunks: 2,048 + 2,049 and 4,000 + 97 both come to 4,097.
    const Case cases[] = {
        {"4,096 markers and comments", form({entries("MARK", 2048), mono(), entries("COMT", 2048), ssnd(200)}),
         AiffLayout::Sound},
        {"4,097 markers and comments", form({entries("MARK", 2048), mono(), entries("COMT", 2049), ssnd(200)}),
         AiffLayout::Unsafe},
        {"4,097 markers in two chunks", form({entries("MARK", 4000), mono(), ssnd(200), entries("MARK", 97)}),
         AiffLayout::Unsafe},
        {"4,096 bytes of category tags", form({chunk("cate", tags), mono(), ssnd(200)}), AiffLayout::Sound},
        {"4,098 bytes of category tags", form({chunk("cate", moreTags), mono(), ssnd(200)}), AiffLayout::Unsafe},
        {"category chunk shorter than its first field", form({mono(), ssnd(200), chunk("cate", {0, 0})}),
         AiffLayout::Unsafe},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.file), c.verdict) << c.what;
}

TEST(AiffLayoutTest, LeavesTheStreamWhereItWas) {
    const Bytes file = form({comm(1, 100, 16), ssnd(200)});
    juce::MemoryInputStream in(file.data(), file.size(), false);
    // Position 5 lies inside the FORM length, so Sound also shows that the check reads from the
    // start of the stream and not from where it stands.
    in.setPosition(5);
    EXPECT_EQ(checkAiffLayout(in), AiffLayout::Sound);
    EXPECT_EQ(in.getPosition(), 5);
}

}  // namespace
}  // namespace tw6::maker
