// zovmaker run on files whose reads fail as a failing disk's do, served by
// the test file system (tests/fuse): an import, a replace-audio, an open and
// a save each answer within seconds, by the cause, with nothing written over
// and nothing left behind. A folder listing or a file check that the system
// fails is never nothing there, and a working copy whose disk fails after
// the open is named, not the library. And memory that runs out at the start,
// or while a folder is listed, is said as such.
#include "editing/FailureTexts.h"
#include "editing/ImportWalk.h"
#include "editing/ScratchFiles.h"
#include "format/Container.h"
#include "support/AddressSpaceLimit.h"
#include "support/BuiltPaths.h"
#include "support/FailingMount.h"
#include "support/HitFiles.h"
#include "support/PrivateTmpDir.h"
#include "support/ToolLibraries.h"
#include "support/ToolRuns.h"
#include "support/Watchdog.h"
#include "tool/Cli.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tw6::test {
namespace {

namespace fs = std::filesystem;
using core::usertext::MakerFileFailure;
using maker::json::Value;

// A program that asks again after a failed read asks thousands of times a
// second; one that stops asks a few times per file at most.
constexpr int kFewFailedReads = 8;

class ZovmakerReadFailure : public ZovmakerRunTest {
protected:
    ZovmakerReadFailure() : ZovmakerRunTest(zovmakerPath()) {}

    void SetUp() override {
        ZovmakerRunTest::SetUp();
        backing = dir_.path() / "backing";
        mountPoint = dir_.path() / "mnt";
        fs::create_directory(backing);
        fs::create_directory(mountPoint);
    }

    // The backing folder shown at the mount point, every read there failing
    // from byte `failFrom` on, once a file has been opened `failFromOpen`
    // times, and the first `goodReads` of those reads of each file spared.
    std::unique_ptr<FailingMount> mount(std::int64_t failFrom, long failFromOpen = 1, long goodReads = 0) {
        FailingMountOptions options;
        options.goodReads = goodReads;
        return std::make_unique<FailingMount>(failingFsPath(), backing, mountPoint, failFrom, failFromOpen, options);
    }

    // Where a sweep puts the first failure of the working copy's disk: at
    // each open of the copy in turn, or at each read of it in turn (two
    // reads of one open then fail apart); from there on every read fails.
    enum class Sweep { Opens, Reads };

    // The run with its working copies on the mount, whose files fail from
    // byte `failFrom` once opened `k` times, or once read k - 1 times, for
    // k = 1, 2, ... until a run meets no failed read; `check` sees each run
    // that met one, with the number of reads that failed in it. False when
    // the mount is unavailable.
    bool sweepWorkingCopy(const std::string& recipe, std::int64_t failFrom, Sweep sweep,
                          const std::function<void(long k, const ProgramRun&, int failedReads)>& check) {
        constexpr long kMostSteps = 400;
        for (long k = 1; k <= kMostSteps; ++k) {
            const auto failing = sweep == Sweep::Opens ? mount(failFrom, k) : mount(failFrom, 1, k - 1);
            if (!failing->unavailable().empty()) return false;
            ProgramRun r;
            {
                const PrivateTmpDir onFailingDisk(mountPoint.string());
                r = finishWithin("zovmaker with its working copies on failing reads",
                                 [&] { return runProgram(program(), {"run", "-"}, recipe); });
            }
            EXPECT_EQ(scratchEntries(backing), 0u) << "a working copy was left behind";
            const int failed = failing->failedReads();
            if (failed == 0) {
                EXPECT_EQ(r.status, 0) << r.out;
                return true;
            }
            check(k, r, failed);
        }
        ADD_FAILURE() << "the run still met failed reads at step " << kMostSteps;
        return true;
    }

    // The program's folder for working copies on the mount.
    std::string workingCopyFolder() const {
        return maker::privateScratchFolder(mountPoint.string(), maker::kToolWorkingCopyPrefix);
    }

