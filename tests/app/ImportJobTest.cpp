// The import job on its own: expanding and ordering the entries, the report
// line of every kind of file left out, the memory limits, the import keys and
// cancellation part-way through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/ImportJob.h"
#include "editing/FailureTexts.h"
#include "support/AudioFiles.h"
#include "support/BuiltPaths.h"
#include "support/FailingMount.h"
#include "support/HitFiles.h"
#include "support/LibraryFiles.h"
#include "support/OggFiles.h"
#include "support/Watchdog.h"

namespace tw6::maker {
namespace {

using core::errcode::withErrorNumber;

class ImportJobTest : public testing::Test {
protected:
    void SetUp() override {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("import", "", false);
        ASSERT_TRUE(folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // A short stereo hit at `amplitude`, in the format the extension names.
    juce::File hit(const juce::String& relative, double amplitude = 0.5, std::uint64_t frames = 4800, int channels = 2,
                   std::uint32_t rate = 48000) {
        const juce::File f = folder.getChildFile(relative);
        f.getParentDirectory().createDirectory();
        test::HitShape shape;
        shape.frames = frames;
        shape.lead = std::min<std::uint64_t>(frames / 4, 480);
        shape.amplitude = amplitude;
        shape.channels = channels;
        shape.rate = rate;
        test::writeHitFile(f.getFullPathName().toStdString(), shape, 16);
        return f;
    }
    // A 32-bit float WAV of these values.
    juce::File floatWav(const juce::String& name, const std::vector<float>& values, int channels = 1) {
        const juce::File f = folder.getChildFile(name);
        std::vector<std::uint8_t> raw(values.size() * 4);
        std::memcpy(raw.data(), values.data(), raw.size());
        test::PcmFileLayout format;
        format.bits = 32;
        format.floatingPoint = true;
        format.channels = channels;
        test::writeFile(f.getFullPathName().toStdString(), test::wavFile(raw, format));
        return f;
    }
    juce::File text(const juce::String& name, const juce::String& body = "not audio at all\n") {
        const juce::File f = folder.getChildFile(name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText(body);
        return f;
    }

    ImportResult run(std::vector<juce::File> files, ImportLimits limits = {}, std::set<std::string> live = {}) {
        ImportJobInputs in;
        in.files = std::move(files);
        in.channelId = 1;
        in.articulationId = 1;
        in.liveKeys = std::move(live);
        in.settings = ImportSettings{true, -60, -90};
        std::atomic<bool> cancel{false};
        progress = 0;
        return runImportJob(in, limits, cancel, progress);
    }
    static std::vector<std::string> names(const ImportResult& r) {
        std::vector<std::string> out;
        for (const Sample& s : r.samples) out.push_back(s.name);
        return out;
    }

    juce::File folder;
    std::atomic<int> progress{0};
};

TEST_F(ImportJobTest, EveryKindOfFileGetsItsLineInNaturalOrder) {
    std::vector<float> nan(4800, 0.25f);
    nan[100] = std::numeric_limits<float>::quiet_NaN();
    // Values a float holds but no library could store.
    std::vector<float> huge(4800, 0.25f);
    huge[100] = 3.4e38f;
    const juce::File wav = hit("a wav.wav");
    const std::vector<juce::File> files{
        text("b notes.txt"),
        hit("c aiff.aiff"),
        floatWav("d nan.wav", nan),
        floatWav("d huge.wav", huge),
        hit("e flac.flac"),
        hit("f 4k.wav", 0.5, 4000, 2, 4000),
        floatWav("g silence.wav", std::vector<float>(4800, 0.0f)),
        text("h fake.wav", "RIFF? no, just text pretending to be audio"),
        wav,
        wav,  // the same path twice in one selection
        folder.getChildFile("i missing.wav"),
    };
    const ImportResult r = run(files);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(names(r), (std::vector<std::string>{"a wav", "c aiff", "e flac"}));
    using core::usertext::MakerFileFailure;
    const juce::StringArray expected{
        "a wav.wav is already on this page.",
        "b notes.txt was skipped: its ending is not one the import reads (.wav, .bwf, .aiff, .aif, .flac, .ogg, "
        ".mp3). If it holds audio, rename it to one of these.",
        juce::String(withErrorNumber(
            "d huge.wav was left out: its audio values are too large to store (over 120 dB above full scale).", 430)),
        juce::String(withErrorNumber("d nan.wav contains damaged audio and was left out.", 430)),
        juce::String(withErrorNumber(
            "f 4k.wav was left out. ZOV Rudod imports mono or stereo audio recorded at 8 kHz to 384 kHz.", 414)),
        juce::String(withErrorNumber("g silence.wav is silent and was left out.", 431)),
        juce::String(withErrorNumber("h fake.wav could not be read as audio and was left out.", 418)),
        juce::String(withErrorNumber("i missing.wav could not be read as audio and was left out.", 418)),
    };
    EXPECT_EQ(r.lines, expected);
    // Counted: three samples and six numbered failures; the skipped ones not.
    EXPECT_EQ(progress.load(), 9);

    const Sample& s = r.samples[0];
    EXPECT_EQ(s.path, wav.getFullPathName().toStdString());
    EXPECT_EQ(s.channels, 2u);
    EXPECT_EQ(s.rate, 48000u);
    EXPECT_EQ(s.pcm.size(), 4800u * 2);  // the audio is never cut
    EXPECT_GT(s.playbackStart, 0u);      // the silent lead is trimmed from the range only
    EXPECT_LE(s.playbackEnd, 4800u);
    EXPECT_GT(s.rms, 0.0);
    EXPECT_TRUE(s.measurement.ok);
}

// Ogg files chained end to end, which killed the process when the second
// link had fewer channels than the first: a chain whose links agree comes in
// whole, one whose links differ is listed with the reason, and the job ends.
TEST_F(ImportJobTest, ChainedOggFilesEndTheJob) {
    const auto link = [](int channels, std::uint32_t rate, std::uint64_t frames, std::uint32_t serial) {
        return test::encodeVorbis(test::hitAudio({channels, rate, frames, 0.6, rate / 100, serial}), channels, rate,
                                  serial);
    };
    const auto chained = [this](const char* name, test::OggBytes first, const test::OggBytes& second) {
        first.insert(first.end(), second.begin(), second.end());
        const juce::File f = folder.getChildFile(name);
        test::writeFile(f.getFullPathName().toStdString(), first);
        return f;
    };
    const std::vector<juce::File> files{
        chained("a stereo twice.ogg", link(2, 48000, 4800, 1), link(2, 48000, 2400, 2)),
        chained("b stereo then mono.ogg", link(2, 48000, 4800, 3), link(1, 48000, 4800, 4)),
    };
    const ImportResult r = test::finishWithin("the import job", [&] { return run(files); });
    EXPECT_EQ(names(r), (std::vector<std::string>{"a stereo twice"}));
    ASSERT_EQ(r.samples.size(), 1u);
    EXPECT_EQ(r.samples[0].pcm.size(), 2u * 7200u);
    EXPECT_EQ(r.lines, juce::StringArray(juce::String(core::usertext::makerFileLine(
                           "b stereo then mono.ogg", core::usertext::MakerFileFailure::LinksDiffer))));
}

// The crafted WAV that killed the process, the take with markers cut short
// that hung the import (tests/fixtures/hostile-wav) and the 245 bytes that
// held libsndfile in a loop no CANCEL could stop (audio-edges): the job
// ends, the crafted files are listed and the take's whole audio comes in
// beside the hit.
TEST_F(ImportJobTest, CraftedAndCutShortWavFilesEndTheJob) {
    const auto fixture = [this](const char* from, const char* name) {
        const juce::File f = folder.getChildFile(name);
        tw6::test::writeFile(f.getFullPathName().toStdString(),
                             tw6::test::readFile(std::string(tw6::test::fixturesDir()) + "/" + from + "/" + name));
        return f;
    };
    const std::vector<juce::File> files{fixture("hostile-wav", "wav-fpe-min.wav"),
                                        fixture("hostile-wav", "wav-markers-cut18-hang.wav"),
                                        fixture("audio-edges", "list-length-wraps-hang.wav"), hit("z hit.wav")};
    const ImportResult r = tw6::test::finishWithin("the import job", [&] { return run(files); });
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(names(r), (std::vector<std::string>{"wav-markers-cut18-hang", "z hit"}));
    juce::StringArray listed;
    for (const char* name : {"list-length-wraps-hang.wav", "wav-fpe-min.wav"})
        listed.add(withErrorNumber(std::string(name) + " could not be read as audio and was left out.", 418));
    EXPECT_EQ(r.lines, listed);
}

TEST_F(ImportJobTest, SortIsNaturalAndIgnoresCase) {
    const ImportResult r = run({hit("take10.wav"), hit("Take3.wav"), hit("take2.wav")});
    EXPECT_EQ(names(r), (std::vector<std::string>{"take2", "Take3", "take10"}));
}

TEST_F(ImportJobTest, FoldersExpandWithoutHiddenEntriesOrOtherFiles) {
    hit("kit/1 kick.wav");
    hit("kit/sub/2 snare.flac");
    hit("kit/.3 hidden.wav");
    hit("kit/.cache/4 inside hidden.wav");
    text("kit/readme.txt");
    const ImportResult r = run({folder.getChildFile("kit")});
    EXPECT_EQ(names(r), (std::vector<std::string>{"1 kick", "2 snare"}));
    EXPECT_TRUE(r.lines.isEmpty());

    // A link back to the folder is followed once at most: the walk ends.
    ASSERT_TRUE(folder.getChildFile("kit").createSymbolicLink(folder.getChildFile("kit/sub/loop"), true));
    const ImportResult looped = run({folder.getChildFile("kit")});
    EXPECT_GE(looped.samples.size(), 2u);
    EXPECT_LE(looped.samples.size(), 4u);

    const ImportResult empty = run({folder.getChildFile("kit/sub/none")});
    EXPECT_TRUE(empty.samples.empty());
    folder.getChildFile("void").createDirectory();
    const ImportResult nothing = run({folder.getChildFile("void")});
    EXPECT_TRUE(nothing.samples.empty());
    EXPECT_TRUE(nothing.lines.isEmpty());
}

// A file name is bytes: one that is not UTF-8 is imported or reported like
// any other, under its name made valid (0xE9 read as Latin-1).
TEST_F(ImportJobTest, NamesThatAreNotUtf8AreImportedOrReported) {
    const std::string kit = folder.getChildFile("kit").getFullPathName().toStdString();
    ASSERT_TRUE(folder.getChildFile("kit").createDirectory());
    test::HitShape shape;
    shape.frames = 4800;
    shape.lead = 480;
    test::writeHitFile(kit + "/caf\xe9.wav", shape, 16);
    test::writeFile(kit + "/d\xe9mo.wav", std::vector<std::uint8_t>(64, 'x'));
    const ImportResult r = run({folder.getChildFile("kit")});
    EXPECT_EQ(names(r), (std::vector<std::string>{"caf\u00e9"}));
    ASSERT_EQ(r.samples.size(), 1u);
    EXPECT_EQ(r.samples[0].path, kit + "/caf\xe9.wav");
    EXPECT_EQ(r.lines, juce::StringArray(juce::String(
                           withErrorNumber("d\u00e9mo.wav could not be read as audio and was left out.", 418))));
}

// What a folder's permissions keep from the import gets a line that names
// the folder that blocks, never the line of unreadable audio: the files of a
// chosen folder that may be listed but not searched, a file chosen directly
// in such a folder (a file dialog lists it), and a sub-folder that may not be
// searched at all. As root, who may search anything, the job runs in a child
// process as nobody.
TEST_F(ImportJobTest, WhatFoldersKeepOutOfReachIsNamedWithTheFolderThatBlocks) {
    const bool root = ::geteuid() == 0;
    // The run's own temporary folder may be closed to others: nobody must
    // reach the fixture everywhere but where the test closes it.
    char pattern[] = "/tmp/tw6-out-of-reach-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder.deleteRecursively();
    folder = juce::File(pattern);
    for (const char* f : {"takes/take1.wav", "takes/shut/take2.wav", "listed/l1.wav", "chosen/c1.wav"}) {
        hit(f);
        ASSERT_EQ(::chmod(folder.getChildFile(f).getFullPathName().toRawUTF8(), 0644), 0);
    }
    text("listed/notes.txt");
    const auto path = [this](const char* relative) {
        return folder.getChildFile(relative).getFullPathName().toStdString();
    };
    // This user (nobody, for root) may only read `bits` (4 list, 1 search).
    const auto allow = [&](const char* relative, unsigned bits) {
        ASSERT_EQ(::chmod(path(relative).c_str(), root ? 0700 | bits : bits << 6), 0);
    };
    ASSERT_EQ(::chmod(path("").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path("takes").c_str(), 0755), 0);
    allow("takes/shut", 0);
    allow("listed", 4);
    allow("chosen", 4);
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        const ImportResult r = run({folder.getChildFile("takes"), folder.getChildFile("listed"),
                                    folder.getChildFile("chosen/c1.wav")});
        const std::string said =
            std::to_string(r.samples.size()) + " samples\n" + r.lines.joinIntoString("\n").toStdString();
        ::_exit(::write(channel[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 101);
    }
    ::close(channel[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (const char* f : {"takes/shut", "listed", "chosen"}) ::chmod(path(f).c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto blocked = [](const std::string& what, const std::string& blocking) {
        return what + " could not be read: the permissions of the folder " + blocking +
               " stop ZOV Rudod from looking inside it (this user may not search it). It was skipped. Ask for search "
               "permission on that folder, or import a copy from another place.";
    };
    EXPECT_EQ(said, "1 samples\n" + blocked(path("chosen/c1.wav"), path("chosen")) + "\n" +
                        blocked(path("listed/l1.wav"), path("listed")) + "\n" +
                        blocked(path("takes/shut"), path("takes/shut")));
}

// On a file system that fails the look at some names (tests/fuse, names
// beginning "failstat-"), listing each entry's kind or, as many network
// shares do, none: a link to a folder on a failing or dropped share, whose
// check fails, gets its line with the cause as a folder would, while a link
// to a good folder is entered.
TEST_F(ImportJobTest, ALinkToAFolderThatCannotBeLookedAtIsNamedWithTheCause) {
    hit("backing/kit/k.wav");
    hit("backing/shares/good/g.wav");
    hit("backing/shares/failstat-dropped/d.wav");
    const juce::File kit = folder.getChildFile("backing/kit");
    ASSERT_TRUE(juce::File::createSymbolicLink(kit.getChildFile("toGood"), "../shares/good", false));
    ASSERT_TRUE(juce::File::createSymbolicLink(kit.getChildFile("toDropped"), "../shares/failstat-dropped", false));
    const juce::File mountPoint = folder.getChildFile("mnt");
    ASSERT_TRUE(mountPoint.createDirectory());
    const std::string dropped = mountPoint.getChildFile("kit/toDropped").getFullPathName().toStdString();
    for (const bool untyped : {false, true}) {
        SCOPED_TRACE(untyped ? "names listed without their kind" : "names listed with their kind");
        test::FailingMountOptions options;
        options.untyped = untyped;
        const test::FailingMount mount(test::failingFsPath(),
                                       folder.getChildFile("backing").getFullPathName().toStdString(),
                                       mountPoint.getFullPathName().toStdString(), INT64_MAX / 2, 1, options);
        if (!mount.unavailable().empty()) GTEST_SKIP() << mount.unavailable();
        const ImportResult r = run({mountPoint.getChildFile("kit")});
        EXPECT_EQ(names(r), (std::vector<std::string>{"k", "g"}));
        EXPECT_EQ(r.lines.joinIntoString("\n").toStdString(), unreadableImportText({dropped, EIO, false}));
    }
}

TEST_F(ImportJobTest, LiveKeysRefuseFilesAlreadyOnThePage) {
    const juce::File a = hit("a.wav");
    const juce::File b = hit("b.wav");
    const ImportResult r = run({a, b}, {}, {a.getFullPathName().toStdString() + "|1|1"});
    EXPECT_EQ(names(r), (std::vector<std::string>{"b"}));
    EXPECT_EQ(r.lines, juce::StringArray{"a.wav is already on this page."});
    // Another articulation's key does not stand in the way.
    EXPECT_EQ(run({a}, {}, {a.getFullPathName().toStdString() + "|1|2"}).samples.size(), 1u);
}

TEST_F(ImportJobTest, FileLimitCountsValuesOverAllChannels) {
    const juce::File mono = hit("mono.wav", 0.5, 1000, 1);
    const juce::File stereo = hit("stereo.wav", 0.5, 1000, 2);
    const std::string tooLong = " is too long to import. A sample can hold up to 256 MB of audio.";
    struct Case {
        juce::File file;
        std::int64_t limit;
        bool accepted;
    };
    for (const Case& c : {Case{mono, 1000, true}, Case{mono, 999, false}, Case{stereo, 2000, true},
                          Case{stereo, 1999, false}}) {
        ImportLimits limits;
        limits.maxFileValues = c.limit;
        const ImportResult r = run({c.file}, limits);
        SCOPED_TRACE(c.file.getFileName() + " limit " + juce::String(c.limit));
        EXPECT_EQ(r.samples.size(), c.accepted ? 1u : 0u);
        if (!c.accepted) {
            ASSERT_EQ(r.lines.size(), 1);
            EXPECT_EQ(r.lines[0], juce::String(withErrorNumber(c.file.getFileName().toStdString() + tooLong, 429)));
        }
    }
}

TEST(ImportLimits, DefaultsAre256MiBPerFileAnd512MiBPerSelection) {
    const ImportLimits limits;
    EXPECT_EQ(limits.maxFileValues, 67108864);  // 67,108,864 frames mono, 33,554,432 stereo
    EXPECT_EQ(limits.maxSelectionBytes, 536870912u);
}

TEST_F(ImportJobTest, SelectionLimitKeepsWhatCameBeforeAndStops) {
    // Three stereo files of 1000 frames: 8,000 bytes of floats each.
    const std::vector<juce::File> files{hit("1.wav", 0.5, 1000), hit("2.wav", 0.5, 1000), hit("3.wav", 0.5, 1000),
                                        hit("4.wav", 0.5, 1000)};
    ImportLimits limits;
    limits.maxSelectionBytes = 20000;
    const ImportResult r = run(files, limits);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(names(r), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(r.lines, juce::StringArray{juce::String(withErrorNumber(
                           "The selection holds more than 512 MB of audio. Import fewer files at a time.", 432))});
    EXPECT_EQ(progress.load(), 2);  // the file that crossed the limit is not counted
    limits.maxSelectionBytes = 24000;  // exactly three files' worth fits
    EXPECT_EQ(run(files, limits).samples.size(), 3u);
}

TEST_F(ImportJobTest, CancelPartWayStopsTheWalk) {
    // Files are prepared on every core, so the walk must be long enough that
    // the watcher, on a loaded machine, still sees it running.
    constexpr int kFiles = 48;
    std::vector<juce::File> files;
    for (int i = 0; i < kFiles; ++i) files.push_back(hit("hit " + juce::String(i) + ".wav", 0.5, 96000));
    ImportJobInputs in;
    in.files = files;
    in.settings = ImportSettings{true, -60, -90};
    std::atomic<bool> cancel{false};
    std::atomic<int> count{0};
    std::thread watcher([&] {
        while (count.load() < 2) std::this_thread::yield();
        cancel.store(true);
    });
    const ImportResult r = runImportJob(in, {}, cancel, count);
    watcher.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_LT(count.load(), kFiles);
}

TEST_F(ImportJobTest, ChooserPatternsComeFromTheRegisteredFormats) {
    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    const juce::String patterns = importFilePatterns(formats);
    EXPECT_EQ(patterns, "*.wav;*.bwf;*.aiff;*.aif;*.flac;*.ogg;*.mp3");
    juce::StringArray parts;
    parts.addTokens(patterns, ";", "");
    juce::StringArray unique = parts;
    unique.removeDuplicates(true);
    EXPECT_EQ(parts.size(), unique.size());

    using Browser = juce::FileBrowserComponent;
    const ImportChooserSetup files = importChooserSetup(false, formats);
    EXPECT_EQ(files.title, "Import samples");
    EXPECT_EQ(files.patterns, patterns);
    EXPECT_EQ(files.flags, Browser::openMode | Browser::canSelectFiles | Browser::canSelectMultipleItems);
    const ImportChooserSetup folder = importChooserSetup(true, formats);
    EXPECT_EQ(folder.title, "Import sample folder");
    EXPECT_EQ(folder.patterns, "*");
    EXPECT_EQ(folder.flags, Browser::openMode | Browser::canSelectDirectories);
}

}  // namespace
}  // namespace tw6::maker
