// The import step as users run it: audio files of every format the toolkit
// reads, made in the test, imported by zovmaker from files and folders; the
// order of examination, every reason a file is left out, repeats within and
// across steps, group placement and the sort lock, and the audio that the
// saved library gives back.
#include "analysis/HitDecode.h"
#include "editing/AudioReader.h"
#include "editing/AudioValues.h"
#include "editing/FailureTexts.h"
#include "editing/ImportWalk.h"
#include "format/Zov6Reader.h"
#include "support/AudioFiles.h"
#include "support/BuiltPaths.h"
#include "support/DeepFolders.h"
#include "support/FailingMount.h"
#include "support/HitFiles.h"
#include "support/Mp3Fixtures.h"
#include "support/OggFiles.h"
#include "support/PrivateTmpDir.h"
#include "support/StepRuns.h"
#include "support/ToolRuns.h"
#include "tool/JsonParser.h"
#include "tool/Session.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace tw6::test {
namespace {

namespace fs = std::filesystem;
using core::usertext::MakerFileFailure;
using core::usertext::makerFileLine;
using maker::json::Value;

class ZovmakerImport : public ZovmakerRunTest {
protected:
    ZovmakerImport() : ZovmakerRunTest(zovmakerPath()) {}

    std::string folder(const std::string& name) {
        fs::create_directories(file(name));
        return file(name);
    }

    // Runs a new library ({"name": "Kit"} plus `newExtra`) through `steps`.
    Value run(const std::string& steps, const std::string& newExtra = "", const std::string& save = "",
              int status = -1) {
        std::string recipe = "{\"new\": {\"name\": \"Kit\"" + newExtra + "}, \"steps\": [" + steps + "]";
        if (!save.empty()) recipe += ", \"save\": " + jsonText(save);
        recipe += ", \"report\": \"full\"}";
        const ProgramRun r = runRecipe(recipe);
        if (status >= 0) {
            EXPECT_EQ(r.status, status) << r.out;
        }
        return reply(r);
    }

    static const Value& step(const Value& reply, std::size_t i) { return reply.find("steps")->items.at(i); }
    static const Value& result(const Value& reply, std::size_t i) { return *step(reply, i).find("result"); }

    // "name|reason|message" of each skipped entry, "name" for each sample.
    static std::vector<std::string> skippedOf(const Value& result) {
        std::vector<std::string> out;
        for (const Value& s : result.find("skipped")->items)
            out.push_back(fs::path(s.find("file")->text).filename().string() + "|" + s.find("reason")->text + "|" +
                          s.find("message")->text);
        return out;
    }
    static std::vector<std::string> namesOf(const Value& result) {
        std::vector<std::string> out;
        for (const Value& s : result.find("samples")->items) out.push_back(s.find("name")->text);
        return out;
    }

    static std::string entry(const std::string& name, const char* reason, MakerFileFailure kind) {
        return name + "|" + reason + "|" + makerFileLine(name, kind);
    }

