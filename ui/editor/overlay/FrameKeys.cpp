/*
 * Maps one key press to at most one editor action, testing Escape, then undo and redo, then the
 * delete keys.
 */
#include "ui/editor/overlay/FrameKeys.h"

namespace tw6::ui::zovedit::logic {

FrameKey frameKeyFor(const juce::KeyPress& key, bool levelPanelOpen) {
    const juce::ModifierKeys mods = key.getModifiers();
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey) {
        const bool anyModifier = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
        return levelPanelOpen && !anyModifier ? FrameKey::CloseLevelPanel : FrameKey::None;
    }
    // JUCE reads Command as Ctrl on Windows and Linux, so Ctrl+Z undoes there.
    if ((code == 'Z' || code == 'z') && mods.isCommandDown()) return mods.isShiftDown() ? FrameKey::Redo : FrameKey::Undo;
    // Modifiers are not looked at here: Shift+Delete deletes too.
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) return FrameKey::DeleteSelection;
    return FrameKey::None;
}

}  // namespace tw6::ui::zovedit::logic