    std::string onMount(const std::string& name) const { return (mountPoint / name).string(); }

    // The run, stopped by the watchdog (a failed test) should it never end.
    ProgramRun runWithin(const std::string& recipe) {
        return finishWithin("zovmaker on failing reads", [&] { return runRecipe(recipe); });
    }

    // `zovmaker <command>` under `ulimit -v <kb>`, in the private TMPDIR.
    ProgramRun limited(int kb, const std::string& command, const std::string& input) {
        const PrivateTmpDir privateTmp(tmp_.string());
        return runProgram("/bin/sh", {"-c", "ulimit -v " + std::to_string(kb) + " && exec \"$0\" " + command, program()},
                          input);
    }

    // The least limit, in steps of 1,000 KB, under which the loader maps the
    // program's libraries and runs it; 0 when none up to 60,000 KB.
    int leastStartKb() {
        for (int kb = 10'000; kb <= 60'000; kb += 1'000)
            if (limited(kb, "version", "").status != 127) return kb;
        return 0;
    }

    static const Value& stepOf(const Value& reply, std::size_t i) { return reply.find("steps")->items.at(i); }

    fs::path backing;
    fs::path mountPoint;
};

TEST_F(ZovmakerReadFailure, AnImportLeavesOutEachFileWhoseReadFailsByItsReasonAndImportsTheRest) {
    const HitShape shape{1, 44100, 9000, 0.5, 400, 3};
    writeHitFile((backing / "take.flac").string(), shape, 16);
    writeHitFile((backing / "take.wav").string(), shape, 16);
    writeHitFile(file("good.wav"), shape, 16);
    const auto half = static_cast<std::int64_t>(fs::file_size(backing / "take.flac") / 2);
    for (const std::int64_t failFrom : {std::int64_t{12}, std::int64_t{44}, half}) {
        SCOPED_TRACE("reads fail from byte " + std::to_string(failFrom));
        const auto failing = mount(failFrom);
        if (!failing->unavailable().empty()) GTEST_SKIP() << failing->unavailable();
        const std::string files = "[" + jsonText(onMount("take.flac")) + ", " + jsonText(onMount("take.wav")) + ", " +
                                  jsonText(file("good.wav")) + "]";
        const ProgramRun r = runWithin("{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " +
                                       files + "}], \"report\": \"full\"}");
        EXPECT_EQ(r.status, 0) << r.out;
        const Value answer = reply(r);
        const Value* result = stepOf(answer, 0).find("result");
        ASSERT_NE(result, nullptr) << r.out;
        ASSERT_EQ(result->find("samples")->items.size(), 1u) << r.out;
        EXPECT_EQ(result->find("samples")->items[0].find("name")->text, "good");
        const std::vector<Value>& skipped = result->find("skipped")->items;
        ASSERT_EQ(skipped.size(), 2u) << r.out;
        for (const Value& s : skipped) {
            const std::string name = fs::path(s.find("file")->text).filename().string();
            EXPECT_EQ(s.find("reason")->text, "unreadable");
            EXPECT_EQ(s.find("message")->text,
                      core::usertext::makerFileLine(name, MakerFileFailure::ReadFailed, "Input/output error"));
        }
        EXPECT_GE(failing->failedReads(), 2);
        EXPECT_LE(failing->failedReads(), 2 * kFewFailedReads);
    }
}

TEST_F(ZovmakerReadFailure, AReplaceAudioFromAFileWhoseReadFailsChangesNothing) {
    const HitShape shape{1, 44100, 9000, 0.5, 400, 3};
    writeHitFile((backing / "take.flac").string(), shape, 16);
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    const Bytes before = readFile(lib);
    const auto failing = mount(44);
    if (!failing->unavailable().empty()) GTEST_SKIP() << failing->unavailable();
    const ProgramRun r = runWithin("{\"open\": " + jsonText(lib) +
                                   ", \"steps\": [{\"do\": \"replace-audio\", \"sample\": 1, \"file\": " +
                                   jsonText(onMount("take.flac")) + "}], \"save\": " + jsonText(lib) + "}");
    EXPECT_EQ(r.status, 1) << r.out;
    const Value answer = reply(r);
    const Value& step = stepOf(answer, 0);
    EXPECT_EQ(step.find("error")->text, "unreadable") << r.out;
    EXPECT_EQ(step.find("message")->text,
              core::usertext::makerFileLine("take.flac", MakerFileFailure::ReadFailed, "Input/output error"));
    EXPECT_EQ(readFile(lib), before);
    EXPECT_GE(failing->failedReads(), 1);
    EXPECT_LE(failing->failedReads(), kFewFailedReads);
}

TEST_F(ZovmakerReadFailure, AnOpenOfALibraryWhoseReadFailsNamesItAndTheCause) {
    writeToolLibrary((backing / "Kit.zov").string());
    const Bytes before = readFile((backing / "Kit.zov").string());
    const auto failing = mount(100);
    if (!failing->unavailable().empty()) GTEST_SKIP() << failing->unavailable();
    const ProgramRun r = runWithin("{\"open\": " + jsonText(onMount("Kit.zov")) + ", \"save\": " +
                                   jsonText(onMount("Kit.zov")) + "}");
    EXPECT_EQ(r.status, 1) << r.out;
    const Value answer = reply(r);
    const Value* document = answer.find("document");
    ASSERT_NE(document, nullptr) << r.out;
    EXPECT_EQ(document->find("error")->text, "unreadable");
    const std::string message = document->find("message")->text;
    EXPECT_NE(message.find(onMount("Kit.zov") + " could not be read: Input/output error."), std::string::npos)
        << message;
    EXPECT_EQ(readFile((backing / "Kit.zov").string()), before);
    EXPECT_LE(failing->failedReads(), kFewFailedReads);
}

TEST_F(ZovmakerReadFailure, ASaveWhoseFileFailsToReadBackSaysSoAndLeavesNothing) {
    const HitShape shape{1, 44100, 9000, 0.5, 400, 3};
    writeHitFile(file("good.wav"), shape, 16);
    // The target's folder takes every write; every read there fails.
    const auto failing = mount(0);
    if (!failing->unavailable().empty()) GTEST_SKIP() << failing->unavailable();
    const ProgramRun r = runWithin("{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": [" +
                                   jsonText(file("good.wav")) + "]}], \"save\": " + jsonText(onMount("Out.zov")) +
                                   "}");
    EXPECT_EQ(r.status, 1) << r.out;
    const Value answer = reply(r);
    const Value* save = answer.find("saved");
    ASSERT_NE(save, nullptr) << r.out;
    EXPECT_EQ(save->find("error")->text, "write_failed");
    EXPECT_EQ(save->find("message")->text,
              core::usertext::makerSaveReadBackText(onMount("Out.zov"), mountPoint.string(), EIO));
    EXPECT_TRUE(fs::is_empty(backing)) << "the save left a file behind";
    EXPECT_GE(failing->failedReads(), 1);
    EXPECT_LE(failing->failedReads(), kFewFailedReads);
}

TEST_F(ZovmakerReadFailure, AWorkingCopyFolderWhoseReadsFailIsNamedNotTheLibrary) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    const Bytes before = readFile(lib);
    const auto failing = mount(0);
    if (!failing->unavailable().empty()) GTEST_SKIP() << failing->unavailable();
    ProgramRun r;
    {
        const PrivateTmpDir onFailingDisk(mountPoint.string());
        r = finishWithin("zovmaker with its working copies on failing reads",
                         [&] { return runProgram(program(), {"run", "-"}, "{\"open\": " + jsonText(lib) + "}"); });
    }
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "");
    const Value answer = reply(r);
    const Value* document = answer.find("document");
    ASSERT_NE(document, nullptr) << r.out;
    EXPECT_EQ(document->find("error")->text, "unreadable");
    const std::string message = document->find("message")->text;
    EXPECT_NE(message.find("could not be read back: Input/output error."), std::string::npos) << message;
    EXPECT_NE(message.find(mountPoint.string()), std::string::npos) << message;
    EXPECT_EQ(message.find("It may be damaged"), std::string::npos) << message;
    EXPECT_EQ(readFile(lib), before);
    EXPECT_EQ(scratchEntries(backing), 0u) << "a working copy was left behind";
}

// Each folder whose listing fails, each entry whose check fails and each
// file or recipe the system fails to read is named with the system's reason:
// never left out without a word, never "nothing there".
TEST_F(ZovmakerReadFailure, AListingOrACheckThatFailsIsNeverNothingThere) {
    const HitShape shape{1, 44100, 9000, 0.5, 400, 3};
    for (const char* folder : {"faillist-bad", "failopen-shut", "ok"}) fs::create_directory(backing / folder);
    for (const char* name : {"faillist-bad/b1.wav", "faillist-bad/b2.wav", "faillist-bad/b3.wav",
                             "failopen-shut/s1.wav", "ok/o1.wav", "ok/failstat-o7.wav", "failstat-named.wav"})
        writeHitFile((backing / name).string(), shape, 16);
    writeFile((backing / "ok/failstat-notes.txt").string(), Bytes{'x'});
    writeHitFile(file("good.wav"), shape, 16);
    writeToolLibrary((backing / "failstat-Kit.zov").string());
    const Bytes target = {'o', 'l', 'd'};
    writeFile((backing / "failstat-Out.zov").string(), target);
    const std::string recipe = "{\"new\": {\"name\": \"Kit\"}}";
    writeFile((backing / "fail0-r.json").string(), Bytes(recipe.begin(), recipe.end()));
    writeFile((backing / "failstat-r.json").string(), Bytes(recipe.begin(), recipe.end()));
    // Every read succeeds: only the listings, checks and opens named so fail.
    const auto failing = mount(INT64_MAX / 2);
    if (!failing->unavailable().empty()) GTEST_SKIP() << failing->unavailable();

    const auto listed = [&](const std::string& name) {
        return core::usertext::importEntryUnreadableText(onMount(name), EIO, true);
    };
    const auto looked = [&](const std::string& name) {
        return core::usertext::importEntryUnreadableText(onMount(name), EIO, false);
    };
    const auto importRecipe = [&](const std::vector<std::string>& names) {
        std::string files;
        for (const std::string& n : names) files += (files.empty() ? "" : ", ") + jsonText(onMount(n));
        return "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": [" + files + "]}]}";
    };
    using Skipped = std::map<std::string, std::pair<std::string, std::string>>;  // file: reason, message
    const auto skippedOf = [](const Value& list) {
        Skipped out;
        for (const Value& s : list.items)
            out[s.find("file")->text] = {s.find("reason")->text, s.find("message")->text};
        return out;
    };
    const std::string readFailed = "could not be read: Input/output error.";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::function<void(const Value&)> expect;
    };
    const Case cases[] = {
        {"an import of folders whose listing, opening or entry's check fails",
         {"run", "-"}, importRecipe({"faillist-bad", "ok", "failopen-shut"}), 0,
         [&](const Value& answer) {
             const Value* result = stepOf(answer, 0).find("result");
             ASSERT_NE(result, nullptr);
             ASSERT_EQ(result->find("samples")->items.size(), 1u);
             EXPECT_EQ(result->find("samples")->items[0].find("name")->text, "o1");
             EXPECT_EQ(skippedOf(*result->find("skipped")),
                       (Skipped{{onMount("faillist-bad"), {"unreadable", listed("faillist-bad")}},
                                {onMount("failopen-shut"), {"unreadable", listed("failopen-shut")}},
                                {onMount("ok/failstat-o7.wav"), {"unreadable", looked("ok/failstat-o7.wav")}}}));
         }},
        {"an import of one folder whose listing fails",
         {"run", "-"}, importRecipe({"faillist-bad"}), 1,
         [&](const Value& answer) {
             const Value& step = stepOf(answer, 0);
             EXPECT_EQ(step.find("error")->text, "nothing_imported");
             const std::string message = step.find("message")->text;
             EXPECT_TRUE(message.ends_with(listed("faillist-bad"))) << message;
         }},
        {"an import of a file whose check fails",
         {"run", "-"}, importRecipe({"failstat-named.wav"}), 1,
         [&](const Value& answer) {
             const std::string message = stepOf(answer, 0).find("message")->text;
             EXPECT_TRUE(message.ends_with(looked("failstat-named.wav"))) << message;
         }},
        {"an open of a library whose check fails",
         {"run", "-"}, "{\"open\": " + jsonText(onMount("failstat-Kit.zov")) + "}", 1,
         [&](const Value& answer) {
             const Value* document = answer.find("document");
             ASSERT_NE(document, nullptr);
             EXPECT_EQ(document->find("error")->text, "unreadable");
             EXPECT_NE(document->find("message")->text.find(onMount("failstat-Kit.zov") + " " + readFailed),
                       std::string::npos);
         }},
        {"info of a library whose check fails",
         {"info", onMount("failstat-Kit.zov")}, "", 1,
         [&](const Value& answer) {
             EXPECT_EQ(answer.find("error")->text, "unreadable");
             EXPECT_NE(answer.find("message")->text.find(onMount("failstat-Kit.zov") + " " + readFailed),
                       std::string::npos);
         }},
        {"a save as over a target whose check fails",
         {"run", "-"},
         "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " + jsonText(file("good.wav")) +
             "}], \"save\": " + jsonText(onMount("failstat-Out.zov")) + "}",
         1,
         [&](const Value& answer) {
             const Value* save = answer.find("saved");
             ASSERT_NE(save, nullptr);
             EXPECT_EQ(save->find("error")->text, "write_failed");
             EXPECT_EQ(save->find("message")->text, core::usertext::makerSaveCauseText(EIO, mountPoint.string()));
         }},
        {"a recipe whose read fails",
         {"run", onMount("fail0-r.json")}, "", 2,
         [&](const Value& answer) {
             EXPECT_EQ(answer.find("message")->text, "The recipe " + onMount("fail0-r.json") + " " + readFailed +
                                                          " Run \"zovmaker help\" for usage.");
         }},
        {"a recipe whose check fails",
         {"run", onMount("failstat-r.json")}, "", 2,
         [&](const Value& answer) {
             EXPECT_EQ(answer.find("message")->text, "The recipe " + onMount("failstat-r.json") + " " + readFailed +
                                                          " Run \"zovmaker help\" for usage.");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int createdBefore = failing->createdFiles();
        const ProgramRun r =
            finishWithin("zovmaker on failing listings and checks", [&] { return zovmaker(c.args, c.input); });
        // Nothing is written where what is there could not be looked at.
        EXPECT_EQ(failing->createdFiles(), createdBefore);
        EXPECT_EQ(r.status, c.status) << r.out;
        c.expect(reply(r));
    }
    EXPECT_EQ(readFile((backing / "failstat-Out.zov").string()), target);
}

// A folder this user may list but not search (mode 0744), holding a folder
// of hits and a WAV, gives one answer whether the file system lists the kind
// of each name (as a local disk does) or not (as FUSE file systems and many
// network shares do): both are out of reach, named with that folder, and
// nothing is passed over. As root, who may search anything, zovmaker runs as
// nobody.
TEST_F(ZovmakerReadFailure, AFolderThatMayBeListedButNotSearchedGivesOneAnswerWhateverTheListingSays) {
    const bool root = ::geteuid() == 0;
    fs::create_directories(backing / "lns/hits");
    fs::create_directory(backing / "ok");
    for (const char* name : {"lns/hits/h1.wav", "lns/hits/h2.wav", "lns/hits/h3.wav", "lns/top.wav", "ok/o1.wav"}) {
        writeHitFile((backing / name).string(), {1, 44100, 4410, 0.5, 100, 2}, 16);
        fs::permissions(backing / name, fs::perms(0644));
    }
    for (const fs::path& folder : {backing, backing / "ok", backing / "lns/hits"})
        fs::permissions(folder, fs::perms(0755));
    ASSERT_EQ(::chmod((backing / "lns").c_str(), root ? 0744 : 0400), 0);
    const std::string lns = onMount("lns");
    const auto outOfReach = [&](const std::string& path) {
        return std::make_pair(path, maker::outOfReachImportText("zovmaker", {path, lns, false}));
    };
    for (const bool untyped : {false, true}) {
        SCOPED_TRACE(untyped ? "names listed without their kind" : "names listed with their kind");
        FailingMountOptions options;
        options.untyped = untyped;
        options.shared = true;
        const FailingMount failing(failingFsPath(), backing, mountPoint, INT64_MAX / 2, 1, options);
        if (!failing.unavailable().empty()) GTEST_SKIP() << failing.unavailable();
        const ProgramRun r = finishWithin("zovmaker in a folder it may list but not search", [&] {
            return zovmakerUnprivileged({"run", "-"}, "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": "
                                                      "\"import\", \"files\": [" +
                                                          jsonText(lns) + ", " + jsonText(onMount("ok")) + "]}]}");
        });
        EXPECT_EQ(r.status, 0) << r.out;
        const Value answer = reply(r);
        const Value* result = stepOf(answer, 0).find("result");
        ASSERT_NE(result, nullptr) << r.out;
        ASSERT_EQ(result->find("samples")->items.size(), 1u);
        EXPECT_EQ(result->find("samples")->items[0].find("name")->text, "o1");
        std::vector<std::pair<std::string, std::string>> skipped;
        for (const Value& s : result->find("skipped")->items) {
            EXPECT_EQ(s.find("reason")->text, "out_of_reach");
            skipped.emplace_back(s.find("file")->text, s.find("message")->text);
        }
        EXPECT_EQ(skipped, (std::vector<std::pair<std::string, std::string>>{outOfReach(lns + "/hits"),
                                                                            outOfReach(lns + "/top.wav")}));
    }
    ::chmod((backing / "lns").c_str(), 0755);
}

// With its working copies on a disk that reads them well while they are
// made and read back, then fails: whichever open of the copy fails first,
// the answer names the folder of the working copies and the cause, never
// the library or its samples, and the reads stop at the failure. A step
// that reads the copy twice (the audio to edit, then the audio in force to
// keep for undo) is also failed at each of its reads in turn, so that the
// second read fails where the first did not.
TEST_F(ZovmakerReadFailure, AWorkingCopyWhoseReadsFailAfterTheOpenIsNamedWithTheCause) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    const Bytes before = readFile(lib);
    writeHitFile(file("take.wav"), {1, 44100, 9000, 0.5, 400, 3}, 16);
    using core::usertext::WorkingCopyUse;
    struct Case {
        const char* step;
        std::string steps;
        std::string save;
        WorkingCopyUse use;
        bool eachRead;  // failed read by read as well as open by open
    };
    const Case cases[] = {
        {"auto-sort", "{\"do\": \"auto-sort\"}", "", WorkingCopyUse::Analysis, false},
        {"edit-sample", "{\"do\": \"edit-sample\", \"samples\": 1, \"gainDb\": -3}", "", WorkingCopyUse::Edit,
         true},
        {"replace-audio",
         "{\"do\": \"replace-audio\", \"sample\": 1, \"file\": " + jsonText(file("take.wav")) + "}", "",
         WorkingCopyUse::Edit, true},
        // The room sample is paired by name, so that the library can be saved.
        {"save", "{\"do\": \"rename-sample\", \"sample\": \"hit 3\", \"name\": \"hit 1\"}", file("Out.zov"),
         WorkingCopyUse::Save, false},
    };
    for (const Case& c : cases) {
        for (const Sweep sweep : {Sweep::Opens, Sweep::Reads}) {
            if (sweep == Sweep::Reads && !c.eachRead) continue;
            const char* unit = sweep == Sweep::Opens ? "open" : "read";
            SCOPED_TRACE(std::string(c.step) + ", failing from each " + unit + " in turn");
            const std::string recipe = "{\"open\": " + jsonText(lib) + ", \"steps\": [" + c.steps + "]" +
                                       (c.save.empty() ? "" : ", \"save\": " + jsonText(c.save)) +
                                       ", \"report\": \"none\"}";
            int failedInStep = 0;
            const auto check = [&](long k, const ProgramRun& r, int failedReads) {
                SCOPED_TRACE("reads fail from " + std::string(unit) + " " + std::to_string(k));
                EXPECT_EQ(r.status, 1) << r.out;
                EXPECT_LE(failedReads, kFewFailedReads);
                EXPECT_TRUE(c.save.empty() || !fs::exists(c.save)) << "a failed run saved";
                const Value answer = reply(r);
                const Value* document = answer.find("document");
                ASSERT_NE(document, nullptr) << r.out;
                if (document->find("error") != nullptr) {
                    EXPECT_NE(document->find("message")->text.find(workingCopyFolder() +
                                                                   " could not be read back: Input/output error."),
                              std::string::npos)
                        << r.out;
                    return;
                }
                const Value* failed = c.save.empty() ? &stepOf(answer, 0) : answer.find("saved");
                ASSERT_NE(failed, nullptr) << r.out;
                EXPECT_EQ(failed->find("error")->text, "unreadable") << r.out;
                EXPECT_EQ(failed->find("message")->text,
                          core::usertext::workingCopyReadFailedText("zovmaker", workingCopyFolder(), EIO, c.use));
                ++failedInStep;
            };
            if (!sweepWorkingCopy(recipe, 0, sweep, check)) GTEST_SKIP() << "the test file system cannot be mounted here";
            EXPECT_GT(failedInStep, 0) << "no run failed in the step itself";
        }
    }
    EXPECT_EQ(readFile(lib), before);
}

