/*
 * Words the drop hint from the hovered band's name and records that column in the editor's model
 * before the relayout.
 */
#include "app/FileDrop.h"

namespace tw6::maker {

juce::String dropHint(const ui::zovedit::logic::ZovEditModel& model, int column) {
    // A position past the last band, such as 3 with three bands, gets this text too.
    if (column < 0 || static_cast<std::size_t>(column) >= model.bands.size())
        return "Drop to auto-sort samples into dynamic groups";
    const std::string& name = model.bands[static_cast<std::size_t>(column)].name;
    return "Drop all samples into " + juce::String::fromUTF8(name.c_str(), static_cast<int>(name.size()));
}

int dropColumnAt(const ui::zovedit::ZovEditOverlay& editor, juce::Point<int> pointInEditor) {
    return editor.columnAt(pointInEditor);
}

void showDropTarget(ui::zovedit::ZovEditOverlay& editor, int column) {
    editor.model().dropTargetGroup = column;
    editor.relayoutBounds();
}

}  // namespace tw6::maker
