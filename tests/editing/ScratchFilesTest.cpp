// Scratch files: the names that carry their process's id, the sweep that
// removes only those of processes that have gone, and the table an interrupt
// handler removes them from.
#include "editing/ScratchFiles.h"

#include "support/LibraryFiles.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace tw6::maker {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFiles, NamesTellTheirProcessAndWhereItRan) {
    const std::string id = "0a1b2c3d";
    const struct {
        const char* name;
        ScratchOwner copyOwner;  // as a working copy
        ScratchOwner saveOwner;  // as a save temporary
    } cases[] = {
        {"zovmaker-1234-998877-0.0a1b2c3d.zov", {1234, id}, {}},
        {"zovrudod-77-1f2e3d.0a1b2c3d.zov", {77, id}, {}},
        {".Kit.zov.zovmaker-1234-998877.0a1b2c3d.tmp", {}, {1234, id}},
        {".Kit.zovmaker-a.zov.zovmaker-42-1.0a1b2c3d.tmp", {}, {42, id}},  // the last tag counts
        // Names made before they carried an identity.
        {"zovmaker-1234-998877-0.zov", {1234, ""}, {}},
        {"zovrudod-77-1f2e3d.zov", {77, ""}, {}},
        {"zovmaker-2024-x.zov", {2024, ""}, {}},  // a user may name a library so: it is safe only in the private folder
        {".Kit.zov.zovmaker-1234-998877.tmp", {}, {1234, ""}},
        {".Kit.zovmaker-a.zov.zovmaker-42-1.tmp", {}, {42, ""}},
        // An identity is eight lower-case hexadecimal digits, or not one.
        {"zovmaker-1-2-3.0A1B2C3D.zov", {1, ""}, {}},
        {"zovmaker-1-2-3.0a1b2c3.zov", {1, ""}, {}},
        {".Kit.zov.zovmaker-1234-99.0a1b2c3.tmp", {}, {}},
        {".Kit.zov.zovmaker-1234-99.0a1b2c3dd.tmp", {}, {}},
        {".Kit.zov.zovmaker-1234-99.0A1B2C3D.tmp", {}, {}},
        {".Kit.zov.zovmaker-1234-99.tmp.0a1b2c3d", {}, {}},
        {"zovmaker-.0a1b2c3d.zov", {}, {}},
        {"zovmaker-1234.0a1b2c3d.zov", {}, {}},
        {".zovmaker-1234-5.0a1b2c3d.tmp", {}, {}},
        {"zovmaker-1234-998877-0.zov.part", {}, {}},
        {"zovmaker--1-0.zov", {}, {}},
        {"zovmaker-x-1-0.zov", {}, {}},
        {"zovmaker-1234.zov", {}, {}},
        {"temp_1f2e.zov", {}, {}},
        {".Kit.zov.zovmaker-1234-.tmp", {}, {}},
        {".Kit.zov.zovmaker-1234.tmp", {}, {}},
        {".Kit.zov.zovmaker-1234-5x.tmp", {}, {}},
        {".Kit.zov.zovmaker-12a4-5.tmp", {}, {}},
        {".Kit.zov.zovmaker-1234-5.tmp.zov", {}, {}},
        {"Kit.zov.zovmaker-1234-5.tmp", {}, {}},  // a save temporary is hidden
        {".zovmaker-1234-5.tmp", {}, {}},
        {"..zovmaker-1234-5.tmp", {}, {}},  // no target's name
        {"zovmaker-99999999999-1-0.zov", {}, {}},
        {"zovmaker-0-1-0.zov", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workingCopyOwner(c.name), c.copyOwner) << c.name;
        EXPECT_EQ(saveTemporaryOwner(c.name), c.saveOwner) << c.name;
    }
}