// Where only the footer of the working copy fails to read, the superblock
// stands in for it: the open succeeds and says the disk failed to deliver
// part of the file, and the reader never scans the file for a directory.
TEST_F(ZovmakerReadFailure, AWorkingCopyWhoseFooterFailsOpensWithAWarning) {
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    const auto footer = static_cast<std::int64_t>(fs::file_size(lib) - fmt::kFooterBytes);
    const std::string recipe = "{\"open\": " + jsonText(lib) + ", \"report\": \"none\"}";
    int warned = 0;
    const auto check = [&](long k, const ProgramRun& r, int failedReads) {
        SCOPED_TRACE("the footer fails from open " + std::to_string(k));
        EXPECT_LE(failedReads, 2);
        const Value answer = reply(r);
        const Value* document = answer.find("document");
        ASSERT_NE(document, nullptr) << r.out;
        EXPECT_EQ(r.status, 0) << r.out;
        const Value* warnings = document->find("warnings");
        if (warnings == nullptr) return;
        ASSERT_EQ(warnings->items.size(), 1u) << r.out;
        EXPECT_EQ(warnings->items[0].text, core::usertext::workingCopyFooterUnreadText(workingCopyFolder(), EIO));
        ++warned;
    };
    if (!sweepWorkingCopy(recipe, footer, Sweep::Opens, check)) GTEST_SKIP() << "the test file system cannot be mounted here";
    EXPECT_GT(warned, 0);
}

