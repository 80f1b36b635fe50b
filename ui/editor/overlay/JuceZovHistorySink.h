// The desktop program's history sink: every command of the editable model
// becomes one action of the toolkit's undo manager, in a transaction named
// after the command, so Undo and Redo step through library edits by name.
// A caller that must make several commands one step sets `grouping` around
// them (begin a named transaction, set it, run, clear it, begin an unnamed
// transaction).
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

#include "editing/ZovCmd.h"
#include "editing/ZovEditModel.h"

namespace tw6::ui::zovedit {

// One command as an undoable action; never merged with its neighbours.
class ZovCmdAction : public juce::UndoableAction {
public:
    ZovCmdAction(std::unique_ptr<logic::ZovCmd> command, logic::ZovEditModel& target)
        : cmd(std::move(command)), model(target) {}

    bool perform() override { return cmd != nullptr && cmd->perform(model); }
    bool undo() override { return cmd != nullptr && cmd->undo(model); }
    // Units of 1024 bytes, at least 1, so 16384 units bound the history to
    // 16 MiB of command memory like the model's own history.
    int getSizeInUnits() override { return cmd == nullptr ? 1 : unitsForBytes(cmd->bytes()); }

    static int unitsForBytes(std::size_t bytes);

    std::unique_ptr<logic::ZovCmd> cmd;
    logic::ZovEditModel& model;
};

class JuceZovHistorySink : public logic::ZovHistorySink {
public:
    static constexpr int kMaxUnits = 16384;
    static constexpr int kMinTransactions = 60;

    JuceZovHistorySink() = default;
    bool performCmd(std::unique_ptr<logic::ZovCmd> cmd, logic::ZovEditModel& model) override;

    // Runs `body` with every command it runs gathered into one undo step
    // named `name`.
    template <typename Body>
    void group(const juce::String& name, Body&& body) {
        undoManager.beginNewTransaction(name);
        grouping = true;
        body();
        grouping = false;
        undoManager.beginNewTransaction();
    }

    juce::UndoManager undoManager{kMaxUnits, kMinTransactions};
    bool grouping = false;
};

}  // namespace tw6::ui::zovedit
