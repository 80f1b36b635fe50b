// zovmaker stopped from outside, as users meet it: a file-size limit while it
// makes its working copy, a memory limit, a recipe without end, Ctrl-C and
// SIGTERM during a run and during a save, and runs killed outright whose
// leftovers a later run clears. Every case ends with one reply (or the
// signal's status), the library as it was and nothing left behind.
#include "editing/FailureTexts.h"
#include "editing/ScratchFiles.h"
#include "format/AudioPayload.h"
#include "support/AudioLibraries.h"
#include "support/BuiltPaths.h"
#include "support/HitFiles.h"
#include "support/LegacyFiles.h"
#include "support/LibraryFiles.h"
#include "support/OggFiles.h"
#include "support/PrivateTmpDir.h"
#include "support/RunProgram.h"
#include "support/ToolLibraries.h"
#include "support/ToolRuns.h"
#include "tool/Cli.h"
#include "tool/RecipeRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <thread>
#include <tuple>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw6::test {
namespace {

namespace fs = std::filesystem;
using maker::json::Value;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve far more address space than any limit here
#else
constexpr bool kSanitized = false;
#endif

class ZovmakerStops : public ZovmakerRunTest {
protected:
    ZovmakerStops() : ZovmakerRunTest(zovmakerPath()) {}

    // A folder of `count` one-second stereo hits at 48 kHz.
    std::string hitFolder(const std::string& name, int count) {
        const std::string folder = file(name);
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i)
            writeHitFile(folder + "/h" + std::to_string(i) + ".wav",
                         {2, 48000, 48000, 0.1 + 0.02 * i, 100, static_cast<std::uint32_t>(i)}, 24);
        return folder;
    }
    // A library of `count` such hits, made by zovmaker itself (about 390 KB
    // a hit).
    std::string library(const std::string& path, int count) {
        fs::create_directories(fs::path(path).parent_path());
        const ProgramRun r = runRecipe("{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " +
                                       jsonText(hitFolder("made", count)) + "}], \"save\": " + jsonText(path) + "}");
        EXPECT_EQ(r.status, 0) << r.out;
        return path;
    }
    // A file in the folder now whose name starts with `prefix` and ends with
    // `suffix`.
    static std::optional<fs::path> findIn(const fs::path& folder, const std::string& prefix,
                                          const std::string& suffix = "") {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return it->path();
        }
        return std::nullopt;
    }
    static bool holds(const fs::path& folder, const std::string& prefix, const std::string& suffix = "") {
        return findIn(folder, prefix, suffix).has_value();
    }
    // A library, and the scratch files of two runs named beside it: one that
    // has gone (`stale`) and this test process, which stands for a live run
    // (`live`): a working copy of each program in the program's folder in the
    // temporary folder and a save temporary beside the library.
    struct Leftovers {
        fs::path folder;
        std::string lib;
        std::string dead;
        std::string live;
        fs::path copies;
        std::vector<fs::path> stale;
        std::vector<fs::path> kept;
    };
    Leftovers leftovers() {
        Leftovers l;
        l.folder = file("lib");
        l.lib = library((l.folder / "Kit.zov").string(), 1);
        const pid_t gone = goneProcess();
        EXPECT_GT(gone, 0);
        l.dead = std::to_string(gone);
        l.live = std::to_string(getpid());
        l.copies = workingCopyFolderIn(tmp_);
        fs::create_directory(l.copies);
        fs::permissions(l.copies, fs::perms(0700));
        for (auto [run, list] : {std::pair{l.dead, &l.stale}, std::pair{l.live, &l.kept}})
            *list = {l.copies / ("zovmaker-" + run + "-123-0.zov"), l.copies / ("zovrudod-" + run + "-1f2e.zov"),
                     l.folder / (".Kit.zov.zovmaker-" + run + "-99.tmp")};
        return l;
    }
    // Writes every leftover, then opens `lib` and saves it (an open sweeps
    // the working copies, a save the temporaries) under strace, which makes
    // every lock asked for on the leftovers of `lockless` fail with ENOLCK,
    // as a file system without locks does; those of `lockable` keep their
    // locks. With `hideMachine`, the run sees no machine id and no boot id.
    ProgramRun sweepWithoutLocks(const std::string& lib, const std::vector<std::vector<fs::path>>& lockless,
                                 const std::vector<fs::path>& lockable, bool hideMachine) {
        std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                                         "-e", "trace=fcntl", "-e", "inject=fcntl:error=ENOLCK"};
        for (const auto& list : lockless)
            for (const fs::path& p : list) {
                writeFile(p.string(), Bytes(100, 7));
                args.insert(args.end(), {"-P", p.string()});
            }
        for (const fs::path& p : lockable) writeFile(p.string(), Bytes(100, 8));
        args.insert(args.end(), {program(), "run", "-"});
        const std::string recipe = "{\"open\": " + jsonText(lib) + ", \"save\": {}}";
        const PrivateTmpDir privateTmp(tmp_.string());
        if (!hideMachine) return runProgram("/usr/bin/strace", args, recipe);
        args.insert(args.begin(),
                    {"--mount", "/bin/sh", "-c",
                     "for f in /etc/machine-id /proc/sys/kernel/random/boot_id; do "
                     "[ ! -e \"$f\" ] || mount --bind /dev/null \"$f\" || exit 97; done; exec \"$@\"",
                     "sh", "/usr/bin/strace"});
        return runProgram("/usr/bin/unshare", args, recipe);
    }
    // The run's reply: its "error" (under "document" when the open failed,
    // else of the failed step, else of the reply itself).
    static std::string errorOf(const Value& reply) {
        if (const Value* doc = reply.find("document"); doc != nullptr && doc->find("error") != nullptr)
            return doc->find("error")->text;
        if (const Value* steps = reply.find("steps"))
            for (const Value& s : steps->items)
                if (const Value* e = s.find("error")) return e->text;
        if (const Value* saved = reply.find("saved"); saved != nullptr && saved->find("error") != nullptr)
            return saved->find("error")->text;
        const Value* e = reply.find("error");
        return e != nullptr ? e->text : "none";
    }
};

