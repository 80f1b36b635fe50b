// WAV, RF64 and AIFF files as libsndfile and sox write them, read by the
// import exactly as libsndfile reads the whole original file: the import
// hands libsndfile a file rebuilt from the format and audio chunks, and
// nothing a real writer puts in those chunks may be lost or refused on the
// way.
#include "editing/AudioReader.h"

#include "support/LibraryFiles.h"
#include "support/RunProgram.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw6::maker {
namespace {

using core::usertext::MakerFileFailure;
using tw6::test::TempDir;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Odd, so that 8-bit mono audio ends on a pad byte.
constexpr sf_count_t kFrames = 1001;

// Two tones a channel apart, a deterministic noise, and full-scale steps at
// both ends: every bit of every width changes somewhere. Values reach -1 and
// +1 exactly, which integer writers clip to their largest code.
std::vector<double> signal(int channels, int rate) {
    std::vector<double> out;
    std::uint32_t noise = 12345;
    for (sf_count_t f = 0; f < kFrames; ++f) {
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double tone =
                std::sin(2 * std::numbers::pi * (440.0 + 110.0 * c) * static_cast<double>(f) / rate);
            double v = 0.6 * tone + 0.35 * (static_cast<double>(noise >> 8) / (1u << 24) - 0.5);
            if (f % 97 == 5) v = c == 0 ? -1.0 : 1.0;
            if (f % 97 == 6) v = c == 0 ? 1.0 : -1.0;
            out.push_back(v);
        }
    }
    return out;
}

struct Decoded {
    std::vector<float> values;  // interleaved
    int channels = 0;
    int rate = 0;
};

// What libsndfile reads from the whole file; none when it cannot open it.
std::optional<Decoded> libsndfileReads(const std::string& path) {
    SF_INFO info{};
    SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) return std::nullopt;
    Decoded d;
    d.channels = info.channels;
    d.rate = info.samplerate;
    d.values.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file.get(), d.values.data(), info.frames);
    EXPECT_EQ(got, info.frames) << path;
    return d;
}

// The first value where two decodes differ, as text; empty when equal.
std::string firstDifference(const std::vector<float>& expected, const std::vector<float>& actual) {
    if (expected.size() != actual.size())
        return std::to_string(actual.size()) + " values where libsndfile reads " + std::to_string(expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp(&expected[i], &actual[i], sizeof(float)) != 0)
            return "value " + std::to_string(i) + ": " + std::to_string(actual[i]) + " where libsndfile reads " +
                   std::to_string(expected[i]);
    return {};
}

// The AIFF-C compression type of a file, empty for anything else.
std::string aifcCompression(const std::vector<std::uint8_t>& b) {
    if (b.size() < 12 || std::memcmp(b.data() + 8, "AIFC", 4) != 0) return {};
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::size_t length = (std::size_t{b[at + 4]} << 24) | (std::size_t{b[at + 5]} << 16) |
                                   (std::size_t{b[at + 6]} << 8) | b[at + 7];
        if (std::memcmp(b.data() + at, "COMM", 4) == 0 && length >= 22 && at + 30 <= b.size())
            return std::string(b.begin() + static_cast<long>(at + 26), b.begin() + static_cast<long>(at + 30));
        at += 8 + length + (length & 1u);
    }
    return {};
}

class SndfileWrittenTest : public ::testing::Test {
protected:
    AudioFormats formats;
    AudioReader reader = formats.reader();
    TempDir dir;

    // The import reads the file as libsndfile reads it: the same rate,
    // channels and floats, bit for bit; or refuses it where libsndfile does.
    void expectReadAsLibsndfileReads(const std::string& path, bool libsndfileOpens = true) {
        const std::optional<Decoded> expected = libsndfileReads(path);
        ASSERT_EQ(expected.has_value(), libsndfileOpens) << path;
        MakerFileFailure failure = MakerFileFailure::Silent;
        auto r = reader.read(path, failure);
        if (!expected) {
            EXPECT_FALSE(r.ok()) << path;
            return;
        }
        ASSERT_TRUE(r.ok()) << path << ": " << r.error().message;
        EXPECT_EQ(r->channels, static_cast<std::uint32_t>(expected->channels));
        EXPECT_EQ(r->rate, static_cast<std::uint32_t>(expected->rate));
        EXPECT_EQ(firstDifference(expected->values, r->pcm), "");
    }

