/*
 * Runs the built program with its temporary folder redirected into the test's own folder, and
 * checks what each run leaves behind. The plain, watched and limited runs expect an empty standard
 * error and no leftover working copy; the unprivileged run checks only standard error and leaves
 * the folder to TearDown. The derived fixture adds a library file in SetUp and wraps step text
 * into whole recipes, whose JSON replies are parsed for the test.
 */
#include "support/ToolRuns.h"

#include "support/PrivateTmpDir.h"
#include "support/ToolLibraries.h"

#include "tool/JsonParser.h"

#include <unistd.h>

#include <cstdlib>

namespace tw6::test {

namespace fs = std::filesystem;

void ZovmakerRunTest::SetUp() {
    tmp_ = dir_.path() / "tmp";
    fs::create_directory(tmp_);
}

void ZovmakerRunTest::TearDown() {
    EXPECT_EQ(tmpEntries(), 0u) << "a working copy was left behind";
}

std::size_t ZovmakerRunTest::tmpEntries() const {
    return scratchEntries(tmp_);
}

ProgramRun ZovmakerRunTest::zovmaker(const std::vector<std::string>& args, const std::string& input) {
    return zovmakerWatched(args, input, {});
}

ProgramRun ZovmakerRunTest::zovmakerLimited(const std::string& limits, const std::vector<std::string>& args,
                                            const std::string& input) {
    // With sh -c, the first argument after the script becomes $0 and the rest $@, so the program's
    // arguments are not parsed by the shell again. The && keeps the program from starting when a
    // limit cannot be set, and exec puts it in the shell's place.
    std::vector<std::string> shellArgs = {"-c", limits + " && exec \"$0\" \"$@\"", program_};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    ProgramRun run;
    {
        const PrivateTmpDir privateTmp(tmp_.string());
        run = runProgram("/bin/sh", shellArgs, input);
    }
    EXPECT_EQ(tmpEntries(), 0u) << "a working copy outlived the run";
    EXPECT_EQ(run.err, "");
    return run;
}

ProgramRun ZovmakerRunTest::zovmakerWatched(const std::vector<std::string>& args, const std::string& input,
                                            const WhileRunning& whileRunning) {
    ProgramRun run;
    {
        const PrivateTmpDir privateTmp(tmp_.string());
        run = runProgram(program_, args, input, {}, whileRunning);
    }
    EXPECT_EQ(tmpEntries(), 0u) << "a working copy outlived the run";
    EXPECT_EQ(run.err, "");
    return run;
}

ProgramRun ZovmakerRunTest::zovmakerUnprivileged(const std::vector<std::string>& args, const std::string& input) {
    const bool root = ::geteuid() == 0;
    fs::permissions(dir_.path(), fs::perms(0755));
    // Permissions are added here rather than replaced, so the other user can create and remove
    // files in the folder.
    fs::permissions(tmp_, fs::perms::all, fs::perm_options::add);
    std::vector<std::string> command = args;
    // The options and the program's path go in front of the caller's arguments, since setpriv runs
    // whatever follows its options.
    if (root) command.insert(command.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program_});
    ProgramRun run;
    {
        const PrivateTmpDir privateTmp(tmp_.string());
        run = runProgram(root ? "/usr/bin/setpriv" : program_, command, input);
    }
    EXPECT_EQ(run.err, "");
    return run;
}

maker::json::Value ZovmakerRunTest::reply(const ProgramRun& run) {
    auto parsed = maker::json::parse(run.out);
    EXPECT_TRUE(parsed.ok()) << run.out;
    return parsed.ok() ? parsed.value() : maker::json::Value();
}

std::string jsonText(const std::string& text) { return maker::json::quote(text); }

void ToolLibraryRunTest::SetUp() {
    // The base SetUp comes first because it creates the temporary folder that the later runs use.
    ZovmakerRunTest::SetUp();
    lib = file("Kit.zov");
    writeToolLibrary(lib);
}

maker::json::Value ToolLibraryRunTest::run(const std::string& steps, int status) {
    // The path is quoted as a JSON string, while steps is pasted in as it is: zero or more JSON
    // objects separated by commas.
    const ProgramRun r = runRecipe("{\"open\": " + jsonText(lib) + ", \"steps\": [" + steps + "]}");
    EXPECT_EQ(r.status, status) << r.out;
    return reply(r);
}

maker::json::Value ToolLibraryRunTest::runNew(const std::string& newObject, const std::string& steps, int status) {
    const ProgramRun r = runRecipe("{\"new\": " + newObject + ", \"steps\": [" + steps + "]}");
    EXPECT_EQ(r.status, status) << r.out;
    return reply(r);
}

}  // namespace tw6::test
