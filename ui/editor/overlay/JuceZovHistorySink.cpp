#include "ui/editor/overlay/JuceZovHistorySink.h"

#include <limits>

namespace tw6::ui::zovedit {

int ZovCmdAction::unitsForBytes(std::size_t bytes) {
    const std::size_t units = bytes / 1024;
    if (units == 0) return 1;
    return units > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                               : static_cast<int>(units);
}

bool JuceZovHistorySink::performCmd(std::unique_ptr<logic::ZovCmd> cmd, logic::ZovEditModel& model) {
    if (cmd == nullptr) return false;
    if (!grouping) {
        const char* label = cmd->name();
        undoManager.beginNewTransaction(juce::String::fromUTF8(label != nullptr ? label : ""));
    }
    // The manager performs at once and keeps the action only when the
    // command succeeded; a failing command leaves no step.
    return undoManager.perform(new ZovCmdAction(std::move(cmd), model));
}

}  // namespace tw6::ui::zovedit
