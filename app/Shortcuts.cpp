#include "app/Shortcuts.h"

#include <array>

namespace tw6::maker {

namespace {

constexpr std::array<Shortcut, 6> kShortcuts{{
    {',', false, ShortcutAction::ShowSettings, "Ctrl+,"},
    {'N', false, ShortcutAction::NewLibrary, "Ctrl+N"},
    {'O', false, ShortcutAction::OpenLibrary, "Ctrl+O"},
    {'S', false, ShortcutAction::Save, "Ctrl+S"},
    {'S', true, ShortcutAction::SaveAs, "Ctrl+Shift+S"},
    // Where macOS quits from the application menu, Linux users press Ctrl+Q.
    {'Q', false, ShortcutAction::Quit, "Ctrl+Q"},
}};

constexpr int upperCase(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

}  // namespace

std::span<const Shortcut> shortcutTable() { return kShortcuts; }

ShortcutAction shortcutFor(int keyCode, bool command, bool shift, bool busy) {
    if (busy || !command) return ShortcutAction::None;
    const int key = upperCase(keyCode);
    for (const Shortcut& s : kShortcuts) {
        if (s.key != key) continue;
        // Only S tells Shift apart; the other keys work with or without it.
        if (key == 'S' && s.shift != shift) continue;
        return s.action;
    }
    return ShortcutAction::None;
}

}  // namespace tw6::maker
