// The undoable change of a document's collection and description. They are
// the Session's overrides of what the library stores, not part of the edit
// model, so the command changes the Session and ignores the model it is
// handed; the History files it like any other command of a step.
#pragma once

#include "editing/ZovCmd.h"
#include "format/MtadChunk.h"
#include "tool/Session.h"

namespace tw6::maker::cli {

// Puts the overrides of `info` on the metadata a save writes: a present text
// replaces the library's own, an empty one removes it, an absent one leaves it.
void applyInfo(const Session::Info& info, fmt::MtadModel& mtad);

class SetInfoCmd final : public ui::zovedit::logic::ZovCmd {
public:
    Session* session = nullptr;  // not owned; outlives its History
    Session::Info before;
    Session::Info after;

    bool perform(ui::zovedit::logic::ZovEditModel&) override { return apply(after); }
    bool undo(ui::zovedit::logic::ZovEditModel&) override { return apply(before); }
    std::size_t bytes() const override { return infoBytes(before) + infoBytes(after) + 144; }
    const char* name() const override { return "Set zov info"; }

private:
    static std::size_t infoBytes(const Session::Info& info) {
        return (info.collection ? info.collection->size() : 0) + (info.description ? info.description->size() : 0);
    }
    bool apply(const Session::Info& info) const {
        if (session == nullptr) return false;
        session->current = info;
        return true;
    }
};

}  // namespace tw6::maker::cli