    // Writes the signal with libsndfile; false when it does not write that
    // format.
    bool writeWithLibsndfile(const std::string& path, int format, int channels, int rate) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        if (!sf_format_check(&info)) return false;
        SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
        EXPECT_TRUE(file) << path << ": " << sf_strerror(nullptr);
        if (!file) return false;
        sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
        const std::vector<double> values = signal(channels, rate);
        EXPECT_EQ(sf_writef_double(file.get(), values.data(), kFrames), kFrames);
        return true;
    }
};

// Every major format, sub-format and byte order libsndfile writes as WAV,
// WAVE_FORMAT_EXTENSIBLE, RF64 or AIFF (AIFF-C for the little-endian,
// floating-point, A-law, mu-law and unsigned 8-bit ones), mono and stereo.
TEST_F(SndfileWrittenTest, EveryFormatLibsndfileWritesReadsAsLibsndfileReadsIt) {
    struct Major {
        const char* name;
        int format;
        const char* extension;
    };
    const Major majors[] = {{"WAV", SF_FORMAT_WAV, ".wav"},
                            {"WAVEX", SF_FORMAT_WAVEX, ".wav"},
                            {"RF64", SF_FORMAT_RF64, ".wav"},
                            {"AIFF", SF_FORMAT_AIFF, ".aif"}};
    struct Sub {
        const char* name;
        int format;
    };
    const Sub subs[] = {{"PCM_S8", SF_FORMAT_PCM_S8}, {"PCM_U8", SF_FORMAT_PCM_U8}, {"PCM_16", SF_FORMAT_PCM_16},
                        {"PCM_24", SF_FORMAT_PCM_24}, {"PCM_32", SF_FORMAT_PCM_32}, {"FLOAT", SF_FORMAT_FLOAT},
                        {"DOUBLE", SF_FORMAT_DOUBLE}, {"ALAW", SF_FORMAT_ALAW},     {"ULAW", SF_FORMAT_ULAW}};
    const Sub endians[] = {{"FILE", SF_ENDIAN_FILE}, {"LITTLE", SF_ENDIAN_LITTLE}, {"BIG", SF_ENDIAN_BIG}};

    std::set<std::string> written;
    std::set<std::string> aifcTypes;
    for (const Major& major : majors) {
        for (const Sub& sub : subs) {
            for (const Sub& endian : endians) {
                for (const int channels : {1, 2}) {
                    const std::string what = std::string(major.name) + " " + sub.name + " " + endian.name + " " +
                                              std::to_string(channels) + "ch";
                    SCOPED_TRACE(what);
                    const std::string path = dir.file("take" + std::string(major.extension));
                    const int rate = channels == 1 ? 44100 : 96000;
                    if (!writeWithLibsndfile(path, major.format | sub.format | endian.format, channels, rate)) continue;
                    written.insert(what);
                    const std::string type = aifcCompression(tw6::test::readFile(path));
                    if (!type.empty()) aifcTypes.insert(type);
                    expectReadAsLibsndfileReads(path);
                }
            }
        }
    }
    // The table reaches every kind of file libsndfile makes: each major
    // format, RIFX, and each AIFF-C compression type it writes, among them
    // the little-endian 24- and 32-bit ones.
    for (const char* must : {"WAV PCM_16 BIG 2ch", "WAV DOUBLE FILE 1ch", "WAVEX PCM_24 LITTLE 2ch",
                             "RF64 ULAW FILE 2ch", "AIFF PCM_24 LITTLE 2ch", "AIFF PCM_S8 FILE 1ch"})
        EXPECT_TRUE(written.count(must)) << must;
    const std::set<std::string> expectedTypes = {"twos", "sowt", "in24", "42n1", "in32", "23ni",
                                                 "FL32", "FL64", "ulaw", "alaw", "raw "};
    EXPECT_EQ(aifcTypes, expectedTypes);
}