    static std::string files(const std::vector<std::string>& paths) {
        std::string out = "[";
        for (const std::string& p : paths) out += (out.size() > 1 ? ", " : "") + jsonText(p);
        return out + "]";
    }
};

void writeOgg(const std::string& path, int frames) {
    ASSERT_TRUE(writeOggFile(path, hitAudio({2, 44100, static_cast<std::uint64_t>(frames), 0.6, 441, 3}), 2, 44100));
}

// Forty MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz) whose side information
// is all zero: a valid stream that decodes to silence. No MP3 encoder is at
// hand, so this is the MP3 the test can make.
void writeSilentMp3(const std::string& path) {
    Bytes frame(417, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    Bytes stream;
    for (int i = 0; i < 40; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    writeFile(path, stream);
}

// Three files the import leaves out, each for its own reason: text under an
// audio name (unreadable), three channels (wrong shape) and all zero (silent).
void writeFilesLeftOut(const std::string& notes, const std::string& three, const std::string& zero) {
    const std::string text = "this is not audio at all\n";
    writeFile(notes, Bytes(text.begin(), text.end()));
    PcmFileLayout threeChannels;
    threeChannels.channels = 3;
    threeChannels.bits = 16;
    writeFile(three, wavFile(packFloats(hitAudio({3, 48000, 3000, 0.5, 0, 7}), 16), threeChannels));
    PcmFileLayout stereo;
    stereo.channels = 2;
    stereo.bits = 16;
    writeFile(zero, wavFile(Bytes(4 * 1000, 0), stereo));
}

TEST_F(ZovmakerImport, EveryFormatShapeAndDepthAndEveryReasonToLeaveAFileOut) {
    const std::string in = folder("in");
    struct Made {
        std::string name;
        HitShape fileLayout;
        int bits;
        std::vector<float> decoded;
    };
    std::vector<Made> made = {
        {"a_mono16.wav", {1, 44100, 8000, 0.3, 400, 1}, 16, {}},
        {"b_stereo24.wav", {2, 48000, 9000, 0.5, 300, 2}, 24, {}},
        {"c_float32.wav", {2, 96000, 12000, 0.7, 500, 3}, 32, {}},
        {"d_mono24.aiff", {1, 44100, 7000, 0.4, 200, 4}, 24, {}},
        {"e_stereo16.flac", {2, 44100, 10000, 0.9, 100, 5}, 16, {}},
        {"f_mono16.flac", {1, 8000, 2000, 0.2, 10, 6}, 16, {}},
    };
    for (Made& m : made) m.decoded = writeHitFile(in + "/" + m.name, m.fileLayout, m.bits);
    writeOgg(in + "/g_loop.ogg", 20000);
    writeSilentMp3(in + "/h_silence.mp3");
    writeFilesLeftOut(in + "/i_notes.wav", in + "/j_three.wav", in + "/l_zero.wav");
    std::vector<float> damaged = hitAudio({1, 48000, 3000, 0.5, 0, 8});
    damaged[1500] = std::numeric_limits<float>::quiet_NaN();
    PcmFileLayout floats;
    floats.channels = 1;
    floats.bits = 32;
    floats.floatingPoint = true;
    Bytes raw(damaged.size() * 4);
    std::memcpy(raw.data(), damaged.data(), raw.size());
    writeFile(in + "/k_damaged.wav", wavFile(raw, floats));
    PcmFileLayout quiet;
    quiet.channels = 2;
    quiet.bits = 16;
    writeFile(in + "/l_empty.wav", wavFile({}, quiet));
    const std::string text = "this is not audio at all\n";
    writeFile(in + "/m_readme.txt", Bytes(text.begin(), text.end()));

    const std::string out = file("out/Kit.zov");
    const Value r = run("{\"do\": \"import\", \"files\": " + jsonText(in) + ", \"trimSilence\": false}", "", out, 0);
    const Value& imported = result(r, 0);
    EXPECT_EQ(imported.find("imported")->number, 7);
    EXPECT_EQ(namesOf(imported), (std::vector<std::string>{"a_mono16", "b_stereo24", "c_float32", "d_mono24",
                                                          "e_stereo16", "f_mono16", "g_loop"}));
    // The text file named .txt is no audio by its name and gets no entry.
    EXPECT_EQ(skippedOf(imported), (std::vector<std::string>{
                                       entry("h_silence.mp3", "silent", MakerFileFailure::Silent),
                                       entry("i_notes.wav", "unreadable", MakerFileFailure::Unreadable),
                                       entry("j_three.wav", "wrong_shape", MakerFileFailure::WrongFormat),
                                       entry("k_damaged.wav", "damaged_audio", MakerFileFailure::Damaged),
                                       entry("l_empty.wav", "wrong_shape", MakerFileFailure::NoAudio),
                                       entry("l_zero.wav", "silent", MakerFileFailure::Silent),
                                   }));
    for (const Value& s : imported.find("samples")->items) {
        EXPECT_EQ(s.find("playbackStart")->number, 0);  // untrimmed
        EXPECT_EQ(s.find("playbackEnd")->number, s.find("frames")->number);
        EXPECT_EQ(fs::path(s.find("file")->text).parent_path(), fs::path(in));
    }

    // The saved library gives back every sample's audio as it was decoded.
    ASSERT_NE(r.find("saved")->find("path"), nullptr) << r.find("saved")->dump();
    EXPECT_EQ(r.find("saved")->find("path")->text, out);
    auto opened = fmt::Zov6File::open(out);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    ASSERT_EQ(opened->model.samples.size(), 7u);
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(made[i].name);
        auto hit = lib::decodeHit(out, {-1, static_cast<std::int32_t>(i + 1)}, lib::SampleDecodePurpose::Edit);
        ASSERT_TRUE(hit.ok()) << hit.error().message;
        EXPECT_EQ(hit->channels, static_cast<std::uint32_t>(made[i].fileLayout.channels));
        EXPECT_EQ(hit->rate, made[i].fileLayout.rate);
        EXPECT_EQ(hit->samples, made[i].decoded);
        EXPECT_EQ(opened->model.samples[i].name, fs::path(made[i].name).stem().string());
    }
    auto ogg = lib::decodeHit(out, {-1, 7}, lib::SampleDecodePurpose::Edit);
    ASSERT_TRUE(ogg.ok());
    EXPECT_EQ(ogg->channels, 2u);
    EXPECT_EQ(ogg->samples.size(), 2u * 20000u);
    EXPECT_EQ(tmpEntries(), 0u);
}

// A file cut short at every sixteenth of its length, as a download that did
// not finish leaves it, is left out as a file that ends early, whatever its
// format: WAV, AIFF and FLAC hold less than their headers declare, an Ogg
// stream ends without its last page, an MP3 holds fewer frames than its info
// frame states (or ends inside it). An MP3 that states no length is read as
// far as it goes. Cut inside its first whole page or frame of audio, a file
// with nothing before it that says what it is meant to hold cannot be read.
TEST_F(ZovmakerImport, FilesCutShortAreLeftOutAsEndingEarly) {
    const std::string made = folder("made");
    const HitShape take{1, 44100, 22050, 0.6, 300, 9};
    writeHitFile(made + "/take.wav", take, 16);
    writeHitFile(made + "/take.aiff", take, 24);
    writeHitFile(made + "/take.flac", take, 16);
    writeOgg(made + "/take.ogg", 22050);
    const Bytes mp3 = mp3Fixture("hit-mono-44100.mp3");
    writeFile(made + "/take.mp3", mp3);
    writeFile(made + "/bare.mp3", Bytes(mp3.begin() + kMonoMp3InfoFrameBytes, mp3.end()));
    // For the file cut to 1/16, 2/16 ... 16/16 of its length: c cut short,
    // u unreadable, w imported whole, p imported in part.
    struct Case {
        const char* file;
        const char* outcomes;
        double frames;  // of the whole file
    };
    const Case cases[] = {
        {"take.wav", "cccccccccccccccw", 22050},  {"take.aiff", "cccccccccccccccw", 22050},
        {"take.flac", "cccccccccccccccw", 22050}, {"take.ogg", "cccccccccccccccw", 22050},
        {"take.mp3", "cccccccccccccccw", 13230}, {"bare.mp3", "uppppppppppppppw", 13 * 1152},
    };
    const std::string in = folder("in");
    for (const Case& c : cases) {
        const Bytes whole = readFile(made + "/" + c.file);
        for (std::size_t k = 1; k <= 16; ++k)
            writeFile(in + "/" + std::to_string(k) + "-" + c.file,
                      Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() * k / 16)));
    }

    const Value r = run("{\"do\": \"import\", \"files\": " + jsonText(in) + ", \"trimSilence\": false}", "", "", 0);
    std::map<std::string, std::string> outcome;
    std::map<std::string, double> frames;
    for (const Value& s : result(r, 0).find("samples")->items) {
        const std::string name = fs::path(s.find("file")->text).filename().string();
        frames[name] = s.find("frames")->number;
    }
    for (const Value& s : result(r, 0).find("skipped")->items)
        outcome[fs::path(s.find("file")->text).filename().string()] = s.find("reason")->text + "|" + s.find("message")->text;
    for (const Case& c : cases) {
        ASSERT_EQ(std::strlen(c.outcomes), 16u) << c.file;
        for (std::size_t k = 1; k <= 16; ++k) {
            const std::string name = std::to_string(k) + "-" + c.file;
            SCOPED_TRACE(name);
            switch (c.outcomes[k - 1]) {
                case 'c':
                    EXPECT_EQ(outcome[name], "unreadable|" + makerFileLine(name, MakerFileFailure::CutShort));
                    break;
                case 'u':
                    EXPECT_EQ(outcome[name], "unreadable|" + makerFileLine(name, MakerFileFailure::Unreadable));
                    break;
                case 'w': EXPECT_EQ(frames[name], c.frames); break;
                default:
                    EXPECT_GT(frames[name], 0);
                    EXPECT_LT(frames[name], c.frames);
            }
        }
    }
    EXPECT_EQ(outcome.size() + frames.size(), 6u * 16u);
}