// The identity is the same for the same host, machine and namespace in every
// run and version (the next version must know this one's files), and differs
// when any of them differs: two machines with one host name (cloned machines,
// containers) and the first process namespace, whose inode is the same on
// every machine, are told apart by the machine's id. The parts never run
// together: moving a character from one part to the next makes another
// identity.
TEST(ScratchFiles, TheIdentityTellsHostMachineAndNamespace) {
    const std::string machineA = "3d1219c7c4c5404aaa1f6d2a48adfda4", machineB = "9f0e27d1b3a84c55a6e1f2d3c4b5a697";
    EXPECT_EQ(scratchIdentityOf("studio-mac", machineA, 4026531836ull), "aca04869");
    const struct {
        const char* what;
        std::string host, machine;
        unsigned long long ns;
        std::string otherHost, otherMachine;
        unsigned long long otherNs;
    } differ[] = {
        {"another host", "studio-mac", machineA, 4026531836ull, "studio-pc", machineA, 4026531836ull},
        {"another machine, one host name", "studio-mac", machineA, 4026531836ull, "studio-mac", machineB,
         4026531836ull},
        {"another namespace", "studio-mac", machineA, 4026531836ull, "studio-mac", machineA, 4026531837ull},
        {"host into namespace", "host1", "", 23, "host", "", 123},
        {"host into machine", "host1", "2" + machineA, 23, "host", "12" + machineA, 23},
        {"machine into namespace", "host", machineA + "1", 23, "host", machineA, 123},
        {"empty machine", "host", "", 1, "host", "1", 1},
    };
    for (const auto& c : differ)
        EXPECT_NE(scratchIdentityOf(c.host, c.machine, c.ns), scratchIdentityOf(c.otherHost, c.otherMachine, c.otherNs))
            << c.what;
    EXPECT_EQ(scratchIdentityOf("", "", 0).size(), 8u);

    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    struct stat ns {};
    ASSERT_EQ(stat("/proc/self/ns/pid", &ns), 0);
    const std::string machine = machineIdFrom("/etc/machine-id", "/proc/sys/kernel/random/boot_id");
    EXPECT_EQ(scratchIdentity(), scratchIdentityOf(host, machine, ns.st_ino));
    EXPECT_EQ(scratchIdentityTellsApart(), !machine.empty());
}