// Below what the program needs to start, every run still ends as the
// README says: a reply (or, where standard output takes none, one line on
// standard error) and status 0 or 1; never an abort. Below the least its
// libraries need, the loader refuses to run it (status 127), which no
// program can answer. With standard output on a full disk no run ends as if
// its reply had been read: memory that ran out too is told, like any reply
// that could not be written, by status 3 and one line on standard error.
TEST_F(ZovmakerReadFailure, AStartThatCannotAllocateEndsWithTheMemoryReply) {
    if (kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    const int least = leastStartKb();
    ASSERT_GT(least, 0) << "zovmaker did not start under 60 MB";
    int answered = 0, outOfMemory = 0, unwrittenOutOfMemory = 0;
    // From where the loader gives up to well past where the program starts.
    for (int kb = least - 1'000; kb <= least + 2'000; kb += 20) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kb));
        const ProgramRun unwritten = limited(kb, "version > /dev/full", "");
        if (unwritten.status != 127) {
            EXPECT_EQ(unwritten.status, maker::cli::kReplyNotWrittenStatus) << unwritten.err;
            EXPECT_TRUE(unwritten.err.starts_with("zovmaker: ") && unwritten.err.ends_with(".\n")) << unwritten.err;
            if (unwritten.err.find("out of memory") != std::string::npos) ++unwrittenOutOfMemory;
        }
        const ProgramRun r = limited(kb, "version", "");
        if (r.status == 127) continue;
        // 3: the reply could not be written (nothing on standard output).
        ASSERT_TRUE(r.status == 0 || r.status == 1 || (r.status == 3 && r.out.empty())) << r.status << " " << r.err;
        ++answered;
        if (r.status == 0) continue;
        ++outOfMemory;
        if (r.out.empty()) {
            EXPECT_EQ(r.err, "zovmaker: out of memory at its start; nothing was done.\n");
            continue;
        }
        const Value answer = reply(r);
        EXPECT_EQ(answer.find("error")->text, "out_of_memory") << r.out;
        EXPECT_EQ(answer.find("command")->text, "version") << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_GT(answered, 0);
    EXPECT_GT(unwrittenOutOfMemory, 0) << "no run with an unwritable reply ran out of memory";
    RecordProperty("outOfMemoryStarts", outOfMemory);
}