// Ogg files of every kind the import meets, made here from Vorbis streams
// encoded in the test and put together page by page. Chained streams whose
// links agree in channels and rate are read whole, in file order; links that
// differ are refused as such. Only the decoded Vorbis stream must end, on its
// last page, wherever else its end-of-stream flag stands: a skeleton stream
// beside it need not, and a link the decoder gives up on is cut short all the
// same where the file ends inside its last page. Each link is judged by its
// own pages: one that shows no flag anywhere, as a link cut where a page
// ends shows none, is whole beside links that do. A hole in the page sequence is read
// past; a false last granule position neither cuts the audio to its low bits
// nor empties it. A link that begins more streams than any file holds is
// refused unread, and so is one whose setup header declares codebooks
// larger than any stream's (five of 67 MB). A WAV file whose audio is an Ogg Vorbis stream is read as
// that stream.
TEST_F(ZovmakerImport, OggFilesOfEveryKind) {
    const auto vorbis = [](int channels, std::uint32_t rate, std::uint64_t frames, std::uint32_t serial) {
        return encodeVorbis(hitAudio({channels, rate, frames, 0.6, rate / 100, serial}), channels, rate, serial);
    };
    const auto chain = [](OggBytes a, const OggBytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const OggBytes mono = vorbis(1, 44100, 44100, 11);
    const OggBytes stereo = vorbis(2, 44100, 22050, 12);
    const OggBytes low = vorbis(1, 8000, 8000, 13);
    constexpr double kLongFrames = 5 * 44100;
    const std::vector<OggPage> longPages = oggPages(encodeVorbis(noiseValues(5 * 44100, 14), 1, 44100, 14));
    ASSERT_GE(longPages.size(), 8u);
    // Without its last page and without a flag, the long stream ends with the
    // frames the page before declares, none trimmed.
    const auto unflaggedFrames = static_cast<double>(longPages[longPages.size() - 2].granule());

    // A skeleton stream's first page before the Vorbis stream's, its second
    // after it, and no page that ends it (as oggz-chop leaves it).
    std::vector<OggPage> skeleton = oggPages(mono);
    const OggBytes fishead = {'f', 'i', 's', 'h', 'e', 'a', 'd', 0, 3, 0, 0, 0};
    const OggBytes fisbone = {'f', 'i', 's', 'b', 'o', 'n', 'e', 0, 44, 0, 0, 0};
    skeleton.insert(skeleton.begin() + 1, oggPacketPage(99, fisbone, false, 1));
    skeleton.insert(skeleton.begin(), oggPacketPage(99, fishead, true, 0));
    std::vector<OggPage> hole = longPages;  // page 4 is missing from the numbering
    for (std::size_t i = 4; i < hole.size(); ++i) hole[i].setSequence(hole[i].sequence() + 1);
    std::vector<OggPage> earlyEnd = longPages;  // an audio page says it ends the stream
    earlyEnd[3].setEos(true);
    std::vector<OggPage> earlyEndCut(earlyEnd.begin(), earlyEnd.end() - 1);
    // A second link whose codebooks the decoder refuses (their sync pattern
    // gone), whole or without its last page.
    std::vector<OggPage> broken = longPages;
    const OggBytes setupHead = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    const auto setup = std::search(broken[1].body.begin(), broken[1].body.end(), setupHead.begin(), setupHead.end());
    ASSERT_NE(setup, broken[1].body.end());
    std::fill_n(setup + 8, 3, 0);
    OggBytes brokenCut = joinOggPages(broken);
    brokenCut.resize(brokenCut.size() - 10);
    std::vector<OggPage> past32 = longPages, past63 = longPages;
    past32.back().setGranule((std::uint64_t{1} << 32) + 100);
    past63.back().setGranule(std::uint64_t{1} << 63);
    // Streams that begin beside the Vorbis stream: as many as a link may
    // hold in all, and one more.
    const auto crowded = [&](std::uint32_t beside) { return joinOggPages(withStreamsBeside(oggPages(mono), beside)); };
    // A WAV file whose data chunk holds the stream, with the Vorbis codec's
    // format tag (mode 1), a fact chunk and a sampler chunk after the audio,
    // as sample packs ship them under an .ogg name; and one cut inside its
    // last page.
    const auto inWave = [](const OggBytes& ogg, std::size_t cut) {
        OggBytes out;
        const auto le = [&out](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        const auto id = [&out](const char* name) { out.insert(out.end(), name, name + 4); };
        id("RIFF");
        le(static_cast<std::uint32_t>(4 + 26 + 12 + 8 + ogg.size() + (ogg.size() & 1) + 44), 4);
        id("WAVE");
        id("fmt ");
        le(18, 4);
        le(0x674F, 2);  // tag
        le(1, 2);       // channels
        le(44100, 4);   // rate
        le(8000, 4);    // bytes per second
        le(1, 2);       // block align
        le(16, 2);      // bits
        le(0, 2);       // extra bytes
        id("fact");
        le(4, 4);
        le(44100, 4);
        id("data");
        le(static_cast<std::uint32_t>(ogg.size()), 4);
        out.insert(out.end(), ogg.begin(), ogg.end());
        if (ogg.size() & 1) out.push_back(0);
        id("smpl");
        le(36, 4);
        out.insert(out.end(), 36, 0);
        out.resize(out.size() - cut);
        return out;
    };

    struct Case {
        const char* file;
        OggBytes bytes;
        double frames;      // imported: at least this many ...
        double moreFrames;  // ... and fewer than this many more
        std::optional<MakerFileFailure> refused;
        const char* reason = "";
    };
    const Case cases[] = {
        {"chain-agreeing.ogg", chain(stereo, vorbis(2, 44100, 30000, 15)), 52050, 1, {}},
        {"chain-three-mono.ogg", chain(chain(mono, vorbis(1, 44100, 1000, 16)), mono), 89200, 1, {}},
        {"chain-8k-then-44k.ogg", chain(low, mono), 0, 0, MakerFileFailure::LinksDiffer, "wrong_shape"},
        {"chain-mono-then-stereo.ogg", chain(mono, stereo), 0, 0, MakerFileFailure::LinksDiffer, "wrong_shape"},
        {"chain-stereo-then-mono.ogg", chain(stereo, mono), 0, 0, MakerFileFailure::LinksDiffer, "wrong_shape"},
        {"skeleton-unended.ogg", joinOggPages(skeleton), 44100, 1, {}},
        {"page-hole.ogg", joinOggPages(hole), kLongFrames, 1, {}},
        {"early-end-flag.ogg", joinOggPages(earlyEnd), kLongFrames, 1, {}},
        {"early-end-flag-cut.ogg", joinOggPages(earlyEndCut), 0, 0, MakerFileFailure::CutShort, "unreadable"},
        {"chain-first-cut.ogg", chain(joinOggPages(earlyEndCut), mono), 0, 0, MakerFileFailure::CutShort,
         "unreadable"},
        {"chain-first-unflagged.ogg", chain(joinOggPages({longPages.begin(), longPages.end() - 1}), mono),
         unflaggedFrames + 44100, 1, {}},
        {"chain-second-broken.ogg", chain(mono, joinOggPages(broken)), 0, 0, MakerFileFailure::Unreadable,
         "unreadable"},
        {"chain-second-broken-cut.ogg", chain(mono, brokenCut), 0, 0, MakerFileFailure::CutShort,
         "unreadable"},
        // Past the decoded end: nothing to trim, the encoder's last block
        // whole.
        {"granule-2^32+100.ogg", joinOggPages(past32), kLongFrames, 4096, {}},
        {"granule-2^63.ogg", joinOggPages(past63), kLongFrames, 4096, {}},
        {"1023-streams-beside.ogg", crowded(1023), 44100, 1, {}},
        {"1024-streams-beside.ogg", crowded(1024), 0, 0, MakerFileFailure::Unreadable, "unreadable"},
        {"codebooks-past-any-stream.ogg", withCodebooks(mono, std::vector<CodebookShape>(5, {1023, 16383, false, 1})),
         0, 0, MakerFileFailure::Unreadable, "unreadable"},
        {"vorbis-in-wave.ogg", inWave(mono, 0), 44100, 1, {}},
        {"vorbis-in-wave-cut.ogg", inWave(mono, 44 + 100), 0, 0, MakerFileFailure::CutShort, "unreadable"},
    };
    const std::string in = folder("ogg");
    for (const Case& c : cases) writeFile(in + "/" + c.file, c.bytes);

    const Value r = run("{\"do\": \"import\", \"files\": " + jsonText(in) + ", \"trimSilence\": false}", "", "", 0);
    std::map<std::string, double> frames;
    for (const Value& s : result(r, 0).find("samples")->items)
        frames[fs::path(s.find("file")->text).filename().string()] = s.find("frames")->number;
    std::map<std::string, std::string> skipped;
    for (const Value& s : result(r, 0).find("skipped")->items)
        skipped[fs::path(s.find("file")->text).filename().string()] = s.find("reason")->text + "|" + s.find("message")->text;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.refused) {
            EXPECT_EQ(frames.count(c.file), 0u);
            EXPECT_EQ(skipped[c.file], std::string(c.reason) + "|" + makerFileLine(c.file, *c.refused));
        } else {
            EXPECT_EQ(skipped.count(c.file), 0u) << skipped[c.file];
            EXPECT_GE(frames[c.file], c.frames);
            EXPECT_LT(frames[c.file], c.frames + c.moreFrames);
        }
    }
    EXPECT_EQ(skipped.size() + frames.size(), std::size(cases));
}

