#!/usr/bin/env bash
# The desktop program run end to end as a user runs it, on a private X
# server and driven only by synthesized mouse and key events: a new library,
# an import of fixture WAVs through the folder chooser, a group added and
# AUTO-SORT, a save, an open of the saved file, and a resize of the window
# and back that must leave the same picture, with a screenshot after each
# step. Each step waits for the program's own sign that it happened
# (see common.sh) and is checked in what it leaves on disk (zovmaker info of
# the saved files, the working copy an open makes), so a step that did not
# happen fails the run.
#
# usage: run_e2e.sh ZOV_RUDOD ZOVMAKER [SHOTS_KEEP_DIR]
# shellcheck source=common.sh
source "$(cd "$(dirname "$0")" && pwd)/common.sh"
e2e_begin "$@"

SAVED="$WORK/home/Documents/e2e-snare.zov"
RESAVED="$WORK/home/Documents/e2e-reopened.zov"

# "samples groups per-group" of a saved file, e.g. "8 5 1,1,1,3,2".
counts() {
  "$MAKER" info "$1" >"$WORK/info.json" || die "zovmaker info cannot read $1: $(cat "$WORK/info.json")"
  python3 - "$WORK/info.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))["zov"]
g = [x["samples"] for x in d["groups"]]
print(d["sampleCount"], len(g), ",".join(str(n) for n in g))
PY
}

# ---- 1. start: the empty state ----
start_app
shot start

# ---- 2. new library: Ctrl+N, a name, Return ----
new_library "E2E Snare" shot
shot new-library

# ---- 3. import the fixture folder through IMPORT FOLDER ----
import_fixture_folder
shot imported

# ---- 4. one more dynamic group, then AUTO-SORT ----
# The new group splits the first one and starts empty; only AUTO-SORT moves
# a sample into it, and a save drops empty groups, so the saved file shows
# whether the sort ran.
groups="$(trace_value groups)"
mark
click_at "$MAIN" "${ADD_GROUP[@]}"
wait_trace "groups: $((groups + 1))" "a group added by \"+\" (there were $groups)"
shot group-added
mark
click_at "$MAIN" "${AUTO_SORT[@]}"
wait_trace "undo: Move samples" "AUTO-SORT moving samples into the new group"
shot auto-sorted

# ---- 5. save: Ctrl+S asks where, the first time ----
focus_main
mark
chord ctrl s
wait_dialog "Save zov" "the save dialog after Ctrl+S"
# A click on the main window while the dialog takes the input is refused
# with the toolkit's alert sound, a BEL on the program's standard output at
# a moment of the toolkit's choosing. The trace is read apart from that
# output, so the BEL never begins a line of it (check_log_clean).
bells() { tr -cd '\a' <"$LOG" | wc -c; }
rang_since() { [ "$(bells)" -gt "$1" ]; }
rung="$(bells)"
click_at "$MAIN" 100 23
poll_until "the alert sound" rang_since "$rung" || die "a click on the main window behind the save dialog made no alert sound"
file_dialog "Save zov" "$SAVED" return
wait_saved "$SAVED"
shot saved
read -r samples groups spread < <(counts "$SAVED")
echo "saved: $samples samples in $groups groups ($spread)"
[ "$samples" = 8 ] || die "the saved library holds $samples samples, not the 8 imported"
[ "$groups" = 5 ] || die "the saved library holds $groups groups, not 5 (4 made + 1 added, sorted into)"
case ",$spread," in *,0,*) die "a saved group is empty ($spread)" ;; esac

# ---- 6. reopen the saved file ----
# OPEN ZOV and SAVE AS are the toolbar's buttons; Ctrl+O and Ctrl+Shift+S
# would do the same through the keyboard.
before="$(find "$TMPDIR" -type f | wc -l)"
open_with_button "$SAVED"
shot reopened
after="$(find "$TMPDIR" -type f | wc -l)"
[ "$after" -gt "$before" ] || die "the open made no working copy in TMPDIR"

# ---- 6b. a resize and back: the window shows what it showed ----
# A resize repaints the whole window at once, where the window was built up
# by the repaints of each step since the open: the two must be one picture.
# The pointer leaves the window first, so that no hover differs.
window_pixels() { xwd -id "$MAIN" -silent | xwdtopnm 2>/dev/null >"$1"; }
window_settled() {
  window_pixels "$WORK/settled-now.pnm"
  if cmp -s "$WORK/settled-now.pnm" "$WORK/settled.pnm"; then return 0; fi
  mv "$WORK/settled-now.pnm" "$WORK/settled.pnm"
  return 1
}
window_size_is() { xdotool getwindowgeometry "$MAIN" | grep -q "Geometry: $1\$"; }
picture_is() { window_pixels "$WORK/now.pnm" && cmp -s "$WORK/now.pnm" "$1"; }
xdotool mousemove 0 0
: >"$WORK/settled.pnm"
poll_until "the window to settle" window_settled || die "the window kept changing after the open"
cp "$WORK/settled.pnm" "$WORK/before-resize.pnm"
for size in "1180 600" "1280 780"; do
  xdotool windowsize "$MAIN" $size
  poll_until "the window at ${size/ /x}" window_size_is "${size/ /x}" || die "the window did not take the size ${size/ /x}"
done
if ! poll_until "the resized window's picture" picture_is "$WORK/before-resize.pnm"; then
  differ="$(cmp -l "$WORK/now.pnm" "$WORK/before-resize.pnm" | wc -l || true)"
  die "after a resize to 1180x600 and back, $differ bytes of the window's picture differ from before"
fi
shot resized-back

# The reopened library saves again, whole, under another name.
mark
click_at "$MAIN" "${SAVE_AS[@]}"
wait_dialog "Save zov" "the save dialog after SAVE AS"
file_dialog "Save zov" "$RESAVED" return
wait_saved "$RESAVED"
shot resaved
read -r samples2 groups2 spread2 < <(counts "$RESAVED")
echo "saved again after reopening: $samples2 samples in $groups2 groups ($spread2)"
[ "$samples2 $groups2 $spread2" = "$samples $groups $spread" ] ||
  die "the reopened library saved as $samples2/$groups2/$spread2, not as it was saved ($samples/$groups/$spread)"

# ---- 7. quit with the editor's close button: nothing unsaved, so no prompt ----
quit_with_close
[ "$APP_STATUS" = 0 ] || die "the program exited with status $APP_STATUS"
check_log_clean
echo "PASS: new library, import, AUTO-SORT, save and reopen"
