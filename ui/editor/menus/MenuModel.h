// A popup menu as plain data: what the editor's menus offer is computed by
// pure functions into these entries, tested without a popup, and turned into
// a juce::PopupMenu only when it is shown. Ids are what the menu returns; 0
// always means the menu was dismissed.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace tw6::ui::zovedit::logic {

struct MenuEntry {
    enum class Kind { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    int id = 0;                       // Item only
    std::string text;                 // Item and Submenu (UTF-8)
    bool enabled = true;
    bool ticked = false;
    std::vector<MenuEntry> children;  // Submenu only

    static MenuEntry item(int id, std::string text, bool enabled = true, bool ticked = false) {
        return {Kind::Item, id, std::move(text), enabled, ticked, {}};
    }
    static MenuEntry separator() { return {Kind::Separator, 0, {}, true, false, {}}; }
    static MenuEntry submenu(std::string text, std::vector<MenuEntry> children) {
        return {Kind::Submenu, 0, std::move(text), true, false, std::move(children)};
    }
};

// The entries as a toolkit menu, in order.
inline juce::PopupMenu toPopupMenu(const std::vector<MenuEntry>& entries) {
    juce::PopupMenu menu;
    for (const MenuEntry& e : entries) {
        switch (e.kind) {
            case MenuEntry::Kind::Item:
                menu.addItem(e.id, juce::String::fromUTF8(e.text.c_str()), e.enabled, e.ticked);
                break;
            case MenuEntry::Kind::Separator: menu.addSeparator(); break;
            case MenuEntry::Kind::Submenu:
                menu.addSubMenu(juce::String::fromUTF8(e.text.c_str()), toPopupMenu(e.children), e.enabled);
                break;
        }
    }
    return menu;
}

// The item with this id anywhere in the entries, or null.
inline const MenuEntry* findMenuItem(const std::vector<MenuEntry>& entries, int id) {
    for (const MenuEntry& e : entries) {
        if (e.kind == MenuEntry::Kind::Item && e.id == id) return &e;
        if (e.kind == MenuEntry::Kind::Submenu)
            if (const MenuEntry* inner = findMenuItem(e.children, id)) return inner;
    }
    return nullptr;
}

}  // namespace tw6::ui::zovedit::logic