// A working copy that cannot be written says why with the code of its cause,
// as a failed save does: the library is fine, so it is never "unreadable".
// The file-size limit, a full temporary folder, a used-up quota, a read-only
// one and one this user may not write to each name their cause with the
// advice that fits, and the partial copy goes. Each is made as users meet it
// where this machine allows (a limit, a small file system, a mount, another
// user), else injected (strace); a case that cannot be set up here is said
// and left out.
TEST_F(ZovmakerStops, AWorkingCopyThatCannotBeWrittenIsAnsweredWithItsCause) {
    const std::string lib = library(file("Big.zov"), 6);
    ASSERT_GT(fs::file_size(lib), 2'000'000u);
    const Bytes before = readFile(lib);
    const bool strace = std::system("strace -o /dev/null true > /dev/null 2>&1") == 0;
    const bool mountNamespace = std::system("unshare -rm true > /dev/null 2>&1") == 0;
    const bool root = ::geteuid() == 0;
    const auto inject = [](const std::string& error) {
        return std::vector<std::string>{"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E",
                                        "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=copy_file_range", "-e",
                                        "inject=copy_file_range:error=" + error};
    };
    // "{}" stands for the temporary folder.
    const auto inNamespace = [](const std::string& mount) {
        return std::vector<std::string>{"/usr/bin/unshare", "-rm", "/bin/sh", "-c", mount + " && exec \"$@\"", "{}"};
    };
    enum class Setup { Plain, FolderMade, FolderNotWritable };
    const struct {
        const char* name;
        std::vector<std::string> wrapper;
        Setup setup;
        bool possible;
        const char* cause;   // words of the cause the message must hold
        const char* advice;  // and of the advice
        bool namesFolder;    // the message names the folder the copy was written in
    } cases[] = {
        {"file-size limit", {"/bin/sh", "-c", "ulimit -f 1024 && exec \"$@\"", "sh"}, Setup::Plain, true,
         "The zov is larger than the file size this process may write (ulimit -f).",
         "Raise the limit (ulimit -f unlimited) and try again.", false},
        {"full disk (a small file system)", inNamespace("mount -t tmpfs -o size=512k tmpfs \"$0\""), Setup::Plain,
         mountNamespace, "the disk that holds it is full", "set TMPDIR to a folder on another disk", true},
        {"full disk (injected)", inject("ENOSPC"), Setup::Plain, strace, "the disk that holds it is full",
         "set TMPDIR to a folder on another disk", true},
        {"quota", inject("EDQUOT"), Setup::Plain, strace, "disk quota there is used up",
         "set TMPDIR to a folder on another disk", true},
        {"read-only file system",
         inNamespace("mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\""), Setup::FolderMade,
         mountNamespace, "read-only file system", "Set TMPDIR to a folder on a disk that can be written to.", true},
        {"no write permission",
         {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, Setup::FolderNotWritable, root,
         "this user may not write there", "Set TMPDIR to a folder of your own.", true},
    };
    const auto enterable = fs::perms::others_read | fs::perms::others_exec;
    int ran = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.possible) {
            std::cout << "[ skipped  ] " << c.name << ": cannot be set up here (needs strace, root or a mount namespace)\n";
            continue;
        }
        ++ran;
        const fs::path tmp = file(std::string("tmp ") + c.name);
        fs::create_directories(tmp);
        std::string folder = workingCopyFolderIn(tmp).string();
        if (c.setup == Setup::FolderMade) {
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms::owner_all);
        }
        if (c.setup == Setup::FolderNotWritable) {
            // The other user's own folder, which that user may read but not
            // write in; the library is theirs to read.
            fs::permissions(dir_.path(), enterable, fs::perm_options::add);
            fs::permissions(lib, fs::perms::others_read, fs::perm_options::add);
            fs::permissions(tmp, fs::perms::all);
            folder = (tmp / "zovmaker-65534").string();
            fs::create_directory(folder);
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        }
        std::vector<std::string> args;
        for (const std::string& a : c.wrapper) args.push_back(a == "{}" ? tmp.string() : a);
        args.insert(args.end(), {program(), "info", lib});
        const std::string first = args.front();
        args.erase(args.begin());
        ProgramRun r;
        {
            const PrivateTmpDir privateTmp(tmp.string());
            r = runProgram(first, args);
        }
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const Value parsed = reply(r);
        EXPECT_EQ(errorOf(parsed), "write_failed") << r.out;
        const std::string message = parsed.find("message") != nullptr ? parsed.find("message")->text : "";
        EXPECT_EQ(message.rfind("zovmaker could not make a working copy of this zov. ", 0), 0u) << message;
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
        EXPECT_NE(message.find(c.advice), std::string::npos) << message;
        if (c.namesFolder) {
            EXPECT_NE(message.find("Writing the copy in " + folder + " failed: "), std::string::npos) << message;
        }
        const std::string number = " (Error 426)";
        EXPECT_TRUE(message.size() > number.size() && message.substr(message.size() - number.size()) == number)
            << message;
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(folder, ec) || fs::is_empty(folder, ec)) << "the partial copy was left";
        if (c.setup == Setup::FolderNotWritable) fs::permissions(folder, fs::perms::owner_all);
    }
    EXPECT_GE(ran, 2);

    // A recipe's open says the same under "document".
    const ProgramRun run = zovmakerLimited("ulimit -f 1024", {"run", "-"}, "{\"open\": " + jsonText(lib) + "}");
    EXPECT_EQ(run.status, 1) << run.out;
    const Value runReply = reply(run);
    EXPECT_EQ(errorOf(runReply), "write_failed");
    EXPECT_EQ(runReply.find("document")->find("message")->text,
              core::errcode::withErrorNumber(
                  "zovmaker could not make a working copy of this zov. The zov is larger than the file size this "
                  "process may write (ulimit -f). Raise the limit (ulimit -f unlimited) and try again.",
                  426));
    EXPECT_EQ(readFile(lib), before);
}

