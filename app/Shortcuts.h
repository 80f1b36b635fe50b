// The main window's command-key shortcuts. The command modifier is Control
// on this platform (Command on macOS); the texts shown to the user say so.
#pragma once

#include <span>
#include <string_view>

namespace tw6::maker {

enum class ShortcutAction { None, ShowSettings, NewLibrary, OpenLibrary, Save, SaveAs, Quit };

struct Shortcut {
    int key = 0;        // the key code; letters in upper case
    bool shift = false; // Shift must be held (read only where it matters)
    ShortcutAction action = ShortcutAction::None;
    std::string_view text;  // as shown to the user
};

// Every shortcut of the main window, in the order a menu would list them.
std::span<const Shortcut> shortcutTable();

// What a key press does. No key is used while a job runs or without the
// command modifier. Letters are compared by their upper-case code; other
// modifiers are not examined, except Shift, which turns Save into Save As.
ShortcutAction shortcutFor(int keyCode, bool command, bool shift, bool busy);

}  // namespace tw6::maker
