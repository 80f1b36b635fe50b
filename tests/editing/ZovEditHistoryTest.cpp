/*
 * Checks which commands the edit history holds and how the model's edit counter moves when
 * commands run, fail or are undone. A probe command reports whatever size it is given without
 * allocating it, so limits counted in MiB cost nothing to test. Commands enter either straight
 * through the history's performCmd or through the model's runCmd. runCmd adds a count of its own
 * and hands the command to an installed sink, or to the history when there is none.
 */
#include "editing/ZovCmd.h"

#include <gtest/gtest.h>

#include "editing/ZovEditModel.h"
#include "support/EditModelFixtures.h"

namespace tw6::ui::zovedit::logic {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// A command of a given size that records its calls; it changes the model
// the way every command does, one edit per successful perform and undo.
class ProbeCmd final : public ZovCmd {
public:
    ProbeCmd(std::size_t size, int tag, bool succeeds = true) : size_(size), tag_(tag), succeeds_(succeeds) {}
    bool perform(ZovEditModel& model) override {
        ++performs;
        // A refused perform leaves before the counter moves, so the command itself adds nothing,
        // yet the attempt still shows in performs.
        if (!succeeds_) return false;
        ++model.editCount;
        return true;
    }
    bool undo(ZovEditModel& model) override {
        ++model.editCount;
        return true;
    }
    std::size_t bytes() const override { return size_; }
    const char* name() const override { return "Probe"; }
    int tag() const { return tag_; }
    int performs = 0;

private:
    std::size_t size_;
    int tag_;
    bool succeeds_;
};

std::vector<int> keptTags(const ZovEditHistory& h) {
    std::vector<int> out;
    // The cast is unchecked, so this may only read a history filled with ProbeCmd objects. Tags
    // come out oldest first.
    for (const auto& held : h.kept()) out.push_back(static_cast<const ProbeCmd&>(*held.command).tag());
    return out;
}

TEST(ZovEditHistory, Bounds) {
    struct Case {
        const char* what;
        std::vector<std::size_t> sizes;  // performed in order, tagged 0, 1, ...
        std::vector<int> kept;
    };
    // One command over the limit: tags 0 to 60 go in and tag 0 has to fall out, which leaves 1 to
    // 60.
    std::vector<std::size_t> many(61, 100);
    std::vector<int> newest60;
    for (int i = 1; i <= 60; ++i) newest60.push_back(i);
    const Case cases[] = {
        {"61 small commands: the 60 newest stay", many, newest60},
        {"three of 8 MiB: 24 MiB drops the first, 16 MiB is not over", {8 * kMiB, 8 * kMiB, 8 * kMiB}, {1, 2}},
        {"one of 20 MiB is kept", {20 * kMiB}, {0}},
        {"a large newest command pushes out every older one", {kMiB, kMiB, 20 * kMiB}, {2}},
        {"16 MiB plus one byte over two commands", {16 * kMiB, 1}, {1}},
    };
    // Both limits drop from the old end, and the newest command stays even when it alone is over
    // 16 MiB.
    for (const Case& c : cases) {
        ZovEditModel model;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_TRUE(model.history.performCmd(std::make_unique<ProbeCmd>(c.sizes[i], int(i)), model));
        }
        EXPECT_EQ(keptTags(model.history), c.kept) << c.what;
        for (const auto& held : model.history.kept()) EXPECT_EQ(held.bytes, held.command->bytes());
    }
}

TEST(ZovEditHistory, RefusedAndNullCommandsAreNotRecorded) {
    ZovEditModel model;
    EXPECT_FALSE(model.history.performCmd(nullptr, model));
    EXPECT_FALSE(model.runCmd(nullptr));
    EXPECT_EQ(model.editCount, 1u);  // runCmd counts even what it cannot hand on
    EXPECT_FALSE(model.runCmd(std::make_unique<ProbeCmd>(10, 0, false)));
    EXPECT_EQ(model.editCount, 2u);
    EXPECT_TRUE(model.history.kept().empty());
}

TEST(ZovEditHistory, RunCmdCounters) {
    ZovEditModel model;
    test::UndoSink sink;
    model.sink = &sink;
    auto cmd = std::make_unique<ProbeCmd>(10, 0);
    // Ownership moves away below; the raw pointer stays usable because the sink keeps the command
    // for undo.
    ProbeCmd* probe = cmd.get();
    // A new command that succeeds adds 2: one from runCmd, one from perform.
    EXPECT_TRUE(model.runCmd(std::move(cmd)));
    EXPECT_EQ(model.editCount, 2u);
    EXPECT_EQ(probe->performs, 1);
    EXPECT_TRUE(model.history.kept().empty()) << "an installed sink leaves the history alone";
    // Undo and redo add 1 each, and the count never goes back.
    EXPECT_TRUE(sink.undo(model));
    EXPECT_EQ(model.editCount, 3u);
    EXPECT_TRUE(sink.redo(model));
    EXPECT_EQ(model.editCount, 4u);
    EXPECT_TRUE(sink.undo(model));
    // Undo brought the content back but moved the count on to 5, so the model still reads as
    // changed until it is marked saved.
    EXPECT_TRUE(model.hasUnsavedChanges());
    model.markSaved();
    EXPECT_FALSE(model.hasUnsavedChanges());
    model.sink = nullptr;
    EXPECT_TRUE(model.runCmd(std::make_unique<ProbeCmd>(10, 1)));
    EXPECT_EQ(model.history.kept().size(), 1u);
    EXPECT_TRUE(model.hasUnsavedChanges());
}

}  // namespace
}  // namespace tw6::ui::zovedit::logic
