// The undo bridge: every model command is one named step of the toolkit's
// undo manager, a group of commands is one step, a failing command leaves
// no step, and a command's size is counted in units of 1024 bytes.
#include "ui/editor/overlay/JuceZovHistorySink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw6::ui::zovedit {
namespace {

// Appends its letter to the library name; undo takes it off again. The
// journal records every perform and undo, in order.
class LetterCmd final : public logic::ZovCmd {
public:
    LetterCmd(char c, std::vector<std::string>& journal, bool succeeds = true, std::size_t size = 64,
              const char* label = "Letter")
        : letter(c), log(journal), ok(succeeds), held(size), label_(label) {}
    bool perform(logic::ZovEditModel& m) override {
        log.push_back(std::string("do ") + letter);
        if (!ok) return false;
        m.name.push_back(letter);
        return true;
    }
    bool undo(logic::ZovEditModel& m) override {
        log.push_back(std::string("undo ") + letter);
        if (m.name.empty() || m.name.back() != letter) return false;
        m.name.pop_back();
        return true;
    }
    std::size_t bytes() const override { return held; }
    const char* name() const override { return label_; }

private:
    char letter;
    std::vector<std::string>& log;
    bool ok;
    std::size_t held;
    const char* label_;
};

class UndoBridgeTest : public testing::Test {
protected:
    void SetUp() override { model.sink = &sink; }
    bool run(char c, bool succeeds = true, const char* label = "Letter") {
        return model.runCmd(std::make_unique<LetterCmd>(c, journal, succeeds, 64, label));
    }