TEST_F(ZovmakerImport, NaturalOrderHiddenNamesAndWhatIsNamedDirectly) {
    const std::string in = folder("takes");
    for (const char* name : {"take10.wav", "take2.wav", "Take1.wav", ".hidden.wav", "sub/c.wav", ".cache/b.wav",
                             "sub/.deeper/d.wav"}) {
        fs::create_directories(fs::path(in + "/" + name).parent_path());
        writeHitFile(in + "/" + name, {1, 44100, 4410, 0.5, 100, 1}, 16);
    }
    writeFile(in + "/notes.txt", Bytes{'x'});
    // A WAV under an ending no format claims.
    writeHitFile(in + "/b.wav", {1, 44100, 4410, 0.5, 100, 1}, 16);
    fs::rename(in + "/b.wav", in + "/b.aifc");
    fs::create_directory_symlink(file("takes/sub"), file("takes/zlink"));  // a link to a folder is not walked

    const Value r = run("{\"do\": \"import\", \"files\": " + jsonText(in) + "}", "", "", 0);
    // Digit runs by value, letters without case, over the whole path:
    // ".../sub/c.wav" sorts before ".../Take1.wav".
    EXPECT_EQ(namesOf(result(r, 0)), (std::vector<std::string>{"c", "Take1", "take2", "take10"}));
    EXPECT_TRUE(result(r, 0).find("skipped")->items.empty());

    // Named directly: a hidden file is taken, a text file and audio under an
    // ending the import does not read are "not_audio" (told to rename it), a
    // missing path "not_found", and so are a FIFO and a link to a device,
    // which are never opened (the FIFO would hold the run, the device never
    // end); a folder named twice gives repeats.
    const std::string missing = file("takes/nothing.wav"), pipe = file("pipe.wav"), zero = file("zero.wav");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero);
    const Value d = run("{\"do\": \"import\", \"files\": " +
                            files({in + "/.hidden.wav", in + "/notes.txt", in + "/b.aifc", missing, pipe, zero, in + "/sub",
                                   in + "/sub/c.wav"}) +
                            "}",
                        "", "", 0);
    EXPECT_EQ(namesOf(result(d, 0)), (std::vector<std::string>{".hidden", "c"}));
    EXPECT_EQ(skippedOf(result(d, 0)), (std::vector<std::string>{
                                           "nothing.wav|not_found|There is no file or folder at " + missing + ".",
                                           "pipe.wav|not_found|pipe.wav is a named pipe, not a regular file, and was skipped.",
                                           "zero.wav|not_found|zero.wav is a device, not a regular file, and was skipped.",
                                           "b.aifc|not_audio|b.aifc was skipped: its ending is not one the "
                                           "import reads (.wav, .bwf, .aiff, .aif, .flac, .ogg, .mp3). If it holds "
                                           "audio, rename it to one of these.",
                                           entry("notes.txt", "not_audio", MakerFileFailure::NotAudio),
                                           entry("c.wav", "already_imported", MakerFileFailure::AlreadyOnPage),
                                       }));
}