// The AIFF-C compression types libsndfile reads but does not write (other
// writers' spellings), and two it refuses, put into files it wrote: the
// import reads each as libsndfile does, or refuses it as libsndfile does.
TEST_F(SndfileWrittenTest, AifcCompressionSpellingsOfOtherWriters) {
    struct Case {
        int subFormat;     // libsndfile writes it as...
        const char* from;  // ...this type,
        const char* to;    // renamed to this one
        bool libsndfileOpens;
    };
    const Case cases[] = {
        {SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, "twos", "NONE", true},
        {SF_FORMAT_FLOAT, "FL32", "fl32", true},
        {SF_FORMAT_DOUBLE, "FL64", "fl64", true},
        {SF_FORMAT_ULAW, "ulaw", "ULAW", true},
        {SF_FORMAT_ALAW, "alaw", "ALAW", true},
        {SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, "42n1", "42ni", false},
        {SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, "twos", "none", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string written = dir.file("written.aif");
        ASSERT_TRUE(writeWithLibsndfile(written, SF_FORMAT_AIFF | c.subFormat, 2, 48000));
        std::vector<std::uint8_t> bytes = tw6::test::readFile(written);
        ASSERT_EQ(aifcCompression(bytes), c.from);
        // COMM's compression type: 26 bytes into it, behind the 12-byte form
        // header and the 12-byte version chunk.
        ASSERT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 28), "COMM");
        std::memcpy(bytes.data() + 24 + 26, c.to, 4);
        const std::string renamed = dir.file("renamed.aif");
        tw6::test::writeFile(renamed, bytes);
        expectReadAsLibsndfileReads(renamed, c.libsndfileOpens);
    }
}

// Every width and encoding sox writes to WAV (RIFF and RIFX), AIFF and
// AIFF-C, mono and stereo, converted without dither from a float WAV of the
// signal.
TEST_F(SndfileWrittenTest, EveryWidthSoxWritesReadsAsLibsndfileReadsIt) {
    const std::string sox = "/usr/bin/sox";
    ASSERT_TRUE(std::filesystem::exists(sox)) << "sox is installed by scripts/deps.sh";
    struct Case {
        const char* type;
        std::vector<std::string> options;
        bool libsndfileOpens = true;
    };
    const std::string integer = "signed-integer";
    const std::string floating = "floating-point";
    const Case cases[] = {
        {"wav", {"-b", "8", "-e", "unsigned-integer"}},
        {"wav", {"-b", "16", "-e", integer}},
        {"wav", {"-b", "24", "-e", integer}},
        {"wav", {"-b", "32", "-e", integer}},
        {"wav", {"-b", "32", "-e", floating}},
        {"wav", {"-b", "64", "-e", floating}},
        {"wav", {"-e", "u-law"}},
        {"wav", {"-e", "a-law"}},
        {"wav", {"-B", "-b", "8", "-e", "unsigned-integer"}},
        {"wav", {"-B", "-b", "16", "-e", integer}},
        // sox writes the sub-format GUID of a RIFX WAVE_FORMAT_EXTENSIBLE
        // file with its first field's halves swapped: no known encoding.
        {"wav", {"-B", "-b", "24", "-e", integer}, false},
        {"wav", {"-B", "-b", "32", "-e", integer}, false},
        {"wav", {"-B", "-b", "32", "-e", floating}},
        {"wav", {"-B", "-b", "64", "-e", floating}},
        {"wav", {"-B", "-e", "u-law"}},
        {"wav", {"-B", "-e", "a-law"}},
        {"aiff", {"-b", "8", "-e", integer}},
        {"aiff", {"-b", "16", "-e", integer}},
        {"aiff", {"-b", "24", "-e", integer}},
        {"aiff", {"-b", "32", "-e", integer}},
        {"aifc", {"-b", "8", "-e", integer}},
        {"aifc", {"-b", "16", "-e", integer}},
        {"aifc", {"-b", "24", "-e", integer}},
        {"aifc", {"-b", "32", "-e", integer}},
        {"aifc", {"-b", "32", "-e", floating}},
        {"aifc", {"-b", "64", "-e", floating}},
    };
    for (const int channels : {1, 2}) {
        const std::string source = dir.file("source.wav");
        ASSERT_TRUE(writeWithLibsndfile(source, SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, 48000));
        for (const Case& c : cases) {
            std::string what = std::string(c.type) + " " + std::to_string(channels) + "ch";
            for (const std::string& o : c.options) what += " " + o;
            SCOPED_TRACE(what);
            const std::string made = dir.file(std::string("made.") + (c.type == std::string("wav") ? "wav" : "aif"));
            std::vector<std::string> args = {"-D", source, "-t", c.type};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(made);
            const tw6::test::ProgramRun run = tw6::test::runProgram(sox, args);
            ASSERT_EQ(run.status, 0) << run.err;
            expectReadAsLibsndfileReads(made, c.libsndfileOpens);
        }
    }
}

}  // namespace
}  // namespace tw6::maker
