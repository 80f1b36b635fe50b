#!/usr/bin/env bash
# The program's dialogs by keys, typed as a user types them. The new-library
# dialog takes the keys as it opens: Escape cancels it, and a name typed
# over "Untitled" and Return make the library. The editor's keys right after
# the program's own dialogs close, never preceded by a click on the canvas:
# after the folder chooser and the import it starts, a cancelled Save As
# (whose dialog proposes the name typed in the new-library dialog), a
# successful one and one onto a named pipe (refused at once, with no overwrite
# question first), Ctrl+Z undoes and Ctrl+Shift+Z redoes at once. Then Ctrl+Q:
# with unsaved edits it asks Save / Discard / Cancel, Cancel keeps the
# program running and Save saves, then quits; with nothing to lose it quits
# at once. A group name typed into the rename box and saved with Ctrl+S
# while the box is open is in the file, and Ctrl+Q then quits without a
# question. Each step waits for the program's own sign (see common.sh).
#
# usage: dialog_keys.sh ZOV_RUDOD ZOVMAKER [SHOTS_KEEP_DIR]
# shellcheck source=common.sh
source "$(cd "$(dirname "$0")" && pwd)/common.sh"
e2e_begin "$@"

SAVED="$WORK/home/Documents/e2e-keys.zov"

# Whether an undo step other than $1 has come on top since the mark.
undo_moved_from() {
  local line
  while IFS= read -r line; do
    [ "$line" != "undo: $1" ] && return 0
  done < <(lines_since_mark | grep -E '^undo:' || true)
  return 1
}

# Ctrl+Z, then Ctrl+Shift+Z, right after $1 (what just closed): the undo
# step on top goes, then comes back.
undo_and_redo_after() {
  local after="$1" top
  top="$(trace_value undo)"
  [ -n "$top" ] || die "nothing to undo after $after"
  mark
  chord ctrl z
  poll_until "Ctrl+Z after $after" undo_moved_from "$top" ||
    die "Ctrl+Z did nothing after $after (\"$top\" is still the step on top)"
  mark
  chord ctrl+shift z
  wait_trace "undo: $(literal "$top")" "Ctrl+Shift+Z redoing \"$top\" after $after"
  echo "ok: Ctrl+Z and Ctrl+Shift+Z after $after"
}

# ---- the new-library dialog by keys alone: Escape cancels, Return creates ----
start_app
before="$(trace_value status)"
open_new_dialog
mark
keys Escape
wait_dialog_closed "New ZOV"
[ -z "$(trace_value groups)" ] || die "Escape in the new-library dialog made a library of $(trace_value groups) groups"
[ "$(trace_value status)" = "$before" ] || die "Escape in the new-library dialog set the status line to \"$(trace_value status)\""
new_library "E2E Keys"
wait_trace "groups: 4" "the new library's four dynamic groups"
[ "$(trace_value samples)" = 0 ] || die "the new library holds $(trace_value samples) samples"
echo "ok: the new-library dialog by keys alone"

# ---- a library, imported through the folder chooser ----
import_fixture_folder
undo_and_redo_after "the folder chooser and its import"

# ---- Save As, cancelled ----
mark
click_at "$MAIN" "${SAVE_AS[@]}"
wait_dialog "Save zov" "the save dialog after SAVE AS"
# Its file box proposes the library's name, the one typed in the
# new-library dialog.
click_at "$WINDOW" 300 437
wait_trace "field: E2E Keys\.zov" "the save dialog proposing the name typed in the new-library dialog"
mark
click_at "$WINDOW" 455 476  # its Cancel button, left of Save (see file_dialog)
wait_dialog_closed "Save zov"
undo_and_redo_after "a cancelled Save As"

# ---- Save As, saved ----
mark
click_at "$MAIN" "${SAVE_AS[@]}"
wait_dialog "Save zov" "the save dialog after SAVE AS"
file_dialog "Save zov" "$SAVED" return
wait_saved "$SAVED"
undo_and_redo_after "a successful Save As"
shot after-save