// The machine's id is /etc/machine-id, or the boot id where that is missing;
// a file that holds no id (empty, as container images ship it, or not yet
// written at boot) counts as missing.
TEST(ScratchFiles, TheMachineIdComesFromTheMachineIdFileElseTheBootId) {
    test::TempDir dir;
    const std::string id = "3d1219c7c4c5404aaa1f6d2a48adfda4", boot = "576a0a29-1e46-4c3d-968d-929887fe5fed";
    const auto put = [&](const std::string& name, const std::string& text) {
        const std::string path = (dir.path() / name).string();
        test::writeFile(path, test::Bytes(text.begin(), text.end()));
        return path;
    };
    const std::string missing = (dir.path() / "missing").string();
    const struct {
        const char* what;
        std::string machineIdFile, bootIdFile, expected;
    } cases[] = {
        {"the machine id", put("m1", id + "\n"), put("b1", boot + "\n"), id},
        {"without its line feed", put("m2", id), missing, id},
        {"no machine id file", missing, put("b3", boot + "\n"), boot},
        {"an empty machine id file", put("m4", ""), put("b4", boot + "\n"), boot},
        {"a machine id not yet written", put("m5", "uninitialized\n"), put("b5", boot + "\n"), boot},
        {"too few digits", put("m6", id.substr(1) + "\n"), put("b6", boot + "\n"), boot},
        {"a folder", dir.path().string(), put("b7", boot), boot},
        {"neither", put("m8", "\n"), missing, ""},
        {"nothing at all", missing, missing, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(machineIdFrom(c.machineIdFile, c.bootIdFile), c.expected) << c.what;
}

TEST(ScratchFiles, ASaveTemporaryNameFitsTheNameLimit) {
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(saveTemporaryName("Kit.zov", 99), ".Kit.zov.zovmaker-" + pid + "-99." + scratchIdentity() + ".tmp");
    EXPECT_EQ(saveTemporaryOwner(saveTemporaryName("Kit.zov", 99)), (ScratchOwner{getpid(), scratchIdentity()}));
    // A long target name is cut, never inside a UTF-8 character.
    const std::string longName = std::string(240, 'a') + "\xC3\xA9\xC3\xA9.zov";
    const std::string cut = saveTemporaryName(longName, 123456789);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(saveTemporaryOwner(cut).pid, getpid());
    for (std::size_t limit = 230; limit < 260; ++limit) {
        const std::string name = saveTemporaryName(longName, 123456789, limit);
        EXPECT_LE(name.size(), limit);
        const std::string kept = name.substr(1, name.find(".zovmaker-") - 1);
        EXPECT_EQ(longName.rfind(kept, 0), 0u);
        EXPECT_NE(static_cast<unsigned char>(longName[kept.size()]) & 0xC0, 0x80u) << limit;
    }
}

TEST(ScratchFiles, EachSweepRemovesOnlyItsOwnFormOfProcessesThatHaveGone) {
    test::TempDir dir;
    const pid_t gone = test::goneProcess();
    ASSERT_GT(gone, 0);
    const std::string dead = std::to_string(gone), live = std::to_string(getpid());
    const fs::path copies = dir.path() / "own", beside = dir.path() / "library";
    ASSERT_TRUE(preparePrivateScratchFolder(copies.string()));
    fs::create_directory(beside);
    const auto put = [&](const fs::path& folder, const std::string& name) {
        test::writeFile((folder / name).string(), test::Bytes(10, 1));
        return folder / name;
    };
    const std::string here = scratchIdentity(), elsewhere = scratchIdentityOf("another-host", "", 1);
    const std::vector<fs::path> swept = {
        put(copies, "zovmaker-" + dead + "-1-0.zov"),
        put(copies, "zovrudod-" + dead + "-ab.zov"),
        put(beside, ".Kit.zov.zovmaker-" + dead + "-1.tmp"),
        put(copies, "zovmaker-" + dead + "-1-0." + here + ".zov"),
        put(beside, ".Kit.zov.zovmaker-" + dead + "-2." + here + ".tmp"),
        // Made elsewhere, its process id names nothing here: the free lock
        // tells.
        put(copies, "zovrudod-" + live + "-ab." + elsewhere + ".zov"),
        put(beside, ".Kit.zov.zovmaker-" + live + "-3." + elsewhere + ".tmp"),
    };
    std::vector<fs::path> kept = {
        put(copies, "zovrudod-" + live + "-ab.zov"),
        put(copies, "zovrudod-" + live + "-ab." + here + ".zov"),
        put(beside, ".Kit.zov.zovmaker-" + live + "-4." + here + ".tmp"),
        put(copies, ".Kit.zov.zovmaker-" + dead + "-1.tmp"),  // not a working copy
        put(beside, "zovmaker-" + dead + "-1-0.zov"),         // a user's library, by name a working copy
        put(beside, "zovrudod-" + dead + "-kit.zov"),
        put(beside, "zovmaker-2024-backup.zov"),
        put(beside, "notes-" + dead + ".zov"),
        put(beside, ".Kit.zov.zovmaker-" + live + "-1.tmp"),
    };
    // A link or a folder with a stale name is not followed, nor removed: it
    // may be someone's.
    const fs::path target = put(beside, "target.zov");
    for (const fs::path& folder : {copies, beside}) {
        const fs::path link = folder / ("zovmaker-" + dead + "-2-0.zov");
        fs::create_symlink(target, link);
        const fs::path linkedTemporary = folder / (".Kit.zov.zovmaker-" + dead + "-2.tmp");
        fs::create_symlink(target, linkedTemporary);
        const fs::path subfolder = folder / ("zovmaker-" + dead + "-3-0.zov");
        fs::create_directory(subfolder);
        kept.insert(kept.end(), {link, linkedTemporary, subfolder});
    }

    sweepStaleWorkingCopies(copies.string());
    sweepStaleSaveTemporaries(beside.string());
    for (const fs::path& p : swept) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(processRunning(getpid()));
    EXPECT_FALSE(processRunning(gone));
    EXPECT_TRUE(processRunning(1));  // another user's process counts as running
}

// A file whose lock is held is in use, whatever process id its name
// carries (one of another process namespace names no process here); once
// the lock is free, the next sweep takes it.
TEST(ScratchFiles, AFileInUseIsNeverSwept) {
    test::TempDir dir;
    const pid_t gone = test::goneProcess();
    ASSERT_GT(gone, 0);
    const std::string dead = std::to_string(gone);
    const fs::path copies = dir.path() / "own", beside = dir.path() / "library";
    ASSERT_TRUE(preparePrivateScratchFolder(copies.string()));
    fs::create_directory(beside);
    const fs::path copy = copies / ("zovmaker-" + dead + "-1-0.zov");
    const fs::path temporary = beside / (".Kit.zov.zovmaker-" + dead + "-1.tmp");
    ScratchLock copyLock, temporaryLock;
    for (const auto& [path, lock] : {std::pair{copy, &copyLock}, std::pair{temporary, &temporaryLock}}) {
        const int fd = createScratchFile(path.string(), 0600, *lock);
        ASSERT_GE(fd, 0) << path;
        EXPECT_TRUE(lock->held());
        ::close(fd);  // the lock outlives the descriptor it was taken through
        EXPECT_TRUE(scratchFileInUse(path.string()));
        // A name that is there is never created through.
        ScratchLock other;
        EXPECT_EQ(createScratchFile(path.string(), 0600, other), -1);
        EXPECT_EQ(errno, EEXIST);
    }
    sweepStaleWorkingCopies(copies.string());
    sweepStaleSaveTemporaries(beside.string());
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(temporary));
    copyLock.release();
    temporaryLock.release();
    EXPECT_FALSE(scratchFileInUse(copy.string()));
    sweepStaleWorkingCopies(copies.string());
    sweepStaleSaveTemporaries(beside.string());
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(temporary));
}