// What a folder's permissions keep from the import is named with the folder
// that blocks (not the file's own folder), with the advice that fits, and
// counted among what the import skipped, never called something it may not
// be: a path through a folder this user may not search, a named folder that
// may be listed but not searched (its names show, its files do not open), and
// inside an imported folder, one that may not be searched at all and one that
// may be searched but not listed. Links named for the import name the folder
// where they lead: a link to a folder that may not be searched or listed, and
// a link into a folder that may not be searched. As root, who may search
// anything, the program runs as nobody.
TEST_F(ZovmakerImport, WhatFoldersMayNotBeSearchedOrListedIsNamedWithThatFolderAndCounted) {
    const bool root = ::geteuid() == 0;
    // Gives this user (nobody, for root) exactly `bits` (read 4, search 1)
    // on `path`; root's own bits stay whole for the cleanup.
    const auto allow = [root](const std::string& path, unsigned bits) {
        ASSERT_EQ(::chmod(path.c_str(), root ? 0700 | bits : bits << 6), 0) << path;
    };
    const auto hit = [](const std::string& path, std::uint32_t seed) {
        writeHitFile(path, {1, 44100, 4410, 0.1 + 0.05 * seed, 100, seed}, 16);
        fs::permissions(path, fs::perms(0644));
    };
    const fs::path locked = folder("outer/locked");
    const std::string in = folder("outer/locked/deeper/in");
    hit(in + "/a.wav", 1);
    const std::string listed = folder("listed");
    hit(listed + "/l1.wav", 2);
    hit(listed + "/l2.wav", 3);
    hit(listed + "/.hidden.wav", 4);
    writeFile(listed + "/notes.txt", Bytes{'x'});
    folder("listed/sub");
    const std::string takes = folder("takes");
    for (std::uint32_t i = 1; i <= 5; ++i) hit(takes + "/take" + std::to_string(i) + ".wav", 4 + i);
    const std::string shut = folder("takes/shut"), dropbox = folder("takes/dropbox");
    hit(shut + "/take6.wav", 10);
    hit(dropbox + "/take7.wav", 11);
    const std::string toShut = file("toShut"), toDropbox = file("toDropbox"), toIn = file("toIn");
    fs::create_directory_symlink(shut, toShut);
    fs::create_directory_symlink(dropbox, toDropbox);
    fs::create_directory_symlink(in, toIn);
    for (const fs::path& p : {fs::path(file("outer")), fs::path(file("outer/locked/deeper")), fs::path(in),
                              fs::path(listed + "/sub"), fs::path(takes)})
        fs::permissions(p, fs::perms(0755));
    allow(locked.string(), 0);
    allow(listed, 4);
    allow(shut, 0);
    allow(dropbox, 1);
    const auto import = [](const std::vector<std::string>& paths) {
        std::string list;
        for (const std::string& p : paths) list += (list.empty() ? "" : ", ") + jsonText(p);
        return "{\"do\": \"import\", \"files\": [" + list + "]}";
    };
    const ProgramRun r = zovmakerUnprivileged({"run", "-"}, "{\"new\": {\"name\": \"Kit\"}, \"steps\": [" +
                                                                 import({in, listed, takes, toShut, toDropbox, toIn}) +
                                                                 ", " + import({listed}) + "], \"report\": \"full\"}");
    for (const std::string& p : {locked.string(), listed, shut, dropbox}) ::chmod(p.c_str(), 0755);
    const Value reply = ZovmakerRunTest::reply(r);
    EXPECT_EQ(r.status, 1) << r.out;  // the second import finds nothing it may read
    const auto notSearched = [](const std::string& path, const std::string& blocking) {
        return path + " could not be read: the permissions of the folder " + blocking +
               " stop zovmaker from looking inside it (this user may not search it). It was skipped. Ask for search "
               "permission on that folder, or import a copy from another place.";
    };
    const auto notListed = [](const std::string& path, const std::string& blocking) {
        return path + " could not be read: the permissions of the folder " + blocking +
               " stop zovmaker from listing what it holds (this user may not read it). It was skipped. Ask for read "
               "permission on that folder, or import a copy from another place.";
    };
    const auto name = [](const std::string& path) { return fs::path(path).filename().string() + "|out_of_reach|"; };
    EXPECT_EQ(namesOf(result(reply, 0)), (std::vector<std::string>{"take1", "take2", "take3", "take4", "take5"}));
    EXPECT_EQ(result(reply, 0).find("imported")->number, 5);
    EXPECT_EQ(skippedOf(result(reply, 0)),
              (std::vector<std::string>{
                  name(in) + notSearched(in, locked.string()),
                  name(listed + "/l1.wav") + notSearched(listed + "/l1.wav", listed),
                  name(listed + "/l2.wav") + notSearched(listed + "/l2.wav", listed),
                  name(listed + "/sub") + notSearched(listed + "/sub", listed),
                  name(dropbox) + notListed(dropbox, dropbox),
                  name(shut) + notSearched(shut, shut),
                  name(toShut) + notSearched(toShut, fs::canonical(shut).string()),
                  name(toDropbox) + notListed(toDropbox, fs::canonical(dropbox).string()),
                  name(toIn) + notSearched(toIn, locked.string()),
              }))
        << r.out;
    // Every file of the folder is out of reach: the failed step lists each
    // one with the folder that keeps it, as the sentence says.
    const Value& failed = step(reply, 1);
    ASSERT_NE(failed.find("error"), nullptr) << r.out;
    EXPECT_EQ(failed.find("error")->text, "nothing_imported");
    EXPECT_EQ(failed.find("message")->text,
              "No sample was imported: 3 files were skipped (the step's \"skipped\" list gives each file's "
              "reason). " + notSearched(listed + "/l1.wav", listed));
    EXPECT_EQ(skippedOf(failed), (std::vector<std::string>{
                                     name(listed + "/l1.wav") + notSearched(listed + "/l1.wav", listed),
                                     name(listed + "/l2.wav") + notSearched(listed + "/l2.wav", listed),
                                     name(listed + "/sub") + notSearched(listed + "/sub", listed),
                                 }))
        << r.out;
}

