// A fixture for tests that run the built zovmaker as its users do: a folder
// of its own for the test's files, and a private temporary folder handed to
// the program as TMPDIR, which must hold nothing again after every run but
// the program's own, empty, folder for working copies.
#pragma once

#include "support/LibraryFiles.h"
#include "support/RunProgram.h"
#include "tool/JsonValue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tw6::test {

class ZovmakerRunTest : public ::testing::Test {
protected:
    // The built program's path; each test program of the tool's folder knows it.
    explicit ZovmakerRunTest(std::string program) : program_(std::move(program)) {}

    void SetUp() override;
    void TearDown() override;

    // Runs the program with a private TMPDIR; checks that the folder is empty
    // afterwards and that nothing was written to standard error.
    ProgramRun zovmaker(const std::vector<std::string>& args, const std::string& input = {});
    // `zovmaker run -` with the recipe text on standard input.
    ProgramRun runRecipe(const std::string& recipe) { return zovmaker({"run", "-"}, recipe); }
    // As zovmaker(), started by the shell after `limits` (for example
    // "ulimit -f 1024"), as a user with those limits runs it.
    ProgramRun zovmakerLimited(const std::string& limits, const std::vector<std::string>& args,
                               const std::string& input = {});
    // As zovmaker(), with `whileRunning` watching the child (see runProgram).
    ProgramRun zovmakerWatched(const std::vector<std::string>& args, const std::string& input,
                               const WhileRunning& whileRunning);
    // As zovmaker(), as a user whom permissions stop: nobody (uid and gid
    // 65534, no other groups) where the test runs as root, who may search
    // and list every folder. The test's folder and the private TMPDIR are
    // opened to that user.
    ProgramRun zovmakerUnprivileged(const std::vector<std::string>& args, const std::string& input = {});
    // The built program's path.
    const std::string& program() const { return program_; }

    // The reply parsed; a failed test when it is not JSON.
    static maker::json::Value reply(const ProgramRun& run);

    std::string file(const std::string& name) const { return dir_.file(name); }
    // Entries in the private temporary folder right now (see scratchEntries).
    std::size_t tmpEntries() const;

    TempDir dir_;
    std::filesystem::path tmp_;

private:
    std::string program_;
};

// The JSON string literal of a text (for building recipes).
std::string jsonText(const std::string& text);

// Step tests on the tool library (see ToolLibraries.h), written afresh as
// "Kit.zov" for every test.
class ToolLibraryRunTest : public ZovmakerRunTest {
protected:
    using ZovmakerRunTest::ZovmakerRunTest;

    void SetUp() override;

    // Runs the steps on the tool library; checks the exit status.
    maker::json::Value run(const std::string& steps, int status = 0);
    // Runs the steps on a new library made from the "new" object.
    maker::json::Value runNew(const std::string& newObject, const std::string& steps, int status = 0);

    std::string lib;
};

}  // namespace tw6::test