    logic::ZovEditModel model;
    JuceZovHistorySink sink;
    std::vector<std::string> journal;
};

TEST_F(UndoBridgeTest, OneNamedStepPerCommand) {
    EXPECT_FALSE(sink.grouping);
    ASSERT_TRUE(run('a', true, "Move samples"));
    ASSERT_TRUE(run('b', true, "Mute sample"));
    EXPECT_EQ(model.name, "ab");
    EXPECT_EQ(model.editCount, 2u);
    EXPECT_EQ(sink.undoManager.getNumberOfUnitsTakenUpByStoredCommands(), 2);
    EXPECT_EQ(sink.undoManager.getUndoDescription(), "Mute sample");
    ASSERT_TRUE(sink.undoManager.undo());
    EXPECT_EQ(model.name, "a");
    EXPECT_EQ(sink.undoManager.getUndoDescription(), "Move samples");
    EXPECT_EQ(sink.undoManager.getRedoDescription(), "Mute sample");
    ASSERT_TRUE(sink.undoManager.undo());
    EXPECT_EQ(model.name, "");
    EXPECT_FALSE(sink.undoManager.canUndo());
    ASSERT_TRUE(sink.undoManager.redo());
    ASSERT_TRUE(sink.undoManager.redo());
    EXPECT_EQ(model.name, "ab");
}

TEST_F(UndoBridgeTest, AGroupOfManyCommandsIsOneStep) {
    // An import of 50 files runs 100 commands.
    sink.group("Import samples", [&] {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(run(static_cast<char>('a' + i % 26)));
    });
    EXPECT_FALSE(sink.grouping);
    EXPECT_EQ(model.name.size(), 100u);
    EXPECT_EQ(sink.undoManager.getUndoDescription(), "Import samples");
    journal.clear();
    ASSERT_TRUE(sink.undoManager.undo());
    EXPECT_EQ(model.name, "");
    EXPECT_FALSE(sink.undoManager.canUndo());
    ASSERT_EQ(journal.size(), 100u);
    EXPECT_EQ(journal.front(), std::string("undo ") + static_cast<char>('a' + 99 % 26));  // last first
    EXPECT_EQ(journal.back(), "undo a");
    // A command after the group is a step of its own.
    ASSERT_TRUE(sink.undoManager.redo());
    ASSERT_TRUE(run('z', true, "Rename dynamic"));
    EXPECT_EQ(sink.undoManager.getUndoDescription(), "Rename dynamic");
    ASSERT_TRUE(sink.undoManager.undo());
    EXPECT_EQ(model.name.size(), 100u);
}

TEST_F(UndoBridgeTest, FailingCommandsLeaveNoStep) {
    EXPECT_FALSE(run('x', false, "Move samples"));
    EXPECT_FALSE(sink.undoManager.canUndo());
    EXPECT_EQ(model.editCount, 1u);  // counted as attempted, like any command
    EXPECT_FALSE(sink.performCmd(nullptr, model));

    sink.group("Set dynamic placement", [&] {
        EXPECT_FALSE(run('x', false));
        EXPECT_FALSE(run('y', false));
    });
    EXPECT_FALSE(sink.undoManager.canUndo());

    // Inside a group a failure is simply absent; the others stay.
    sink.group("Set dynamic placement", [&] {
        EXPECT_TRUE(run('a'));
        EXPECT_FALSE(run('x', false));
        EXPECT_TRUE(run('b'));
    });
    EXPECT_EQ(model.name, "ab");
    ASSERT_TRUE(sink.undoManager.undo());
    EXPECT_EQ(model.name, "");
    EXPECT_FALSE(sink.undoManager.canUndo());

    // A named step begun for a failing command leaves no empty step behind.
    EXPECT_FALSE(run('x', false, "Delete sample"));
    EXPECT_TRUE(run('c', true, "Mute sample"));
    EXPECT_EQ(sink.undoManager.getUndoDescription(), "Mute sample");
}

TEST_F(UndoBridgeTest, NewCommandAfterUndoDiscardsRedo) {
    ASSERT_TRUE(run('a'));
    ASSERT_TRUE(run('b'));
    ASSERT_TRUE(sink.undoManager.undo());
    EXPECT_TRUE(sink.undoManager.canRedo());
    ASSERT_TRUE(run('c'));
    EXPECT_FALSE(sink.undoManager.canRedo());
    EXPECT_EQ(model.name, "ac");
}

TEST(UndoBridgeUnits, CommandBytesInUnitsOf1024) {
    const std::pair<std::size_t, int> cases[] = {
        {0, 1}, {1, 1}, {1023, 1}, {1024, 1}, {2047, 1}, {2048, 2}, {10u * 1024 * 1024, 10240},
        {std::size_t{1} << 62, std::numeric_limits<int>::max()},
    };
    for (const auto& [bytes, units] : cases) EXPECT_EQ(ZovCmdAction::unitsForBytes(bytes), units) << bytes;
    logic::ZovEditModel model;
    std::vector<std::string> journal;
    ZovCmdAction empty(nullptr, model);
    EXPECT_EQ(empty.getSizeInUnits(), 1);
    EXPECT_FALSE(empty.perform());
    EXPECT_FALSE(empty.undo());
    ZovCmdAction big(std::make_unique<LetterCmd>('a', journal, true, 10u * 1024 * 1024), model);
    EXPECT_EQ(big.getSizeInUnits(), 10240);
}

TEST(UndoBridgeUnits, OldestStepsGoOnlyBeyondTheUnitBudget) {
    logic::ZovEditModel model;
    JuceZovHistorySink sink;
    model.sink = &sink;
    std::vector<std::string> journal;
    // 100 small steps: far under 16384 units, so all stay.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(model.runCmd(std::make_unique<LetterCmd>('a', journal)));
    int steps = 0;
    while (sink.undoManager.undo()) ++steps;
    EXPECT_EQ(steps, 100);
    // 70 steps of 1 MiB each (1024 units): over budget, yet the newest 60 stay.
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(model.runCmd(std::make_unique<LetterCmd>('b', journal, true, 1024u * 1024)));
    steps = 0;
    while (sink.undoManager.undo()) ++steps;
    EXPECT_GE(steps, 60);
    EXPECT_LT(steps, 70);
}

}  // namespace
}  // namespace tw6::ui::zovedit
