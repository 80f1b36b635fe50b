/*
 * Checks the mapping from a key press to a shell action, and that the published shortcut table
 * agrees with it. shortcutFor takes the key, whether the command modifier is down, whether Shift
 * is down, and whether the shell is busy.
 */
#include "app/Shortcuts.h"

#include <gtest/gtest.h>

namespace tw6::maker {
namespace {

using A = ShortcutAction;

TEST(Shortcuts, CommandKeysWhenIdle) {
    struct Case {
        int key;
        bool shift;
        A want;
    };
    // Letters come in both cases because either may arrive, with or without Shift. Only S gives a
    // different action with Shift: Save becomes SaveAs.
    const Case cases[] = {
        {',', false, A::ShowSettings}, {',', true, A::ShowSettings},  // Shift is not examined
        {'N', false, A::NewLibrary},   {'n', false, A::NewLibrary},   {'N', true, A::NewLibrary},
        {'O', false, A::OpenLibrary},  {'o', true, A::OpenLibrary},   {'S', false, A::Save},
        {'s', false, A::Save},         {'S', true, A::SaveAs},        {'s', true, A::SaveAs},
        {'Q', false, A::Quit},         {'q', false, A::Quit},         {'q', true, A::Quit},
        {'Z', false, A::None},         {'.', false, A::None},         {'1', false, A::None},
        {0, false, A::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " shift " << c.shift);
        EXPECT_EQ(shortcutFor(c.key, true, c.shift, false), c.want);
    }
}

TEST(Shortcuts, NothingWithoutCommandOrWhileBusy) {
    // Each table entry must yield its own action when idle, then None once command is missing,
    // busy is set, or both.
    for (const Shortcut& s : shortcutTable()) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(shortcutFor(s.key, true, s.shift, false), s.action);  // the table is what answers
        EXPECT_EQ(shortcutFor(s.key, false, s.shift, false), A::None);
        EXPECT_EQ(shortcutFor(s.key, true, s.shift, true), A::None);
        EXPECT_EQ(shortcutFor(s.key, false, s.shift, true), A::None);
    }
}

TEST(Shortcuts, TextsSayCtrl) {
    // Asserted rather than expected, so the test stops before indexing a shorter table.
    ASSERT_EQ(shortcutTable().size(), 6u);
    for (const Shortcut& s : shortcutTable()) EXPECT_EQ(s.text.substr(0, 5), "Ctrl+");
    EXPECT_EQ(shortcutTable()[4].text, "Ctrl+Shift+S");
    EXPECT_EQ(shortcutTable().back().text, "Ctrl+Q");
}

}  // namespace
}  // namespace tw6::maker
