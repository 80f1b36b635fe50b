// Scratch files: the names that carry their process's id, the sweep that
// removes only those of processes that have gone, and the table an interrupt
// handler removes them from.
#include "editing/ScratchFiles.h"

#include "support/LibraryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace tw6::maker {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFiles, NamesTellTheirProcess) {
    const struct {
        const char* name;
        pid_t owner;
    } cases[] = {
        {"zovmaker-1234-998877-0.zov", 1234},
        {"zovrudod-77-1f2e3d.zov", 77},
        {".Kit.zov.zovmaker-1234-998877.tmp", 1234},
        {".Kit.zovmaker-a.zov.zovmaker-42-1.tmp", 42},  // the last tag counts
        {"zovmaker-1234-998877-0.zov.part", 0},
        {"zovmaker--1-0.zov", 0},
        {"zovmaker-x-1-0.zov", 0},
        {"zovmaker-1234.zov", 0},
        {"temp_1f2e.zov", 0},
        {".Kit.zov.zovmaker-1234-.tmp", 0},
        {".Kit.zov.zovmaker-1234.tmp", 0},
        {"Kit.zov.zovmaker-1234-5.tmp", 0},  // a save temporary is hidden
        {".zovmaker-1234-5.tmp", 0},
        {"zovmaker-99999999999-1-0.zov", 0},
        {"zovmaker-0-1-0.zov", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(scratchFileOwner(c.name), c.owner) << c.name;
}

TEST(ScratchFiles, ASaveTemporaryNameFitsTheNameLimit) {
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(saveTemporaryName("Kit.zov", 99), ".Kit.zov.zovmaker-" + pid + "-99.tmp");
    EXPECT_EQ(scratchFileOwner(saveTemporaryName("Kit.zov", 99)), getpid());
    // A long target name is cut, never inside a UTF-8 character.
    const std::string longName = std::string(240, 'a') + "\xC3\xA9\xC3\xA9.zov";
    const std::string cut = saveTemporaryName(longName, 123456789);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(scratchFileOwner(cut), getpid());
    for (std::size_t limit = 230; limit < 260; ++limit) {
        const std::string name = saveTemporaryName(longName, 123456789, limit);
        EXPECT_LE(name.size(), limit);
        const std::string kept = name.substr(1, name.find(".zovmaker-") - 1);
        EXPECT_EQ(longName.rfind(kept, 0), 0u);
        EXPECT_NE(static_cast<unsigned char>(longName[kept.size()]) & 0xC0, 0x80u) << limit;
    }
}

TEST(ScratchFiles, TheSweepRemovesOnlyFilesOfProcessesThatHaveGone) {
    test::TempDir dir;
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), live = std::to_string(getpid());
    const auto put = [&](const std::string& name) {
        test::writeFile(dir.file(name), test::Bytes(10, 1));
        return dir.path() / name;
    };
    const fs::path staleCopy = put("zovmaker-" + dead + "-1-0.zov");
    const fs::path staleTemporary = put(".Kit.zov.zovmaker-" + dead + "-1.tmp");
    const fs::path liveCopy = put("zovrudod-" + live + "-ab.zov");
    const fs::path other = put("notes-" + dead + ".zov");
    // A link with a stale name is not followed, nor removed: it may be someone's.
    const fs::path target = put("target.zov");
    const fs::path link = dir.path() / ("zovmaker-" + dead + "-2-0.zov");
    fs::create_symlink(target, link);
    const fs::path folder = dir.path() / ("zovmaker-" + dead + "-3-0.zov");
    fs::create_directory(folder);

    sweepStaleScratchFiles(dir.path().string());
    EXPECT_FALSE(fs::exists(staleCopy));
    EXPECT_FALSE(fs::exists(staleTemporary));
    for (const fs::path& p : {liveCopy, other, target, folder}) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(processRunning(getpid()));
    EXPECT_FALSE(processRunning(gone));
    EXPECT_TRUE(processRunning(1));  // another user's process counts as running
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

}  // namespace
}  // namespace tw6::maker