# ---- Save As onto a named pipe: refused at once, nothing asked before ----
PIPE="$WORK/home/Documents/e2e-pipe.zov"
mkfifo "$PIPE"
mark
click_at "$MAIN" "${SAVE_AS[@]}"
wait_dialog "Save zov" "the save dialog after SAVE AS"
file_dialog_answer "Save zov" "$PIPE" return
wait_trace "modal: (Cannot save zov|File already exists)" "the answer to a save onto a named pipe"
[ "$TRACE_LINE" = "modal: Cannot save zov" ] || die "a save onto a named pipe asked \"${TRACE_LINE#modal: }\" before it was refused"
# The status line says the refusal too, set before its box: not the "Saved
# e2e-keys.zov" of the save before, which would stand beside the box as if
# this save had succeeded.
REFUSED="Cannot save zov: $PIPE is a named pipe, not a zov file. Choose a file name for the zov."
[ "$(trace_value status)" = "$REFUSED" ] ||
  die "beside the refusal of a save onto a named pipe the status line reads \"$(trace_value status)\""
shot pipe-refused
mark
keys Return  # OK
wait_trace "modal: *" "the end of the refusal" "modal: .+"
[ -p "$PIPE" ] || die "the named pipe did not stay as it was"
[ "$(trace_value status)" = "$REFUSED" ] ||
  die "once the refusal was answered the status line reads \"$(trace_value status)\", not the refusal"
undo_and_redo_after "a Save As refused"

# ---- Ctrl+Q with unsaved edits: Cancel, then Save ----
# The undo and redo above count as edits since the save.
mark
chord ctrl q
wait_dialog "Unsaved changes" "the unsaved-changes question after Ctrl+Q"
shot quit-question
mark
keys Escape  # Cancel
wait_dialog_closed "Unsaved changes"
app_alive || die "Cancel let the program end"
undo_and_redo_after "the unsaved-changes question, cancelled"
# A save writes a new file and renames it over the old one: a new inode.
before="$(stat -c %i "$SAVED")"
mark
chord ctrl q
wait_dialog "Unsaved changes" "the unsaved-changes question after Ctrl+Q"
keys Return  # Save: the library has its file now, so no dialog
wait_exit "Save in the unsaved-changes question"
[ "$APP_STATUS" = 0 ] || die "the program exited with status $APP_STATUS"
"$MAKER" info "$SAVED" >/dev/null || die "the file saved on the way out does not read back"
[ "$(stat -c %i "$SAVED")" != "$before" ] || die "the file was not saved again on the way out"
check_log_clean

# ---- Ctrl+Q with nothing to lose quits at once ----
start_app
focus_main
mark
chord ctrl q
wait_exit "Ctrl+Q with no library open"
[ "$APP_STATUS" = 0 ] || die "the program exited with status $APP_STATUS"
check_log_clean

# ---- a group name still in the rename box: Ctrl+S saves it ----
# The library has its file, so Ctrl+S saves at once while the box is open:
# the file holds the typed name, nothing is left unsaved, and Ctrl+Q quits
# without a question.
RENAMED="$WORK/home/Documents/e2e-rename.zov"
start_app
new_library "E2E Rename"
import_fixture_folder
focus_main
mark
chord ctrl s
wait_dialog "Save zov" "the save dialog after Ctrl+S"
file_dialog "Save zov" "$RENAMED" return
wait_saved "$RENAMED"
mark
xdotool mousemove --window "$MAIN" "${FIRST_GROUP_HEADER[@]}" sleep 0.1 click --repeat 2 --delay 80 1
wait_trace "rename: 1" "the rename box after a double click on the first group's header"
chord ctrl a
type_text "Mid Hits"
shot renaming
mark
chord ctrl s
wait_saved "$RENAMED"
"$MAKER" info "$RENAMED" >"$WORK/info.json" || die "zovmaker info cannot read $RENAMED"
first="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["zov"]["groups"][0]["name"])' "$WORK/info.json")"
[ "$first" = "Mid Hits" ] || die "Ctrl+S with the rename box open saved the first group as \"$first\", not \"Mid Hits\""
exited_or_asked() { app_gone || lines_since_mark | grep -q '^modal: .'; }
mark
chord ctrl q
poll_until "the exit after Ctrl+Q" exited_or_asked || die "Ctrl+Q did not end the program"
app_gone || die "Ctrl+Q after saving the typed name asked \"$(trace_value modal)\": the name was not in the save"
wait_exit "Ctrl+Q after the save"
[ "$APP_STATUS" = 0 ] || die "the program exited with status $APP_STATUS"
check_log_clean
echo "PASS: Ctrl+Z and Ctrl+Shift+Z right after dialogs close; Ctrl+Q through the unsaved-changes guard; a typed group name saved by Ctrl+S"