// A tree 30 folders deep with names of 200 bytes and one WAV at every level:
// 31 WAVs, the deepest path past 6,000 bytes, where the system opens at most
// 4,096 at once. Every WAV is imported, whichever part of the tree is named,
// and a folder deep down that may not be searched is named, with itself as
// the folder to mend; nothing is left out without a word.
TEST_F(ZovmakerImport, TreesDeeperThanAPathCanNameAreImportedWholeOrNamed) {
    const bool root = ::geteuid() == 0;
    const DeepTree tree(file("deep"), 30, 200, [](int level) {
        PcmFileLayout mono;
        mono.channels = 1;
        mono.sampleRate = 44100;
        const HitShape shape{1, 44100, 4410, 0.1 + 0.02 * level, 100, static_cast<std::uint32_t>(level + 1)};
        return wavFile(packFloats(hitAudio(shape), 16), mono);
    });
    ASSERT_GT(tree.file(30).size(), std::size_t{6000});
    const auto hits = [](int from, int to) {
        std::vector<int> levels;
        for (int level = from; level <= to; ++level) levels.push_back(level);
        return levels;
    };
    const std::string shut = tree.folder(24);
    struct Case {
        const char* what;
        std::string named;
        int shutLevel;  // a folder this user may not search, or 0
        std::vector<int> imported;  // the levels whose hit is imported
        std::vector<std::string> skipped;
    };
    const Case cases[] = {
        {"the top folder", tree.folder(0), 0, hits(0, 30), {}},
        {"a folder deeper than a path can name", tree.folder(25), 0, hits(25, 30), {}},
        {"the deepest file, named", tree.file(30), 0, hits(30, 30), {}},
        {"the top folder, with a folder deep down shut", tree.folder(0), 24, hits(0, 23),
         {tree.name(24) + "|out_of_reach|" +
          maker::outOfReachImportText("zovmaker", {shut, shut, false})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.shutLevel > 0) tree.setMode(c.shutLevel, root ? 0700 : 0);
        const ProgramRun r = zovmakerUnprivileged(
            {"run", "-"}, "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " +
                              jsonText(c.named) + "}], \"report\": \"full\"}");
        if (c.shutLevel > 0) tree.setMode(c.shutLevel, 0755);
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
        const Value answer = reply(r);
        ASSERT_NE(step(answer, 0).find("result"), nullptr) << r.out.substr(0, 2000);
        const Value& imported = result(answer, 0);
        std::vector<int> levels;
        for (const Value& sample : imported.find("samples")->items) {
            levels.push_back(std::stoi(sample.find("name")->text.substr(3)));
            EXPECT_EQ(sample.find("file")->text, tree.file(levels.back()));
        }
        std::sort(levels.begin(), levels.end());
        EXPECT_EQ(levels, c.imported);
        EXPECT_EQ(imported.find("imported")->number, static_cast<double>(c.imported.size()));
        EXPECT_EQ(skippedOf(imported), c.skipped);
    }
}

// A tree of one-letter folders 20,000 deep with a WAV at its top and at its
// bottom, imported as users run zovmaker: with the usual stack (ulimit -s
// 8192) and as many descriptors as this user may open, up to 20,000. Both
// WAVs are imported, and the program answers and exits by itself.
TEST_F(ZovmakerImport, ATreeTwentyThousandFoldersDeepIsImportedWhole) {
    constexpr int kDepth = 20000;
    const DeepTree tree(file("deep"), kDepth, 1, [](int level) -> std::optional<Bytes> {
        if (level != 0 && level != kDepth) return std::nullopt;
        PcmFileLayout mono;
        mono.channels = 1;
        mono.sampleRate = 44100;
        const HitShape shape{1, 44100, 4410, 0.5, 100, static_cast<std::uint32_t>(level + 1)};
        return wavFile(packFloats(hitAudio(shape), 16), mono);
    });
    const ProgramRun r = zovmakerLimited(
        "ulimit -s 8192 && { ulimit -n 20000 2>/dev/null || ulimit -n \"$(ulimit -Hn)\"; }", {"run", "-"},
        "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " + jsonText(tree.folder(0)) +
            "}], \"report\": \"full\"}");
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    const Value answer = reply(r);
    ASSERT_NE(step(answer, 0).find("result"), nullptr) << r.out.substr(0, 2000);
    std::vector<std::string> names = namesOf(result(answer, 0));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hit0", "hit20000"}));
    EXPECT_EQ(skippedOf(result(answer, 0)), std::vector<std::string>{});
}

// A folder swapped for a link to another folder while the import walks it
// (tests/fuse: a link named "swap<M>-..." is listed as a folder and is an
// empty folder for its first M looks), whether the listing gives each
// name's kind or not: whichever look the swap comes at, the walk does not
// follow the link, and nothing beyond it is imported. Where the listing
// gives the kind and M is 0, only the listing says folder: the link is met
// by the open itself. A name the system fails to look at as it turns
// (it says EIO) is named with that cause.
TEST_F(ZovmakerImport, AFolderSwappedForALinkWhileTheWalkRunsIsNotFollowed) {
    const fs::path backing = dir_.path() / "backing", mountPoint = dir_.path() / "mnt";
    fs::create_directories(backing / "kit");
    fs::create_directories(backing / "elsewhere");
    fs::create_directory(mountPoint);
    const HitShape shape{1, 44100, 4410, 0.5, 100, 2};
    writeHitFile((backing / "kit/top.wav").string(), shape, 16);
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) writeHitFile((backing / "elsewhere" / name).string(), shape, 16);
    // More looks than a check, a look at the entry and an open take.
    constexpr int kMostLooks = 8;
    for (int looks = 0; looks <= kMostLooks; ++looks)
        fs::create_directory_symlink("../elsewhere", backing / "kit" / ("swap" + std::to_string(looks) + "-hits"));
    const std::string kit = (mountPoint / "kit").string();
    for (const bool untyped : {false, true}) {
        SCOPED_TRACE(untyped ? "names listed without their kind" : "names listed with their kind");
        FailingMountOptions options;
        options.untyped = untyped;
        const FailingMount mount(failingFsPath(), backing, mountPoint, INT64_MAX / 2, 1, options);
        if (!mount.unavailable().empty()) GTEST_SKIP() << mount.unavailable();
        const Value answer = run("{\"do\": \"import\", \"files\": " + jsonText(kit) + "}", "", "", 0);
        ASSERT_NE(step(answer, 0).find("result"), nullptr);
        const Value& imported = result(answer, 0);
        EXPECT_EQ(namesOf(imported), std::vector<std::string>{"top"});
        for (const Value& s : imported.find("skipped")->items) {
            const std::string path = s.find("file")->text;
            SCOPED_TRACE(path);
            EXPECT_TRUE(fs::path(path).filename().string().starts_with("swap"));
            EXPECT_EQ(s.find("reason")->text, "unreadable");
            const std::string message = s.find("message")->text;
            EXPECT_TRUE(message == maker::unreadableImportText({path, EIO, false}) ||
                        message == maker::unreadableImportText({path, EIO, true}))
                << message;
        }
    }
}