// The private folder is made when missing, with mode 0700 whatever the
// file-creation mask; one that is there is used only when it is a real
// folder of this user that nobody else may enter, and is then left as it was.
TEST(ScratchFiles, OnlyAPrivateFolderOfThisUserTakesWorkingCopies) {
    test::TempDir dir;
    const pid_t gone = test::goneProcess();
    ASSERT_GT(gone, 0);
    const std::string staleName = "zovmaker-" + std::to_string(gone) + "-1-0.zov";
    const bool root = geteuid() == 0;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;  // what is at the path before
        bool usable;
    } cases[] = {
        {"missing", [](const fs::path&) {}, true},
        {"mode 0700", [](const fs::path& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0700)); }, true},
        {"mode 0777", [](const fs::path& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0777)); }, false},
        {"mode 0750", [](const fs::path& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0750)); }, false},
        {"mode 0701", [](const fs::path& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0701)); }, false},
        {"a link to a private folder",
         [](const fs::path& p) {
             fs::create_directory(p.string() + ".real");
             fs::permissions(p.string() + ".real", fs::perms(0700));
             fs::create_directory_symlink(p.string() + ".real", p);
         },
         false},
        {"a file", [](const fs::path& p) { test::writeFile(p.string(), test::Bytes(3, 7)); }, false},
        {"another user's",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms(0700));
             if (chown(p.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's" && !root) continue;  // only root can give a folder away
        const fs::path folder = dir.path() / c.name;
        c.make(folder);
        // A stale copy inside (through a link too) tells whether the sweep
        // went in.
        const fs::path stale = folder / staleName;
        const bool holdsStale = fs::is_directory(folder);
        if (holdsStale) test::writeFile(stale.string(), test::Bytes(1, 1));
        struct stat before {};
        lstat(folder.c_str(), &before);
        const mode_t mask = umask(0277);  // even a mask that takes the owner's write bit
        const bool usable = static_cast<bool>(preparePrivateScratchFolder(folder.string()));
        umask(mask);
        EXPECT_EQ(usable, c.usable);
        sweepStaleWorkingCopies(folder.string());
        struct stat after {};
        ASSERT_EQ(lstat(folder.c_str(), &after), 0);
        if (usable) {
            EXPECT_TRUE(S_ISDIR(after.st_mode));
            EXPECT_EQ(after.st_mode & 07777, 0700u);
            EXPECT_EQ(after.st_uid, geteuid());
        } else {
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
        if (holdsStale) {
            EXPECT_EQ(fs::exists(stale), !usable) << "the sweep went in where it must not, or not at all";
        }
    }
    EXPECT_FALSE(preparePrivateScratchFolder(""));
    EXPECT_EQ(privateScratchFolder("/tmp", kToolWorkingCopyPrefix), "/tmp/zovmaker-" + std::to_string(geteuid()));
    EXPECT_EQ(privateScratchFolder("/tmp/", kDesktopWorkingCopyPrefix), "/tmp/zovrudod-" + std::to_string(geteuid()));
}

TEST(ScratchFiles, RememberedFilesGoWhenRemovedAndForgottenOnesStay) {
    test::TempDir dir;
    const std::string a = dir.file("a.zov"), b = dir.file("b.zov");
    test::writeFile(a, test::Bytes(1, 1));
    test::writeFile(b, test::Bytes(1, 1));
    const int ha = rememberScratchFile(a);
    const int hb = rememberScratchFile(b);
    ASSERT_GE(ha, 0);
    ASSERT_GE(hb, 0);
    EXPECT_TRUE(isRememberedScratchFile(a));
    forgetScratchFile(b);
    EXPECT_FALSE(isRememberedScratchFile(b));
    removeRememberedScratchFiles();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    forgetScratchFile(ha);
    EXPECT_FALSE(isRememberedScratchFile(a));
    EXPECT_EQ(rememberScratchFile(""), -1);
    EXPECT_EQ(rememberScratchFile(std::string(5000, 'x')), -1);
    forgetScratchFile(-1);  // a full table's handle is ignored
}

// A copy holds every byte from the source's offset on, whether the kernel
// copies from file to file or, where it cannot (a pipe), a buffer does; a
// destination that cannot be written fails the copy as a write, a source that
// cannot be read as a read, so that the user is sent to the right disk.
TEST(ScratchFiles, ACopyHoldsEveryByteHoweverItIsMade) {
    test::TempDir dir;
    test::Bytes bytes(3 * (1 << 20) + 12345);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    const std::string source = dir.file("source.zov");
    test::writeFile(source, bytes);
    const auto destination = [&](const char* name, int flags) {
        return ::open(dir.file(name).c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
    };

    {
        SCOPED_TRACE("file to file, from an offset");
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        ASSERT_EQ(::lseek(in, 100, SEEK_SET), 100);
        const int out = destination("file.zov", O_WRONLY);
        ASSERT_EQ(copyFileContents(in, out), CopyOutcome::Copied);
        ::close(in);
        ::close(out);
        EXPECT_EQ(test::readFile(dir.file("file.zov")), test::Bytes(bytes.begin() + 100, bytes.end()));
    }
    {
        SCOPED_TRACE("from a pipe");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ends[0]);
            const std::uint8_t* at = bytes.data();
            std::size_t left = bytes.size();
            while (left > 0) {
                const ssize_t put = ::write(ends[1], at, left);
                if (put <= 0) ::_exit(1);
                at += put;
                left -= static_cast<std::size_t>(put);
            }
            ::_exit(0);
        }
        ::close(ends[1]);
        const int out = destination("pipe.zov", O_WRONLY);
        EXPECT_EQ(copyFileContents(ends[0], out), CopyOutcome::Copied);
        ::close(ends[0]);
        ::close(out);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(test::readFile(dir.file("pipe.zov")), bytes);
    }
    {
        SCOPED_TRACE("to a file open only for reading");
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = destination("readonly.zov", O_RDONLY);
        ASSERT_GE(out, 0);
        const CopyOutcome outcome = copyFileContents(in, out);
        const int error = errno;
        EXPECT_EQ(outcome, CopyOutcome::WriteFailed);
        EXPECT_EQ(error, EBADF);
        ::close(in);
        ::close(out);
    }
    // Sources whose reads fail as a failing disk's do: a folder (EISDIR), and
    // this process's memory at address 0, which is never mapped (EIO).
    const struct {
        const char* name;
        std::string source;
        int error;
    } unreadable[] = {{"from a folder", dir.path().string(), EISDIR}, {"from a failing read", "/proc/self/mem", EIO}};
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.name);
        const int in = ::open(c.source.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        const int out = destination("unreadable.zov", O_WRONLY | O_TRUNC);
        ASSERT_GE(out, 0);
        const CopyOutcome outcome = copyFileContents(in, out);
        const int error = errno;
        EXPECT_EQ(outcome, CopyOutcome::ReadFailed);
        EXPECT_EQ(error, c.error);
        ::close(in);
        ::close(out);
    }
}

}  // namespace
}  // namespace tw6::maker