// An import of a folder under limits around the least it runs in: memory
// that runs out while the folder is listed is never said as a folder
// without audio.
TEST_F(ZovmakerReadFailure, MemoryThatRunsOutWhileAFolderIsListedIsNotAnEmptyFolder) {
    if (kAddressSpaceSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    fs::create_directory(file("in"));
    for (int i = 0; i < 3; ++i)
        writeHitFile(file("in/hit" + std::to_string(i) + ".wav"), {1, 44100, 4000, 0.5, 100, static_cast<std::uint32_t>(i + 1)}, 16);
    const std::string recipe =
        "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": [" + jsonText(file("in")) + "]}]}";
    const int least = leastStartKb();
    ASSERT_GT(least, 0) << "zovmaker did not start under 60 MB";
    int imported = 0;
    // From where the program cannot start to where the import runs whole.
    for (int kb = least - 1'000; kb <= least + 12'000; kb += 50) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kb));
        const ProgramRun r = limited(kb, "run -", recipe);
        if (r.status == 127) continue;
        ASSERT_TRUE(r.status == 0 || r.status == 1 || (r.status == 3 && r.out.empty())) << r.status << " " << r.err;
        if (r.status == 0) {
            ++imported;
            continue;
        }
        if (r.out.empty()) continue;  // the one line on standard error
        EXPECT_EQ(r.out.find("nothing_imported"), std::string::npos) << r.out;
    }
    EXPECT_GT(imported, 0);
    EXPECT_EQ(tmpEntries(), 0u);
}

}  // namespace
}  // namespace tw6::test
