// An undoable edit of the editable library model, the receiver that every new
// edit is handed to, and the model's own bounded history of performed edits.
// A command holds what it needs to apply and to take back its change (uids,
// group ids, position keys, copies of removed definitions), never references
// into the model, so it stays valid while other commands come and go.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

namespace tw6::ui::zovedit::logic {

struct ZovEditModel;

// Performed once, then undone and performed again any number of times, in
// strict alternation and always on the same model: a command keeps only what
// takes the model back to the state just before it and does not check that
// the model still is in the state it left.
class ZovCmd {
public:
    virtual ~ZovCmd() = default;
    // Applies the change; false when it could not be applied.
    virtual bool perform(ZovEditModel& model) = 0;
    // Takes the change back; false when it could not be taken back.
    virtual bool undo(ZovEditModel& model) = 0;
    // An estimate of the memory the command holds, for bounding a history.
    virtual std::size_t bytes() const = 0;
    // The undo label: a fixed English text.
    virtual const char* name() const = 0;
};

// Receives every new command. performCmd performs it at once, exactly once;
// a command whose perform fails is destroyed and false comes back; a command
// that succeeded is kept for undo (or dropped under the sink's own bounds)
// and true comes back. A null command gives false.
class ZovHistorySink {
public:
    virtual ~ZovHistorySink() = default;
    virtual bool performCmd(std::unique_ptr<ZovCmd> cmd, ZovEditModel& model) = 0;
};

// The sink every model carries, used while no other is installed. It offers
// no undo of its own: it keeps performed commands within fixed bounds so that
// a long edit does not pile up memory, the oldest going first.
class ZovEditHistory : public ZovHistorySink {
public:
    // At most this many commands are kept...
    static constexpr std::size_t kMaxCommands = 60;
    // ...and, while two or more are kept, at most this many bytes in all: an
    // added sample's command holds a copy of its encoded audio.
    static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;

    struct Held {
        std::unique_ptr<ZovCmd> command;
        std::size_t bytes = 0;  // taken right after the command was performed
    };

    bool performCmd(std::unique_ptr<ZovCmd> cmd, ZovEditModel& model) override;

    // Destroys every kept command.
    void clear() { kept_.clear(); }
    const std::deque<Held>& kept() const { return kept_; }

private:
    std::deque<Held> kept_;  // oldest first
};

}  // namespace tw6::ui::zovedit::logic
