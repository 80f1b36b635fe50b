/*
 * Derives every control's enabled and visible flags from one set of facts and keeps no state
 * between calls.
 */
#include "app/ShellControls.h"

namespace tw6::maker {

ShellControls shellControls(const ShellFacts& facts) {
    const bool idle = !facts.busy;
    ShellControls out;
    out.open = {idle, true};
    out.importFolder = {idle && facts.mounted, true};
    out.saveAs = {idle && facts.mounted, true};
    out.undo = {idle && facts.hasUndoManager && facts.canUndo, true};
    out.redo = {idle && facts.hasUndoManager && facts.canRedo, true};
    out.settings = {idle, true};
    out.importReport = {idle, true};
    out.newLibrary = {idle, !facts.mounted};
    // Visibility alone gates CANCEL: its enabled flag stays true even while it is hidden.
    out.cancel = {true, facts.busy && facts.cancellable};
    out.overlayEnabled = idle;
    return out;
}

}  // namespace tw6::maker
