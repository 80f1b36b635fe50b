#include "support/ToolRuns.h"

#include "tool/JsonParser.h"

#include <cstdlib>

namespace tw6::test {

namespace fs = std::filesystem;

void ZovmakerRunTest::SetUp() {
    tmp_ = dir_.path() / "tmp";
    fs::create_directory(tmp_);
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
}

void ZovmakerRunTest::TearDown() {
    EXPECT_EQ(tmpEntries(), 0u) << "a working copy was left behind";
}

std::size_t ZovmakerRunTest::tmpEntries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp_), fs::directory_iterator()));
}

ProgramRun ZovmakerRunTest::zovmaker(const std::vector<std::string>& args, const std::string& input) {
    setenv("TMPDIR", tmp_.c_str(), 1);
    ProgramRun run = runProgram(program_, args, input);
    if (oldTmp_) {
        setenv("TMPDIR", oldTmp_->c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_EQ(tmpEntries(), 0u) << "a working copy outlived the run";
    EXPECT_EQ(run.err, "");
    return run;
}

maker::json::Value ZovmakerRunTest::reply(const ProgramRun& run) {
    auto parsed = maker::json::parse(run.out);
    EXPECT_TRUE(parsed.ok()) << run.out;
    return parsed.ok() ? parsed.value() : maker::json::Value();
}

std::string jsonText(const std::string& text) { return maker::json::quote(text); }

}  // namespace tw6::test
