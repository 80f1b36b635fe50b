/*
 * Checks how a shell's state decides which controls are enabled and which are shown. Each test
 * passes a state to shellControls and compares the ControlState values that come back, whose first
 * flag is enabled and second is visible. The cases go from idle without a library, through a
 * mounted library, to a running job, which overrides the other two.
 */
#include "app/ShellControls.h"

#include <gtest/gtest.h>

namespace tw6::maker {
namespace {

constexpr ControlState kOn{true, true};
constexpr ControlState kOffShown{false, true};

TEST(ShellControls, NoLibraryIdle) {
    const ShellControls c = shellControls({});
    EXPECT_EQ(c.open, kOn);
    EXPECT_EQ(c.importFolder, kOffShown);
    EXPECT_EQ(c.saveAs, kOffShown);
    EXPECT_EQ(c.undo, kOffShown);
    EXPECT_EQ(c.redo, kOffShown);
    EXPECT_EQ(c.settings, kOn);
    EXPECT_EQ(c.importReport, kOn);
    EXPECT_EQ(c.newLibrary, kOn);
    // Only visibility is checked here, so the enabled flag of a hidden cancel control is left
    // open.
    EXPECT_FALSE(c.cancel.visible);
    EXPECT_TRUE(c.overlayEnabled);
}

TEST(ShellControls, MountedLibraryFollowsTheUndoManager) {
    struct Case {
        bool hasUndo, canUndo, canRedo;
        bool undoOn, redoOn;
    };
    const Case cases[] = {
        {false, true, true, false, false},  // no manager: its answers are not read
        {true, false, false, false, false},
        {true, true, false, true, false},
        {true, false, true, false, true},
        {true, true, true, true, true},
    };
    for (const Case& k : cases) {
        // The positional flags are busy, cancellable, mounted, hasUndo, canUndo and canRedo, so
        // reordering the state's fields would silently change what these cases mean.
        const ShellControls c = shellControls({false, false, true, k.hasUndo, k.canUndo, k.canRedo});
        EXPECT_EQ(c.undo, (ControlState{k.undoOn, true}));
        EXPECT_EQ(c.redo, (ControlState{k.redoOn, true}));
        EXPECT_EQ(c.importFolder, kOn);
        EXPECT_EQ(c.saveAs, kOn);
        EXPECT_EQ(c.newLibrary, (ControlState{true, false}));  // gone once a library is mounted
        EXPECT_TRUE(c.overlayEnabled);
    }
}

TEST(ShellControls, BusyDisablesEverythingButCancel) {
    for (bool mounted : {false, true}) {
        for (bool cancellable : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mounted " << mounted << " cancellable " << cancellable);
            // Undo and redo are both available here, so busy alone must be what turns them off.
            const ShellControls c = shellControls({true, cancellable, mounted, true, true, true});
            for (const ControlState* s : {&c.open, &c.importFolder, &c.saveAs, &c.undo, &c.redo, &c.settings,
                                          &c.importReport}) {
                EXPECT_EQ(*s, kOffShown);
            }
            EXPECT_FALSE(c.newLibrary.enabled);
            EXPECT_EQ(c.newLibrary.visible, !mounted);
            EXPECT_EQ(c.cancel, (ControlState{true, cancellable}));  // only an import can be cancelled
            EXPECT_FALSE(c.overlayEnabled);
        }
    }
}

}  // namespace
}  // namespace tw6::maker