TEST_F(ZovmakerStops, RunningOutOfMemoryIsAnsweredAndTheWorkingCopyRemoved) {
    if (kSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    const std::string lib = file("Kit.zov");
    writeToolLibrary(lib);
    const Bytes before = readFile(lib);
    std::string steps;
    for (int i = 0; i < 100'000; ++i) steps += std::string(i == 0 ? "" : ", ") + "{\"do\": \"describe\"}";
    // The describe reports need about 1.2 GB; 250 MB of address space lets
    // the program start and open the library, and runs out long before the
    // reply's own limit.
    const ProgramRun r = zovmakerLimited("ulimit -v 250000", {"run", "-"},
                                         "{\"open\": " + jsonText(lib) + ", \"steps\": [" + steps + "]}");
    EXPECT_EQ(r.status, 1);
    const Value parsed = reply(r);
    EXPECT_FALSE(parsed.find("ok")->boolean);
    EXPECT_EQ(errorOf(parsed), "out_of_memory");
    if (const Value* steps = parsed.find("steps"); steps != nullptr && !steps->items.empty()) {
        EXPECT_EQ(steps->items.back().find("message")->text, maker::cli::kOutOfMemoryText);
        EXPECT_EQ(parsed.find("failedStep")->number, static_cast<double>(steps->items.size()));
    }
    EXPECT_EQ(readFile(lib), before);
}

// An Ogg file whose setup header declares codebooks that take more memory
// than the limit leaves (two of 67 MB, declared in 30 bytes) is answered
// as memory running out, before libvorbis sees them, where the same file
// without them imports under that limit, and imports whole without one.
// One whose residues no stream has (60 sharing a sparse classbook of 2^20
// entries, 2^20 partition values each: 2 GB, declared in 128 KB) is left
// out as unreadable, under the limit (where libvorbis, given them, would
// write through the null pointer it got) and without one, where it would
// take them all.
TEST_F(ZovmakerStops, OggSetupsLargerThanTheMemoryLeftRunOutAndThoseNoStreamHasAreUnreadable) {
    if (kSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    const OggBytes plain = encodeVorbis(hitAudio({1, 44100, 22050, 0.6, 441, 31}), 1, 44100, 31);
    const CodebookShape lattice = {1023, 16383, false, 1};
    const std::string plainFile = file("plain.ogg"), largeFile = file("large-codebooks.ogg"),
                      residuesFile = file("large-residues.ogg");
    writeFile(plainFile, plain);
    writeFile(largeFile, withCodebooks(plain, {lattice, lattice}));
    writeFile(residuesFile, withCodebooks(plain, {{4, 1u << 20, true, 0, 2}}, std::vector<ResidueShape>(60, {32, 0})));
    const auto import = [&](const std::string& path, const std::string& limits) {
        const std::string recipe = "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " +
                                   jsonText(path) + "}]}";
        return limits.empty() ? runRecipe(recipe) : zovmakerLimited(limits, {"run", "-"}, recipe);
    };
    enum class Ends { Imported, OutOfMemory, Unreadable };
    const std::string limit = "ulimit -v 120000";
    for (const auto& [path, limits, ends] :
         {std::tuple{plainFile, limit, Ends::Imported}, std::tuple{largeFile, limit, Ends::OutOfMemory},
          std::tuple{largeFile, std::string(), Ends::Imported}, std::tuple{residuesFile, limit, Ends::Unreadable},
          std::tuple{residuesFile, std::string(), Ends::Unreadable}}) {
        SCOPED_TRACE(path + (limits.empty() ? ", no limit" : ", " + limits));
        const ProgramRun r = import(path, limits);
        ASSERT_LT(r.status, 128) << "ended by signal " << r.status - 128;
        const Value parsed = reply(r);
        ASSERT_NE(parsed.find("ok"), nullptr) << r.out;
        if (ends == Ends::Imported) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_TRUE(parsed.find("ok")->boolean) << r.out;
            EXPECT_EQ(parsed.find("steps")->items.at(0).find("result")->find("imported")->number, 1) << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out;
        if (ends == Ends::OutOfMemory) {
            EXPECT_EQ(errorOf(parsed), "out_of_memory") << r.out;
            continue;
        }
        EXPECT_EQ(errorOf(parsed), "nothing_imported") << r.out;
        const Value* skipped = parsed.find("steps")->items.at(0).find("skipped");
        ASSERT_NE(skipped, nullptr) << r.out;
        ASSERT_EQ(skipped->items.size(), 1u) << r.out;
        EXPECT_EQ(skipped->items.at(0).find("reason")->text, "unreadable") << r.out;
    }
}

// Under an address-space limit anywhere from far too little to enough, every
// run ends with its reply: everything done (an import takes every one of its
// files), or stopped because memory ran out and saying so, with the library
// it would have replaced byte for byte as it was. None ends by a signal (the
// FFT planner's abort, a decoder's null dereference, a thread-local
// destructor the C library could not register) or without its reply or with
// two, none leaves a file out, and every run that stops answers the memory
// reply's code, whichever layer noticed it: none calls a library unreadable
// or an analysis failed, and no save blames the audio. The runs cover
// imports of 16-bit, 24-bit and FLAC, MP3 and Ogg files (read on every core),
// the opening of a legacy library (decoded on its reader's own pool), edits
// of every sample of an opened library after an import, and, from the least
// memory the program starts in, the open, sort and save of a library of many
// samples and the save of one of FLAC audio. Each recipe and band of limits
// is a case of its own, so that the cases run side by side.
enum class LimitedRecipe {
    OpenSortSave,
    Open24BitSetInfoSave,
    Import16BitWavSave,
    Import24BitWavSave,
    ImportFlacOggMp3Save,
    OpenLegacySave,
    OpenImportEditEverySampleSave,
    OpenManySamplesSort,
    OpenFlacSetInfoSave,
};
// Where the limits lie: every 25 MB from 35 MB, far too little for every
// recipe, up to enough (560 MB), in bands of a few runs each, and, for the
// recipes whose memory runs out in a narrow band (where the open, the sort
// and the save's decode fail), every 2 MB for 30 MB from the least memory
// the program starts in.
struct LimitCase {
    LimitedRecipe recipe;
    const char* recipeName;
    int fromMb;
    int toMb;  // the last limit of the band
};
constexpr int kFarTooLittleMb = 35;
constexpr int kEnoughMb = 560;
// CTest names each case by this.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.recipeName << "_" << c.fromMb << "to" << c.toMb << "MB"; }

class ZovmakerAddressSpaceLimit : public ZovmakerStops, public ::testing::WithParamInterface<LimitCase> {
protected:
    static constexpr int kFiles = 40;
    // The limits of a case, lowest first.
    std::vector<int> limitsOf(const LimitCase& c, bool narrow) {
        std::vector<int> limits;
        if (c.fromMb == kFarTooLittleMb && narrow) {
            const int least = leastKb();
            EXPECT_GT(least, 0) << "zovmaker did not start under 60 MB";
            for (int kb = least; least > 0 && kb < least + 30'000; kb += 2'000) limits.push_back(kb);
        }
        for (int mb = c.fromMb; mb <= c.toMb; mb += 25) limits.push_back(mb * 1'000);
        return limits;
    }
    // The least memory the program starts in (its libraries mapped), found
    // here: below it the loader, not the program, refuses to run.
    int leastKb() {
        for (int kb = 12'000; kb <= 60'000; kb += 1'000) {
            const ProgramRun probe =
                runProgram("/bin/sh", {"-c", "ulimit -v " + std::to_string(kb) + " && exec \"$0\" version", program()});
            if (probe.status == 0) return kb;
        }
        return 0;
    }
    std::string hits16() {
        const std::string folder = file("hits16");
        fs::create_directories(folder);
        for (int i = 0; i < kFiles; ++i)
            writeHitFile(folder + "/h" + std::to_string(i) + ".wav",
                         {2, 48000, 48000, 0.1 + 0.02 * i, 100, static_cast<std::uint32_t>(i)}, 16);
        return folder;
    }
    // FLAC, Ogg Vorbis and MP3 (copies of the encoded fixtures) in turn.
    std::string compressed() {
        const std::string folder = file("compressed");
        fs::create_directories(folder);
        for (int i = 0; i < kFiles; ++i) {
            const std::string stem = folder + "/c" + std::to_string(i);
            const HitShape shape{2, 48000, 48000, 0.1 + 0.02 * i, 100, static_cast<std::uint32_t>(i)};
            if (i % 3 == 0) {
                writeHitFile(stem + ".flac", shape, 24);
            } else if (i % 3 == 1) {
                EXPECT_TRUE(writeOggFile(stem + ".ogg", hitAudio(shape), 2, 48000));
            } else {
                fs::copy_file(std::string(fixturesDir()) + "/mp3/" +
                                  (i % 2 ? "hit-mono-44100.mp3" : "hit-stereo-48000.mp3"),
                              stem + ".mp3");
            }
        }
        return folder;
    }
    // 24-bit audio is read and decoded chunk by chunk when saved, not lent
    // from the file as 32-bit floats are.
    std::string packed() {
        LibraryLayout shape;
        shape.samples = kFiles;
        shape.channels = 2;
        shape.bits = 24;
        shape.frames = 200'000;
        const std::string path = file("lib/Packed.zov");
        fs::create_directories(file("lib"));
        writeFile(path, writeLibrary(makeLibrary(shape)));
        return path;
    }
    // A 4.0 legacy library whose FLAC slots its reader decodes on its pool.
    std::string legacy() {
        LegacyFileLayout legacyLayout;
        legacyLayout.version = kV40;
        legacyLayout.instrumentName = "Old Kit";
        for (std::uint32_t i = 0; i < kFiles; ++i) {
            legacyLayout.slots.push_back(
                legacySlot(i % 2 ? 24 : 16, 2, 48000, i + 1, static_cast<std::uint8_t>(i % 2)));
            legacyLayout.slots.back().name = "old " + std::to_string(i + 1);
        }
        const std::string path = file("lib/Old.zov");
        fs::create_directories(file("lib"));
        const LegacyBytes bytes = buildLegacyFile(legacyLayout);
        writeFile(path, Bytes(bytes.begin(), bytes.end()));
        return path;
    }
    // A library of many samples, whose metadata alone takes some of the
    // memory: it runs out in a narrow band as it is opened and sorted.
    std::string many() {
        LibraryLayout manyShape;
        manyShape.samples = 1300;
        const std::string path = file("lib/Many.zov");
        fs::create_directories(file("lib"));
        writeFile(path, writeLibrary(makeLibrary(manyShape)));
        return path;
    }
    // One of 24-bit FLAC audio, which a save decodes through libFLAC.
    std::string flacLibrary() {
        SampleAudioShape flacShape;
        flacShape.channels = 2;
        flacShape.bits = 24;
        flacShape.codec = fmt::kCodecFlac;
        flacShape.frames = 20'000;
        std::vector<SampleAudioShape> samples(kFiles, flacShape);
        for (int i = 0; i < kFiles; ++i) samples[static_cast<std::size_t>(i)].seed = static_cast<std::uint32_t>(i + 1);
        const std::string path = file("lib/Flac.zov");
        fs::create_directories(file("lib"));
        writeFile(path, writeLibrary(makeAudioLibrary(samples).built));
        return path;
    }
};

TEST_P(ZovmakerAddressSpaceLimit, EveryRunEndsWithItsReply) {
    if (kSanitized) GTEST_SKIP() << "a memory limit cannot be set under the sanitizers";
    const LimitCase& c = GetParam();
    // The library every run replaces when it saves.
    const std::string out = file("Out.zov");
    writeToolLibrary(out);
    const std::string save = ", \"save\": {\"path\": " + jsonText(out) + ", \"overwrite\": true}, \"report\": \"none\"}";
    const auto importOf = [](const std::string& folder) {
        return "{\"do\": \"import\", \"files\": " + jsonText(folder) + "}";
    };
    const auto newWith = [&](const std::string& folder) {
        return "{\"new\": {\"name\": \"Kit\"}, \"steps\": [" + importOf(folder) + "]" + save;
    };
    const auto setInfoOf = [&](const std::string& lib) {
        return "{\"open\": " + jsonText(lib) + ", \"steps\": [{\"do\": \"set-info\", \"description\": \"Again\"}]" + save;
    };
    std::string recipe;
    std::string opened;          // the library the recipe opens, if any
    std::size_t edited = 0;      // samples an edit-sample step edits when it runs
    double samples = kFiles;     // samples in the library saved; 0 when it is not saved
    bool narrow = false;         // also run just above the least memory the program starts in
    switch (c.recipe) {
        case LimitedRecipe::OpenSortSave:
            opened = library(file("lib/Kit.zov"), kFiles);
            recipe = "{\"open\": " + jsonText(opened) + ", \"steps\": [{\"do\": \"auto-sort\"}]" + save;
            break;
        case LimitedRecipe::Open24BitSetInfoSave:
            opened = packed();
            recipe = setInfoOf(opened);
            break;
        case LimitedRecipe::Import16BitWavSave:
            recipe = newWith(hits16());
            break;
        case LimitedRecipe::Import24BitWavSave:
            recipe = newWith(hitFolder("hits24", kFiles));
            break;
        case LimitedRecipe::ImportFlacOggMp3Save:
            recipe = newWith(compressed());
            break;
        case LimitedRecipe::OpenLegacySave:
            opened = legacy();
            recipe = "{\"open\": " + jsonText(opened) + save;
            break;
        case LimitedRecipe::OpenImportEditEverySampleSave:
            opened = library(file("lib/Kit.zov"), kFiles);
            recipe = "{\"open\": " + jsonText(opened) + ", \"steps\": [" + importOf(hits16()) +
                     ", {\"do\": \"edit-sample\", \"samples\": \"*\", \"gainDb\": -1.5}]" + save;
            edited = 2 * kFiles;
            samples = 2 * kFiles;
            break;
        case LimitedRecipe::OpenManySamplesSort:
            opened = many();
            recipe = "{\"open\": " + jsonText(opened) + ", \"steps\": [{\"do\": \"auto-sort\"}], \"report\": \"none\"}";
            samples = 0;
            narrow = true;
            break;
        case LimitedRecipe::OpenFlacSetInfoSave:
            opened = flacLibrary();
            recipe = setInfoOf(opened);
            narrow = true;
            break;
    }
    ASSERT_FALSE(HasFailure());
    const Bytes openedBefore = opened.empty() ? Bytes{} : readFile(opened);

    const std::vector<int> limits = limitsOf(c, narrow);
    ASSERT_FALSE(HasFailure());

    const std::string outOfMemory = core::usertext::makerSaveOutOfMemoryText();
    int done = 0, stopped = 0;
    bool lastDone = false;
    for (const int kb : limits) {
        SCOPED_TRACE(std::string(c.recipeName) + " under ulimit -v " + std::to_string(kb));
        const Bytes targetBefore = readFile(out);
        const ProgramRun run = zovmakerLimited("ulimit -v " + std::to_string(kb), {"run", "-"}, recipe);
        ASSERT_LT(run.status, 128) << "ended by signal " << run.status - 128;
        const Value parsed = reply(run);
        ASSERT_NE(parsed.find("ok"), nullptr) << run.out;
        if (parsed.find("ok")->boolean) {
            EXPECT_EQ(run.status, 0);
            ++done;
            lastDone = true;
            // Every step did all of its work.
            for (const Value& step : parsed.find("steps")->items) {
                const Value& result = *step.find("result");
                if (step.find("do")->text == "import") {
                    EXPECT_EQ(result.find("imported")->number, kFiles) << run.out;
                    EXPECT_TRUE(result.find("skipped")->items.empty()) << run.out;
                } else if (step.find("do")->text == "edit-sample") {
                    EXPECT_EQ(result.find("samples")->items.size(), edited) << run.out;
                }
            }
            // Saved whole (the save opened it again to verify it).
            if (samples > 0) {
                EXPECT_EQ(parsed.find("saved")->find("samples")->number, samples) << run.out;
            }
            continue;
        }
        ++stopped;
        lastDone = false;
        EXPECT_EQ(run.status, 1) << run.out;
        // The cause: memory, in the save's words or the run's, with the
        // memory reply's code whichever layer noticed it.
        EXPECT_EQ(errorOf(parsed), "out_of_memory") << run.out;
        const Value* savedPart = parsed.find("saved");
        if (savedPart != nullptr && savedPart->find("message") != nullptr) {
            const std::string& said = savedPart->find("message")->text;
            EXPECT_TRUE(said == outOfMemory || said == maker::cli::kOutOfMemoryText) << run.out;
        }
        EXPECT_TRUE(readFile(out) == targetBefore) << "the library it would have replaced changed";
    }
    // What the runs opened stays as it was.
    if (!opened.empty()) {
        EXPECT_TRUE(readFile(opened) == openedBefore) << opened;
    }
    // The sweep spans runs that stop and runs that do everything.
    if (c.fromMb == kFarTooLittleMb) {
        EXPECT_GT(stopped, 0) << "every run had enough memory";
    }
    if (c.toMb == kEnoughMb) {
        EXPECT_TRUE(lastDone) << "the run with the most memory stopped";
    }
}

// The runs that open and save 48 MB of 24-bit audio, and those that edit
// every sample of two libraries, take several times as long as the others:
// their bands are narrower.
constexpr LimitCase kLimitCases[] = {
    {LimitedRecipe::OpenSortSave, "OpenSortSave", kFarTooLittleMb, 185},
    {LimitedRecipe::OpenSortSave, "OpenSortSave", 210, 360},
    {LimitedRecipe::OpenSortSave, "OpenSortSave", 385, 560},
    {LimitedRecipe::Open24BitSetInfoSave, "Open24BitSetInfoSave", kFarTooLittleMb, 185},
    {LimitedRecipe::Open24BitSetInfoSave, "Open24BitSetInfoSave", 210, 285},
    {LimitedRecipe::Open24BitSetInfoSave, "Open24BitSetInfoSave", 310, 385},
    {LimitedRecipe::Open24BitSetInfoSave, "Open24BitSetInfoSave", 410, 485},
    {LimitedRecipe::Open24BitSetInfoSave, "Open24BitSetInfoSave", 510, 560},
    {LimitedRecipe::Import16BitWavSave, "Import16BitWavSave", kFarTooLittleMb, 185},
    {LimitedRecipe::Import16BitWavSave, "Import16BitWavSave", 210, 360},
    {LimitedRecipe::Import16BitWavSave, "Import16BitWavSave", 385, 560},
    {LimitedRecipe::Import24BitWavSave, "Import24BitWavSave", kFarTooLittleMb, 185},
    {LimitedRecipe::Import24BitWavSave, "Import24BitWavSave", 210, 360},
    {LimitedRecipe::Import24BitWavSave, "Import24BitWavSave", 385, 560},
    {LimitedRecipe::ImportFlacOggMp3Save, "ImportFlacOggMp3Save", kFarTooLittleMb, 185},
    {LimitedRecipe::ImportFlacOggMp3Save, "ImportFlacOggMp3Save", 210, 360},
    {LimitedRecipe::ImportFlacOggMp3Save, "ImportFlacOggMp3Save", 385, 560},
    {LimitedRecipe::OpenLegacySave, "OpenLegacySave", kFarTooLittleMb, 185},
    {LimitedRecipe::OpenLegacySave, "OpenLegacySave", 210, 360},
    {LimitedRecipe::OpenLegacySave, "OpenLegacySave", 385, 560},
    {LimitedRecipe::OpenImportEditEverySampleSave, "OpenImportEditEverySampleSave", kFarTooLittleMb, 185},
    {LimitedRecipe::OpenImportEditEverySampleSave, "OpenImportEditEverySampleSave", 210, 285},
    {LimitedRecipe::OpenImportEditEverySampleSave, "OpenImportEditEverySampleSave", 310, 385},
    {LimitedRecipe::OpenImportEditEverySampleSave, "OpenImportEditEverySampleSave", 410, 485},
    {LimitedRecipe::OpenImportEditEverySampleSave, "OpenImportEditEverySampleSave", 510, 560},
    {LimitedRecipe::OpenManySamplesSort, "OpenManySamplesSort", kFarTooLittleMb, 185},
    {LimitedRecipe::OpenManySamplesSort, "OpenManySamplesSort", 210, 360},
    {LimitedRecipe::OpenManySamplesSort, "OpenManySamplesSort", 385, 560},
    {LimitedRecipe::OpenFlacSetInfoSave, "OpenFlacSetInfoSave", kFarTooLittleMb, 185},
    {LimitedRecipe::OpenFlacSetInfoSave, "OpenFlacSetInfoSave", 210, 360},
    {LimitedRecipe::OpenFlacSetInfoSave, "OpenFlacSetInfoSave", 385, 560},
};
INSTANTIATE_TEST_SUITE_P(Recipe, ZovmakerAddressSpaceLimit, ::testing::ValuesIn(kLimitCases));

// The reply stops growing at its limit and no sooner: the limit counts the
// bytes the reply has, so the results before the refused step fill it to
// within one result of the limit, however much more memory they take while
// they are built, and the refusal names what filled it: here many steps that
// each list a large library's samples (no describe at all). One run of the
// built program past its real limit shows the limit it applies; that a limit
// keeps exactly the entries that fit, byte for byte, and the wording for
// describe reports are checked on the runner itself under limits of a few
// kilobytes (RecipeRunnerTest), where they take a moment, not a quarter of
// a gigabyte per run.
TEST_F(ZovmakerStops, TheReplyStopsGrowingAtItsLimit) {
    LibraryLayout shape;
    shape.samples = 4096;
    const std::string large = file("Large.zov");
    writeFile(large, writeLibrary(makeLibrary(shape)));
    // Each step's result lists the 4,096 samples: 4,500 of them would pass
    // 256 MiB.
    constexpr int kSteps = 4'500;
    std::string steps;
    for (int i = 0; i < kSteps; ++i)
        steps += std::string(i == 0 ? "" : ", ") + "{\"do\": \"set-mute\", \"samples\": \"*\", \"mute\": false}";
    const ProgramRun r = runRecipe("{\"open\": " + jsonText(large) + ", \"steps\": [" + steps + "]}");
    EXPECT_EQ(r.status, 1);
    // The reply is large: its end tells how the run stopped.
    const std::size_t failure = r.out.rfind("\"error\": \"reply_too_large\"");
    ASSERT_NE(failure, std::string::npos) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    const std::size_t end = r.out.find('\n', r.out.find("\"message\": ", failure));
    const std::string message = r.out.substr(failure, end - failure);
    EXPECT_NE(message.find("past 256 MiB"), std::string::npos) << message;
    EXPECT_NE(message.find("Split the recipe into shorter ones, each saving the zov that the next one opens."),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("escribe"), std::string::npos) << message;
    // Every step before the refused one is in the reply with its result, and
    // none ran after it.
    const std::size_t failedAt = r.out.find("\"failedStep\": ", failure);
    ASSERT_NE(failedAt, std::string::npos);
    const int failedStep = std::atoi(r.out.c_str() + failedAt + std::string("\"failedStep\": ").size());
    EXPECT_GT(failedStep, 1);
    EXPECT_LT(failedStep, kSteps);
    EXPECT_NE(r.out.find("\"step\": " + std::to_string(failedStep - 1) + ",\n"), std::string::npos);
    EXPECT_EQ(r.out.find("\"step\": " + std::to_string(failedStep + 1) + ",\n"), std::string::npos);
    EXPECT_EQ(r.out.rfind("\"ok\": false"), r.out.rfind("\"ok\": false", failure));
    // The results before the refused one fill the reply up to its limit.
    EXPECT_GT(r.out.size(), maker::cli::kMaxReplyBytes - (std::size_t{1} << 20));
    EXPECT_LT(r.out.size(), std::size_t{512} << 20);
}

TEST_F(ZovmakerStops, ARecipePastTheSizeLimitIsRefusedWhileRead) {
    const std::string usage =
        "The recipe is larger than 64 MiB, the most a recipe may have. Run \"zovmaker help\" for usage.";
    // Standard input without end.
    const ProgramRun endless = zovmakerLimited("exec < /dev/zero", {"run", "-"});
    EXPECT_EQ(endless.status, 2);
    EXPECT_EQ(reply(endless).find("message")->text, usage);
    // A file one byte past the limit (sparse: nothing needs writing).
    const std::string big = file("big.json");
    { std::ofstream(big).put(' '); }
    fs::resize_file(big, maker::cli::kMaxRecipeBytes + 1);
    const ProgramRun tooBig = zovmaker({"run", big});
    EXPECT_EQ(tooBig.status, 2);
    EXPECT_EQ(reply(tooBig).find("message")->text, usage);
    // A recipe of exactly the limit runs.
    std::string recipe = "{\"new\": {\"name\": \"Kit\"}}";
    recipe.resize(maker::cli::kMaxRecipeBytes, ' ');
    const ProgramRun atLimit = runRecipe(recipe);
    EXPECT_EQ(atLimit.status, 0) << atLimit.out.substr(0, 400);
}

TEST_F(ZovmakerStops, SignalsDuringARunRemoveTheWorkingCopy) {
    const std::string lib = library(file("lib/Kit.zov"), 2);
    const Bytes before = readFile(lib);
    const std::string hits = hitFolder("hits", 40);
    const std::string recipe = "{\"open\": " + jsonText(lib) + ", \"steps\": [{\"do\": \"import\", \"files\": " +
                               jsonText(hits) + "}], \"save\": {}}";
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool signalled = false;
        const ProgramRun r = zovmakerWatched({"run", "-"}, recipe, [&](pid_t pid) {
            signalled = signalWhen(pid, [&] { return holds(workingCopyFolderIn(tmp_), "zovmaker-", ".zov"); }, c.sig);
        });
        ASSERT_TRUE(signalled) << r.out;
        EXPECT_EQ(r.status, 128 + c.sig);
        const Value parsed = reply(r);
        EXPECT_FALSE(parsed.find("ok")->boolean);
        EXPECT_EQ(parsed.find("command")->text, "run");
        EXPECT_EQ(parsed.find("error")->text, "interrupted");
        EXPECT_EQ(parsed.find("message")->text.rfind(std::string("zovmaker was stopped by ") + c.name, 0), 0u);
        EXPECT_EQ(readFile(lib), before);
    }
}

TEST_F(ZovmakerStops, ASignalDuringASaveRemovesItsTemporaryAndKeepsTheTarget) {
    const fs::path folder = file("lib");
    const std::string lib = library((folder / "Kit.zov").string(), 2);
    const Bytes before = readFile(lib);
    const std::string recipe = "{\"open\": " + jsonText(lib) + ", \"steps\": [{\"do\": \"import\", \"files\": " +
                               jsonText(hitFolder("hits", 40)) + "}], \"save\": {}}";
    // The save's moment is short: a run that saves before the signal lands
    // is tried again.
    bool signalled = false;
    for (int attempt = 0; attempt < 5 && !signalled; ++attempt) {
        writeFile(lib, before);
        const ProgramRun r = zovmakerWatched({"run", "-"}, recipe, [&](pid_t pid) {
            signalled = signalWhen(pid, [&] { return holds(folder, ".Kit.zov.zovmaker-", ".tmp"); }, SIGTERM);
        });
        if (!signalled) continue;
        EXPECT_EQ(r.status, 143);
        EXPECT_EQ(reply(r).find("error")->text, "interrupted");
        EXPECT_EQ(readFile(lib), before);
        EXPECT_FALSE(holds(folder, ".", ".tmp"));
    }
    EXPECT_TRUE(signalled) << "no run was caught while it saved";
}

// A signal sent to the process while its worker threads run (the decoders
// of an import, the hashing helpers of a save) may be taken by any thread
// that lets it in. The run still ends with the reply, nothing left behind
// and nothing on standard error: in the sanitizer build a handler that ended
// the process from a worker's stack drew a warning there. The process is
// stopped when the sign holds, so the thread that takes the signal is
// whichever wakes first.
TEST_F(ZovmakerStops, ASignalWhileEveryWorkerIsBusyEndsTheRunCleanly) {
    const fs::path folder = file("lib");
    const std::string lib = library((folder / "Kit.zov").string(), 2);
    const Bytes before = readFile(lib);
    const std::string recipe = "{\"open\": " + jsonText(lib) + ", \"steps\": [{\"do\": \"import\", \"files\": " +
                               jsonText(hitFolder("hits", 40)) + "}], \"save\": {}}";
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const auto threadsOf = [](pid_t pid) {
        std::error_code ec;
        std::size_t count = 0;
        for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
             it.increment(ec))
            ++count;
        return count;
    };
    // The import decodes on one worker a core, the calling thread among
    // them; the save hashes on up to four helpers beside the writing thread.
    const struct {
        const char* phase;
        std::function<bool(pid_t)> sign;
    } cases[] = {
        {"import", [&](pid_t pid) { return threadsOf(pid) >= cores; }},
        {"save",
         [&](pid_t pid) {
             return holds(folder, ".Kit.zov.zovmaker-", ".tmp") && threadsOf(pid) >= 1 + std::min<std::size_t>(cores, 4);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        // The busy moment is short on an idle machine: a run that passes it
        // before the signal lands is tried again.
        bool signalled = false;
        for (int attempt = 0; attempt < 5 && !signalled; ++attempt) {
            writeFile(lib, before);
            const ProgramRun r = zovmakerWatched({"run", "-"}, recipe, [&](pid_t pid) {
                signalled = signalWhen(pid, [&] { return c.sign(pid); }, SIGTERM);
            });
            if (!signalled) continue;
            EXPECT_EQ(r.status, 143);
            EXPECT_EQ(reply(r).find("error")->text, "interrupted");
            EXPECT_EQ(readFile(lib), before);
            EXPECT_FALSE(holds(folder, ".", ".tmp"));
        }
        EXPECT_TRUE(signalled) << "no run was caught while its workers ran";
    }
}

// A later run clears what runs killed outright left: working copies in the
// program's own folder, save temporaries beside the target. Nothing else is
// touched: not the files of live runs, and not users' files that merely look
// like scratch files by name, in the temporary folder or beside the target,
// whatever a run does (save under such a name, save beside them, info, open).
TEST_F(ZovmakerStops, LeftoversOfRunsThatHaveGoneAreSweptAndNothingElse) {
    Leftovers l = leftovers();
    const fs::path& folder = l.folder;
    const std::string& lib = l.lib;
    const std::string& dead = l.dead;
    const fs::path& copies = l.copies;
    std::vector<fs::path> stale = l.stale;
    stale.push_back(folder / (".Other.zov.zovmaker-" + dead + "-99.tmp"));
    std::vector<fs::path> kept = l.kept;
    kept.push_back(copies / ("zovmaker-" + dead + "-notes.txt"));  // not a working copy's name
    kept.push_back(copies / "zovmaker-x-1-0.zov");
    // Users' libraries with names of the working-copy form, which the sweeps
    // once took: in the temporary folder and beside the target.
    for (const fs::path& place : {tmp_, folder})
        for (const std::string& name : {std::string("zovmaker-2024-x.zov"), std::string("zovrudod-31337-kit.zov"),
                                        std::string("zovmaker-2024-backup.zov"), "zovmaker-" + dead + "-123-0.zov",
                                        "zovrudod-" + dead + "-kit.zov"})
            kept.push_back(place / name);
    for (std::size_t i = 0; i < stale.size(); ++i)
        writeFile(stale[i].string(), Bytes(100, static_cast<std::uint8_t>(i)));
    for (std::size_t i = 0; i < kept.size(); ++i)
        writeFile(kept[i].string(), Bytes(100, static_cast<std::uint8_t>(50 + i)));
    std::vector<Bytes> keptBytes;
    for (const auto& p : kept) keptBytes.push_back(readFile(p.string()));

    const auto runWithTmp = [&](const std::vector<std::string>& args, const std::string& input) {
        const PrivateTmpDir privateTmp(tmp_.string());
        return runProgram(program(), args, input);
    };
    // How a library was once lost: saved under a working copy's name, then
    // another library saved beside it.
    const std::string snares = (folder / ("zovmaker-" + dead + "-snares")).string();
    const std::string newKit = "{\"new\": {\"name\": \"Kit\"}, \"steps\": [{\"do\": \"import\", \"files\": " +
                               jsonText(hitFolder("one", 1)) + "}], \"save\": ";
    const ProgramRun first = runWithTmp({"run", "-"}, newKit + jsonText(snares) + "}");
    EXPECT_EQ(first.status, 0) << first.out;
    const ProgramRun second = runWithTmp({"run", "-"}, newKit + jsonText((folder / "Toms").string()) + "}");
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_TRUE(fs::exists(snares + ".zov"));
    kept.push_back(snares + ".zov");
    keptBytes.push_back(readFile(snares + ".zov"));
    const ProgramRun info = runWithTmp({"info", lib}, "");
    EXPECT_EQ(info.status, 0) << info.out;
    const ProgramRun opened = runWithTmp({"run", "-"}, "{\"open\": " + jsonText(lib) + ", \"save\": {}}");
    EXPECT_EQ(opened.status, 0) << opened.out;

    for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_TRUE(fs::exists(kept[i])) << kept[i];
        EXPECT_EQ(readFile(kept[i].string()), keptBytes[i]) << kept[i];
    }
    for (const auto& p : kept) fs::remove(p);
}

// On a file system that keeps no locks (NFS without its lock service), every
// lock a sweep asks for fails with ENOLCK: the leftovers of runs of this
// machine and process namespace that have gone are then swept by their
// process id, as before locks, and those of runs that live here stay.
// Leftovers made on another machine (also one with this host name) or in
// another namespace are left, whatever process id they carry: it names
// nothing here. Names made before they carried an identity are taken as this
// machine's. The lock service's absence is injected on the leftovers
// themselves (strace), so that only the sweep's locks fail.
TEST_F(ZovmakerStops, WhereNoLockCanBeTakenOnlyThisHostsAndNamespacesGoneRunsAreSwept) {
    if (std::system("strace -o /dev/null true > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot run here";
    Leftovers l = leftovers();
    std::vector<fs::path>& stale = l.stale;
    std::vector<fs::path>& kept = l.kept;
    struct stat ns {};
    ASSERT_EQ(stat("/proc/self/ns/pid", &ns), 0);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string machine = maker::machineIdFrom("/etc/machine-id", "/proc/sys/kernel/random/boot_id");
    if (machine.empty()) GTEST_SKIP() << "this machine has no id to tell it by";
    const std::string otherMachine = machine == "0123456789abcdef0123456789abcdef" ? "fedcba9876543210fedcba9876543210"
                                                                                  : "0123456789abcdef0123456789abcdef";
    const struct {
        const char* made;
        std::string identity;
        const std::string& run;
        bool swept;
    } cases[] = {
        {"here, gone", maker::scratchIdentity(), l.dead, true},
        {"here, live", maker::scratchIdentity(), l.live, false},
        {"another host, gone here", maker::scratchIdentityOf(std::string(host) + "-other", machine, ns.st_ino),
         l.dead, false},
        {"another machine of this host name, gone here", maker::scratchIdentityOf(host, otherMachine, ns.st_ino),
         l.dead, false},
        {"another namespace, gone here", maker::scratchIdentityOf(host, machine, ns.st_ino + 1), l.dead, false},
        {"another host, live here", maker::scratchIdentityOf(std::string(host) + "-other", machine, ns.st_ino),
         l.live, false},
    };
    for (const auto& c : cases) {
        const std::string id = "." + c.identity;
        for (const fs::path& p : {l.copies / ("zovmaker-" + c.run + "-124-0" + id + ".zov"),
                                  l.copies / ("zovrudod-" + c.run + "-1f2f" + id + ".zov"),
                                  l.folder / (".Kit.zov.zovmaker-" + c.run + "-98" + id + ".tmp")})
            (c.swept ? stale : kept).push_back(p);
    }
    const ProgramRun r = sweepWithoutLocks(l.lib, {stale, kept}, {}, false);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept) {
        EXPECT_TRUE(fs::exists(p)) << p;
        fs::remove(p);
    }
}

// Where neither the machine's id nor its boot id can be read, a run cannot
// tell its machine from another of the same host name, so a process id that
// has gone here proves nothing: without locks, no leftover is swept, not even
// one that carries the identity this run gives its own files, nor one of the
// names that carried none. A leftover whose lock can be taken still goes.
TEST_F(ZovmakerStops, WhereNoLockCanBeTakenAndNoMachineIdCanBeReadNothingIsSweptByItsProcessId) {
    if (std::system("strace -o /dev/null true > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot run here";
    if (geteuid() != 0 || std::system("unshare --mount true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "hiding the machine's id needs a mount namespace";
    Leftovers l = leftovers();
    struct stat ns {};
    ASSERT_EQ(stat("/proc/self/ns/pid", &ns), 0);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // What the run names its own files there.
    const std::string unknownMachine = "." + maker::scratchIdentityOf(host, "", ns.st_ino);
    std::vector<fs::path> kept = l.stale;  // names without an identity
    for (const fs::path& p : {l.copies / ("zovmaker-" + l.dead + "-124-0" + unknownMachine + ".zov"),
                              l.copies / ("zovrudod-" + l.dead + "-1f2f" + unknownMachine + ".zov"),
                              l.folder / (".Kit.zov.zovmaker-" + l.dead + "-98" + unknownMachine + ".tmp")})
        kept.push_back(p);
    const std::vector<fs::path> unlocked = {l.copies / ("zovmaker-" + l.dead + "-125-0" + unknownMachine + ".zov"),
                                            l.folder / (".Kit.zov.zovmaker-" + l.dead + "-97.tmp")};
    const ProgramRun r = sweepWithoutLocks(l.lib, {kept, l.kept}, unlocked, true);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const fs::path& p : unlocked) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& list : {kept, l.kept})
        for (const fs::path& p : list) {
            EXPECT_TRUE(fs::exists(p)) << p;
            fs::remove(p);
        }
}

// The process, seen from here, whose id in its own namespace is `nsPid` and
// which runs `program`; 0 when there is none.
pid_t hostPidOf(pid_t nsPid, const std::string& program) {
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(it->path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("NSpid:", 0) != 0) continue;
            const std::size_t last = line.find_last_of(" \t");
            std::error_code linkEc;
            if (line.find_first_of(" \t") != last && line.substr(last + 1) == std::to_string(nsPid) &&
                fs::read_symlink(it->path() / "exe", linkEc) == fs::path(program))
                return static_cast<pid_t>(std::stoi(name));
        }
    }
    return 0;
}

// A run in another process namespace that shares the temporary folder and
// the library's folder (as containers that mount the same folders do) keeps
// its working copy and its save temporary through the sweeps of runs here,
// although its process id, which the files' names carry, names no process
// here. A run killed outright leaves them to the next sweep.
TEST_F(ZovmakerStops, ARunInAnotherProcessNamespaceKeepsItsFiles) {
    if (geteuid() != 0 || std::system("unshare --pid --fork --mount-proc true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "a process namespace needs root";
    const fs::path folder = file("lib");
    const std::string lib = library((folder / "Kit.zov").string(), 2);
    const std::string other = library(file("other/Other.zov"), 1);
    const std::string recipe = "{\"open\": " + jsonText(lib) + ", \"steps\": [{\"do\": \"import\", \"files\": " +
                               jsonText(hitFolder("hits", 40)) + "}], \"save\": {}}";
    const PrivateTmpDir privateTmp(tmp_.string());
    const fs::path copies = workingCopyFolderIn(tmp_);
    // The namespaced run gets the id of a process that has gone here.
    const pid_t nsPid = goneProcess();
    ASSERT_GT(nsPid, 1);
    const auto runInNamespace = [&](const WhileRunning& whileRunning) {
        // With a /proc of its own, as in a container (the leak checker reads
        // its threads there).
        return runProgram("/usr/bin/unshare",
                          {"--pid", "--fork", "--mount-proc", "/bin/sh", "-c",
                           "echo $1 > /proc/sys/kernel/ns_last_pid && \"$0\" run -; exit $?", program(),
                           std::to_string(nsPid - 1)},
                          recipe, {}, whileRunning);
    };
    const std::string named = "zovmaker-" + std::to_string(nsPid) + "-";
    const auto workingCopy = [&] { return findIn(copies, named); };
    const auto saveTemporary = [&] { return findIn(folder, ".Kit.zov." + named); };
    // Stops the namespaced run once `sign` holds, then runs `sweep` here and
    // tells whether the file that `sign` found is still there; the run goes
    // on afterwards, or is killed.
    struct Caught {
        bool caught = false;
        bool kept = false;
    };
    const auto whileStopped = [&](const std::function<std::optional<fs::path>()>& find,
                                  const std::function<bool(const fs::path&)>& ready,
                                  const std::function<void()>& sweep, bool kill, Caught& out) {
        Caught* result = &out;
        return [this, nsPid, find, ready, sweep, kill, result](pid_t child) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            pid_t run = 0;
            while (std::chrono::steady_clock::now() < end && !childEnded(child)) {
                const auto found = find();
                if (found && ready(*found) && (run != 0 || (run = hostPidOf(nsPid, program())) != 0)) {
                    ::kill(run, SIGSTOP);
                    const auto still = find();  // the run may have moved past it before it stopped
                    if (still && ready(*still)) {
                        result->caught = true;
                        sweep();
                        result->kept = fs::exists(*still);
                        ::kill(run, kill ? SIGKILL : SIGCONT);
                        return;
                    }
                    ::kill(run, SIGCONT);
                    if (!find()) return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        };
    };
    const auto infoHere = [&] {
        const ProgramRun info = runProgram(program(), {"info", other});
        EXPECT_EQ(info.status, 0) << info.out;
    };
    const auto saveHere = [&] {
        const ProgramRun save = runProgram(
            program(), {"run", "-"},
            "{\"open\": " + jsonText(other) + ", \"save\": {\"path\": " + jsonText((folder / "Beside.zov").string()) +
                ", \"overwrite\": true}}");
        EXPECT_EQ(save.status, 0) << save.out;
    };
    // Whole: as large as the library, which each run that saves makes larger.
    const auto copied = [&](const fs::path& p) {
        std::error_code ec, libEc;
        return fs::file_size(p, ec) == fs::file_size(lib, libEc) && !ec && !libEc;
    };
    const auto writing = [&](const fs::path& p) {
        std::error_code ec;
        return fs::file_size(p, ec) > 0;
    };

    {
        SCOPED_TRACE("a live run's working copy");
        Caught c;
        const ProgramRun r = runInNamespace(whileStopped(workingCopy, copied, infoHere, false, c));
        ASSERT_TRUE(c.caught) << r.out;
        EXPECT_TRUE(c.kept);
        EXPECT_EQ(r.status, 0) << r.out;
    }
    {
        SCOPED_TRACE("a killed run's working copy");
        Caught c;
        const ProgramRun r = runInNamespace(whileStopped(workingCopy, copied, [] {}, true, c));
        ASSERT_TRUE(c.caught) << r.out << r.err;
        ASSERT_TRUE(workingCopy());
        infoHere();
        EXPECT_FALSE(workingCopy());
    }
    {
        SCOPED_TRACE("a live run's save temporary");
        // The save's moment is short: a run that saves before it is caught is
        // tried again.
        Caught c;
        for (int attempt = 0; attempt < 5 && !c.caught; ++attempt) {
            const ProgramRun r = runInNamespace(whileStopped(saveTemporary, writing, saveHere, false, c));
            if (!c.caught) continue;
            EXPECT_TRUE(c.kept);
            EXPECT_EQ(r.status, 0) << r.out;
        }
        EXPECT_TRUE(c.caught) << "no run was caught while it saved";
    }
    {
        SCOPED_TRACE("a killed run's save temporary");
        Caught c;
        for (int attempt = 0; attempt < 5 && !c.caught; ++attempt)
            runInNamespace(whileStopped(saveTemporary, writing, [] {}, true, c));
        ASSERT_TRUE(c.caught) << "no run was caught while it saved";
        ASSERT_TRUE(saveTemporary());
        saveHere();
        EXPECT_FALSE(saveTemporary());
    }
    fs::remove(folder / "Beside.zov");
}

// The working copy is made where the kernel cannot copy from file to file
// (it refuses, as a sandbox or some file systems do), and where it claims to
// have copied nothing from a file that is not empty.
TEST_F(ZovmakerStops, AWorkingCopyIsMadeWhereTheKernelDoesNotCopy) {
    if (std::system("strace -o /dev/null true > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot run here";
    const std::string lib = library(file("Kit.zov"), 2);
    for (const char* answer : {"error=EPERM", "retval=0"}) {
        SCOPED_TRACE(answer);
        ProgramRun r;
        {
            const PrivateTmpDir privateTmp(tmp_.string());
            // The leak checker cannot run under a tracer.
            r = runProgram("/usr/bin/strace",
                           {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                            "trace=copy_file_range", "-e", std::string("inject=copy_file_range:") + answer, program(),
                            "info", lib});
        }
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const Value parsed = reply(r);
        EXPECT_TRUE(parsed.find("ok")->boolean) << r.out;
        EXPECT_EQ(tmpEntries(), 0u);
    }
}

}  // namespace
}  // namespace tw6::test
