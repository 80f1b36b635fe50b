// Which of the main window's buttons are enabled and shown, and whether the
// library editor takes input: all of it follows from the worker slot's state,
// whether a library is mounted and what the current undo manager can do.
#pragma once

namespace tw6::maker {

// The facts the rules read, gathered on the message thread.
struct ShellFacts {
    bool busy = false;         // a job holds the worker slot
    bool cancellable = false;  // the running job is an import
    bool mounted = false;      // a library editor is mounted
    bool hasUndoManager = false;
    bool canUndo = false;      // read only when hasUndoManager
    bool canRedo = false;      // read only when hasUndoManager
};

struct ControlState {
    bool enabled = false;
    bool visible = false;

    bool operator==(const ControlState&) const = default;
};

struct ShellControls {
    ControlState open;
    ControlState importFolder;
    ControlState saveAs;
    ControlState undo;
    ControlState redo;
    ControlState settings;
    ControlState importReport;
    ControlState newLibrary;  // NEW ZOV of the empty state
    ControlState cancel;      // CANCEL of the status row
    bool overlayEnabled = false;

    bool operator==(const ShellControls&) const = default;
};

// While a job runs nothing but CANCEL (shown for an import only) takes a
// click, so no second job and no edit can start under a running one.
ShellControls shellControls(const ShellFacts& facts);

}  // namespace tw6::maker
