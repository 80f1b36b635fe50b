// The edit-sample step inside a Session, for what a run cannot set up: a
// sample whose stored playback end is 0 (the whole recording), and a sample
// whose audio is gone.
#include "tool/Session.h"

#include "editing/ZovEditModel.h"
#include "support/PrivateTmpDir.h"
#include "support/LibraryFiles.h"
#include "support/ToolLibraries.h"
#include "tool/JsonParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace tw6::maker::cli {
namespace {

namespace fs = std::filesystem;

// dir_ is declared first, so it is destroyed last and the library's directory outlives the session
// that opened it.
class EditSampleStepTest : public ::testing::Test {
protected:
    // tmp_ must exist before its path goes to PrivateTmpDir, and the library must be written
    // before the session opens it. A fatal failure here makes gtest skip the test body.
    void SetUp() override {
        tmp_ = dir_.path() / "tmp";
        fs::create_directory(tmp_);
        privateTmp_.emplace(tmp_.string());
        lib_ = (dir_.path() / "Kit.zov").string();
        test::writeToolLibrary(lib_);
        Failure f;
        ASSERT_TRUE(session_.open(lib_, f)) << f.message;
    }
    void TearDown() override { privateTmp_.reset(); }
    std::optional<json::Value> step(const std::string& text, Failure& f) {
        auto parsed = json::parse(text);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that has a result.
        EXPECT_TRUE(parsed.ok()) << text;
        return session_.runStep(parsed.value(), f);
    }

    test::TempDir dir_;
    fs::path tmp_;
    std::optional<test::PrivateTmpDir> privateTmp_;
    std::string lib_;
    Session session_{AudioReader{}};
};

TEST_F(EditSampleStepTest, AStoredEndOfZeroIsTheWholeRecording) {
    // The zero is written straight into the model, past the steps, so it adds no undo entry of its
    // own.
    session_.editModel().liveChip(1)->playbackEnd = 0;
    Failure f;
    const auto r = step("{\"do\": \"edit-sample\", \"samples\": 1, \"fadeShape\": \"linear\"}", f);
    ASSERT_TRUE(r) << f.message;
    // The reply gives the end in use, 4410, while the model still holds 0; a step that changes
    // nothing must not store the one over the other.
    EXPECT_EQ(r->dump(),
              "{\n  \"samples\": [\n    {\n      \"uid\": 1,\n      \"playbackStart\": 0,\n      \"playbackEnd\": 4410,\n"
              "      \"processed\": false,\n      \"changed\": false\n    }\n  ]\n}\n");
    EXPECT_TRUE(session_.history->undoList.empty());
    EXPECT_EQ(session_.editModel().liveChip(1)->playbackEnd, 0u);

    // A real change of the bounds is made against the whole recording.
    const auto moved = step("{\"do\": \"edit-sample\", \"samples\": 1, \"end\": 4000}", f);
    ASSERT_TRUE(moved) << f.message;
    EXPECT_TRUE(moved->find("samples")->items[0].find("changed")->boolean);
    EXPECT_EQ(session_.editModel().liveChip(1)->playbackEnd, 4000u);
}

TEST_F(EditSampleStepTest, ASampleWithoutAudioIsUnreadable) {
    ASSERT_TRUE(fs::remove(session_.workingCopies.front()));
    Failure f;
    // Naming sample 3 as well shows that one unreadable sample refuses the whole step: no reply
    // and no undo entry.
    EXPECT_FALSE(step("{\"do\": \"edit-sample\", \"samples\": [1, 3], \"start\": 5}", f));
    EXPECT_EQ(f.code, "unreadable");
    EXPECT_EQ(f.message, "The audio of sample 1 could not be read.");
    EXPECT_TRUE(session_.history->undoList.empty());
}

}  // namespace
}  // namespace tw6::maker::cli
