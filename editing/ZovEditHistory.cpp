/*
 * Performs a command and keeps it, then drops from the old end until both bounds hold; a null or
 * failed command leaves the history as it was.
 */
#include "editing/ZovCmd.h"

namespace tw6::ui::zovedit::logic {

bool ZovEditHistory::performCmd(std::unique_ptr<ZovCmd> cmd, ZovEditModel& model) {
    if (!cmd) return false;
    if (!cmd->perform(model)) return false;
    const std::size_t b = cmd->bytes();
    kept_.push_back(Held{std::move(cmd), b});
    auto overBytes = [this] {
        if (kept_.size() < 2) return false;  // the newest is kept however large
        // Summed anew for each check; the count test runs first, so at most 60 entries are added
        // up.
        std::size_t sum = 0;
        for (const Held& h : kept_) sum += h.bytes;
        return sum > kMaxBytes;
    };
    while (kept_.size() > kMaxCommands || overBytes()) kept_.pop_front();
    return true;
}

}  // namespace tw6::ui::zovedit::logic