TEST_F(ZovmakerImport, RepeatsWithinAndAcrossStepsAndAfterUndo) {
    const std::string a = file("a.wav"), b = file("b.wav");
    writeHitFile(a, {1, 44100, 4410, 0.5, 100, 1}, 16);
    writeHitFile(b, {1, 44100, 4410, 0.25, 100, 2}, 16);
    const std::string both = "{\"do\": \"import\", \"articulation\": 1, \"files\": " + files({a, b, a}) + "}";
    const Value r = run(both + ", " + both + ", {\"do\": \"undo\"}, " + both + ", {\"do\": \"import\", \"files\": " +
                            jsonText(a) + ", \"articulation\": 2}",
                        ", \"articulations\": 2", "", 0);
    const std::string again = entry("a.wav", "already_imported", MakerFileFailure::AlreadyOnPage);
    EXPECT_EQ(namesOf(result(r, 0)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(skippedOf(result(r, 0)), std::vector<std::string>{again});
    // The same import again: nothing new, and the step still succeeds. The
    // files are examined in sorted order, the repeat beside its first.
    EXPECT_EQ(result(r, 1).find("imported")->number, 0);
    EXPECT_EQ(skippedOf(result(r, 1)),
              (std::vector<std::string>{again, again,
                                        entry("b.wav", "already_imported", MakerFileFailure::AlreadyOnPage)}));
    // The undo takes back the first import (the second added nothing), so
    // the files are new again.
    EXPECT_EQ(namesOf(result(r, 3)), (std::vector<std::string>{"a", "b"}));
    // Another articulation is another place.
    EXPECT_EQ(namesOf(result(r, 4)), (std::vector<std::string>{"a"}));
    EXPECT_EQ(result(r, 4).find("articulation")->text, "ART 2");
    EXPECT_EQ(r.find("zov")->find("sampleCount")->number, 3);
}

// A step that imports nothing fails, and lists every file it left out with
// its reason, as a successful import does: the failure's sentence sends the
// reader to that list. Failures of the parameters list nothing.
TEST_F(ZovmakerImport, StepFailuresAndNothingImported) {
    const std::string a = file("a.wav");
    writeHitFile(a, {1, 44100, 4410, 0.5, 100, 1}, 16);
    folder("empty");
    const std::string bad = folder("bad");
    writeFilesLeftOut(bad + "/notes.wav", bad + "/three.wav", bad + "/zero.wav");
    const std::string gone = file("gone.wav"), gone2 = file("gone2.wav");
    const std::string skippedSentence = " skipped (the step's \"skipped\" list gives each file's reason). ";
    const auto missing = [](const std::string& path) {
        return fs::path(path).filename().string() + "|not_found|There is no file or folder at " + path + ".";
    };
    struct Case {
        std::string step;
        std::string newExtra;
        std::string code, message;
        std::vector<std::string> skipped;  // none: the entry has no "skipped"
    } cases[] = {
        {"\"files\": []", "", "invalid", "\"files\" must be a path or a nonempty array of paths.", {}},
        {"\"files\": 3", "", "invalid", "\"files\" must be a path or a nonempty array of paths.", {}},
        {"\"files\": [" + jsonText(a) + ", 1]", "", "invalid", "\"files\" must list paths as strings.", {}},
        {"\"files\": " + jsonText(a), ", \"rooms\": 1", "invalid",
         "Name the \"channel\" to import into; this zov has 2.", {}},
        {"\"files\": " + jsonText(a), ", \"articulations\": 3", "invalid",
         "Name the \"articulation\" to import into; this zov has 3.", {}},
        {"\"files\": " + jsonText(a) + ", \"channel\": \"Room B\"", ", \"rooms\": 1", "not_found",
         "There is no channel called \"Room B\".", {}},
        {"\"files\": " + jsonText(a) + ", \"group\": 5", "", "not_found",
         "There is no dynamic group 5; there are 4.", {}},
        {"\"files\": " + jsonText(a) + ", \"startDb\": -61", "", "invalid", "", {}},
        {"\"files\": " + jsonText(gone), "", "nothing_imported",
         "No sample was imported: 1 file was" + skippedSentence + "There is no file or folder at " + gone + ".",
         {missing(gone)}},
        {"\"files\": [" + jsonText(gone) + ", " + jsonText(gone2) + "]", "", "nothing_imported",
         "No sample was imported: 2 files were" + skippedSentence + "There is no file or folder at " + gone + ".",
         {missing(gone), missing(gone2)}},
        {"\"files\": " + jsonText(bad), "", "nothing_imported",
         "No sample was imported: 3 files were" + skippedSentence +
             makerFileLine("notes.wav", MakerFileFailure::Unreadable),
         {entry("notes.wav", "unreadable", MakerFileFailure::Unreadable),
          entry("three.wav", "wrong_shape", MakerFileFailure::WrongFormat),
          entry("zero.wav", "silent", MakerFileFailure::Silent)}},
        {"\"files\": " + jsonText(file("empty")), "", "nothing_imported", "No audio file was found in what was named.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const Value r = run("{\"do\": \"import\", " + c.step + "}", c.newExtra, "", 1);
        const Value& s = step(r, 0);
        EXPECT_EQ(s.find("error")->text, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(s.find("message")->text, c.message);
        }
        if (c.skipped.empty()) {
            EXPECT_EQ(s.find("skipped"), nullptr) << s.dump();
        } else {
            ASSERT_NE(s.find("skipped"), nullptr) << s.dump();
            EXPECT_EQ(skippedOf(s), c.skipped);
        }
        EXPECT_EQ(r.find("zov")->find("sampleCount")->number, 0);
    }
}

TEST_F(ZovmakerImport, GroupPlacementAndTheSortLock) {
    const std::string in = folder("hits");
    // Eight hits from very soft to very loud.
    for (int i = 0; i < 8; ++i)
        writeHitFile(in + "/hit" + std::to_string(i + 1) + ".wav",
                     {2, 48000, 9600, 0.9 * std::pow(10.0, -0.3 * (7 - i)), 480, static_cast<std::uint32_t>(i)}, 24);

    const Value named = run("{\"do\": \"import\", \"files\": " + jsonText(in) + ", \"group\": \"dynamic 2\"}", "", "", 0);
    const Value& n = result(named, 0);
    EXPECT_EQ(n.find("placement")->text, "group 2 (Dynamic 2)");
    EXPECT_EQ(n.find("uncertain")->number, 0);
    ASSERT_EQ(n.find("samples")->items.size(), 8u);
    for (const Value& s : n.find("samples")->items) {
        EXPECT_EQ(s.find("group")->number, 2);
        EXPECT_TRUE(s.find("sortLocked")->boolean);
    }

    const Value sorted = run("{\"do\": \"import\", \"files\": " + jsonText(in) + "}", "", "", 0);
    const Value& s = result(sorted, 0);
    EXPECT_EQ(s.find("placement")->text, "auto-sorted by recorded hit level");
    double lastGroup = 0;
    std::set<double> used;
    for (const Value& sample : s.find("samples")->items) {
        EXPECT_FALSE(sample.find("sortLocked")->boolean);
        // Quiet to loud in file order: the groups never go down.
        EXPECT_GE(sample.find("group")->number, lastGroup) << sample.find("name")->text;
        lastGroup = sample.find("group")->number;
        used.insert(lastGroup);
        // Trimmed: the lead-in silence is not played.
        EXPECT_GT(sample.find("playbackStart")->number, 0);
    }
    EXPECT_EQ(used.size(), 4u);  // a spread this wide fills every group
    EXPECT_EQ(used.count(1), 1u);
    EXPECT_EQ(used.count(4), 1u);

    // One group: everything goes there and nothing is uncertain.
    const Value single = run("{\"do\": \"import\", \"files\": " + jsonText(in) + "}", ", \"dynamics\": 1", "", 0);
    EXPECT_EQ(result(single, 0).find("uncertain")->number, 0);
    for (const Value& sample : result(single, 0).find("samples")->items) EXPECT_EQ(sample.find("group")->number, 1);

    // Two hits of the same level give no spread to sort by: both go to the
    // upper middle group (the third of four) and both are uncertain.
    const std::string same = folder("same");
    writeHitFile(same + "/x.wav", {1, 44100, 4410, 0.5, 100, 1}, 16);
    writeHitFile(same + "/y.wav", {1, 44100, 4410, 0.5, 100, 1}, 16);
    const Value flat = run("{\"do\": \"import\", \"files\": " + jsonText(same) + "}", "", "", 0);
    EXPECT_EQ(result(flat, 0).find("uncertain")->number, 2);
    for (const Value& sample : result(flat, 0).find("samples")->items) EXPECT_EQ(sample.find("group")->number, 3);
}

// No shell stands between a recipe and the program: "~" and "~/..." start
// from $HOME in every path the program takes (open, import, save).
// A float file whose values a float holds but no library could store (near
// 3.4e38) is refused where it enters, saying why: left out of an import,
// refused by replace-audio. Audio at the largest storable value imports and
// saves; an edit that would push it past that is refused, and one that
// lowers it saves.
TEST_F(ZovmakerImport, AudioTooLargeToStoreIsRefusedWhereItEnters) {
    std::vector<float> limit = drumHit(9600, 1, 48000, 1.0, 100, 4), huge = limit;
    for (float& v : limit) v = std::clamp(v * maker::kLargestStorableValue, -maker::kLargestStorableValue,
                                          maker::kLargestStorableValue);
    for (float& v : huge) v *= 3.0e38f;
    writeFloatWav(file("limit.wav"), limit, 1, 48000);
    writeFloatWav(file("huge.wav"), huge, 1, 48000);
    const std::string hugeLine = makerFileLine("huge.wav", MakerFileFailure::TooLoud);
    EXPECT_NE(hugeLine.find("too large to store"), std::string::npos);

    const std::string lib = file("Loud.zov");
    const Value made = run("{\"do\": \"import\", \"files\": " + files({file("limit.wav"), file("huge.wav")}) + "}",
                           "", lib, 0);
    EXPECT_EQ(namesOf(result(made, 0)), (std::vector<std::string>{"limit"}));
    EXPECT_EQ(skippedOf(result(made, 0)), (std::vector<std::string>{"huge.wav|damaged_audio|" + hugeLine}));
    ASSERT_NE(made.find("saved")->find("path"), nullptr) << made.find("saved")->dump();
    const Bytes saved = readFile(lib);

    const auto opened = [&](const std::string& step, bool save) {
        return reply(runRecipe("{\"open\": " + jsonText(lib) + ", \"steps\": [" + step + "]" +
                               (save ? ", \"save\": {\"path\": " + jsonText(file("Lowered.zov")) + "}" : "") + "}"));
    };
    const struct {
        const char* what;
        std::string step;
        std::string failure;
    } refusals[] = {
        {"alone in an import", "{\"do\": \"import\", \"files\": " + jsonText(file("huge.wav")) + "}",
         "nothing_imported: No sample was imported: 1 file was skipped (the step's \"skipped\" list gives each "
         "file's reason). " + hugeLine},
        {"as replacing audio", "{\"do\": \"replace-audio\", \"sample\": \"limit\", \"file\": " +
                                   jsonText(file("huge.wav")) + "}",
         "damaged_audio: " + hugeLine},
        {"made by an edit", "{\"do\": \"edit-sample\", \"samples\": \"limit\", \"gainDb\": 24}",
         "refused: The edit of sample 1 would make its audio's values too large to store (over 120 dB above full "
         "scale), so it was not applied. Lower the gain."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        const Value r = opened(c.step, true);
        EXPECT_EQ(stepFailure(r, 0), c.failure);
        EXPECT_EQ(readFile(lib), saved);
        EXPECT_FALSE(fs::exists(file("Lowered.zov")));
    }
    const Value lowered = opened("{\"do\": \"edit-sample\", \"samples\": \"limit\", \"gainDb\": -6}", true);
    EXPECT_TRUE(lowered.find("ok")->boolean) << lowered.dump();
    auto reopened = fmt::Zov6File::open(file("Lowered.zov"));
    ASSERT_TRUE(reopened.ok()) << reopened.error().message;
}

TEST_F(ZovmakerImport, TildePathsStartFromHome) {
    fs::create_directories(file("Samples/Snare/Close"));
    writeHitFile(file("Samples/Snare/Close/hit.wav"), {1, 44100, 4410, 0.5, 100, 1}, 16);
    std::optional<std::string> oldHome;
    if (const char* h = std::getenv("HOME")) oldHome = h;
    setenv("HOME", dir_.path().c_str(), 1);
    const Value made = reply(runRecipe(
        "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": \"~/Samples/Snare/Close\"}], "
        "\"save\": \"~/out/Kit\"}"));
    const Value reopened = reply(runRecipe(
        "{\"open\": \"~/out/Kit.zov\", \"steps\": [{\"do\": \"import\", \"files\": [\"~/Samples/Snare/Close/hit.wav\"]}], "
        "\"save\": {\"overwrite\": true}}"));
    if (oldHome) {
        setenv("HOME", oldHome->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    EXPECT_EQ(result(made, 0).find("imported")->number, 1);
    EXPECT_EQ(result(made, 0).find("samples")->items[0].find("file")->text, file("Samples/Snare/Close/hit.wav"));
    EXPECT_EQ(made.find("saved")->find("path")->text, file("out/Kit.zov"));
    EXPECT_EQ(reopened.find("document")->find("source")->text, "~/out/Kit.zov");
    EXPECT_TRUE(reopened.find("document")->find("ok")->boolean);
    EXPECT_EQ(result(reopened, 0).find("imported")->number, 1);  // the library's own samples are no repeats
    auto saved = fmt::Zov6File::open(file("out/Kit.zov"));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->model.samples.size(), 2u);
}

TEST(HomePaths, OnlyTheUsersOwnHomeIsExpanded) {
    std::optional<std::string> oldHome;
    if (const char* h = std::getenv("HOME")) oldHome = h;
    setenv("HOME", "/home/drummer", 1);
    EXPECT_EQ(maker::cli::expandHome("~"), "/home/drummer");
    EXPECT_EQ(maker::cli::expandHome("~/Samples/Snare"), "/home/drummer/Samples/Snare");
    EXPECT_EQ(maker::cli::expandHome("~other/Samples"), "~other/Samples");
    EXPECT_EQ(maker::cli::expandHome("Samples/~/x"), "Samples/~/x");
    EXPECT_EQ(maker::cli::expandHome("/abs/~"), "/abs/~");
    EXPECT_EQ(maker::cli::absolute("~/a/../b.zov"), "/home/drummer/b.zov");
    setenv("HOME", "", 1);
    EXPECT_EQ(maker::cli::expandHome("~/x"), "~/x");
    unsetenv("HOME");
    EXPECT_EQ(maker::cli::expandHome("~/x"), "~/x");
    if (oldHome) setenv("HOME", oldHome->c_str(), 1);
}

// The batch limit, lowered for the test through the session: the file that
// passes it and every later one are listed, and nothing after it is read.
TEST(ImportBatch, FilesPastTheLimitAreListedNotExamined) {
    TempDir dir;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        writeHitFile(dir.file(name), {1, 44100, 1000, 0.5, 10, 1}, 16);
    writeFile(dir.file("e.wav"), Bytes{'n', 'o'});  // would be "unreadable" if it were read
    maker::AudioFormats formats;
    maker::cli::Session session(formats.reader());
    maker::cli::Failure failure;
    ASSERT_TRUE(session.createNew(maker::json::parse("{\"name\": \"Kit\"}").value(), failure));
    session.importBatchBytes = 2 * 1000 * 4;  // exactly two of the files
    auto r = session.stepImport(maker::json::parse("{\"do\": \"import\", \"files\": " + jsonText(dir.path().string()) +
                                                   "}")
                                    .value(),
                                failure);
    ASSERT_TRUE(r.has_value()) << failure.message;
    EXPECT_EQ(r->find("imported")->number, 2);  // the limit itself is allowed
    const auto& skipped = r->find("skipped")->items;
    ASSERT_EQ(skipped.size(), 3u);
    const char* names[] = {"c.wav", "d.wav", "e.wav"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fs::path(skipped[i].find("file")->text).filename(), names[i]);
        EXPECT_EQ(skipped[i].find("reason")->text, "batch_too_large");
        EXPECT_EQ(skipped[i].find("message")->text, core::usertext::makerBatchTooLargeText());
    }
}

}  // namespace
}  // namespace tw6::test
