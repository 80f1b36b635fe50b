#!/usr/bin/env bash
# The desktop program run end to end as a user runs it, on a private X
# server and driven only by synthesized mouse and key events: a new library,
# an import of fixture WAVs through the folder chooser, a group added and
# AUTO-SORT, a save, and an open of the saved file, with a screenshot after
# each step. Each step is checked in what it leaves on disk (zovmaker info
# of the saved files, the working copy an open makes), so a step that did not
# happen fails the run.
#
# usage: run_e2e.sh ZOV_RUDOD ZOVMAKER [SHOTS_KEEP_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"
ensure_private_display "$@"

APP="$(realpath "$1")"
MAKER="$(realpath "$2")"
SHOTS_KEEP="${3:-}"
make_workspace
trap finish EXIT

# JUCE's own file browser must be the one that opens: it is the one these
# keys drive.
for helper in zenity kdialog; do
  if command -v "$helper" >/dev/null; then die "$helper is installed: the program would use it for its file dialogs"; fi
done

make_fixture_wavs "$WORK/wavs"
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
start_app "$APP"
main="$(find_window "ZOV Rudod" 30)" || die "the main window never showed"
sleep 1
shot start

# ---- 2. new library: Ctrl+N, a name, Return ----
focus_main "$main"
chord ctrl n
dialog="$(find_window "New ZOV" 10)" || die "Ctrl+N showed no new-library dialog"
click_at "$dialog" 300 145 0.3  # the name field
keys ctrl+a
type_text "E2E Snare"
shot new-dialog
keys Return
sleep 1
if find_window "New ZOV" 1 >/dev/null; then die "the new-library dialog did not close on Return"; fi
shot new-library

# ---- 3. import the fixture folder through IMPORT FOLDER ----
click_for_window "$main" "${IMPORT_FOLDER[@]}" "Import sample folder"
file_dialog "Import sample folder" "$WORK/wavs" button
sleep 3
shot imported

# ---- 4. one more dynamic group, then AUTO-SORT ----
# The new group splits the first one and starts empty; only AUTO-SORT moves
# a sample into it, and a save drops empty groups, so the saved file shows
# whether the sort ran.
click_at "$main" "${ADD_GROUP[@]}" 0.8
shot group-added
click_at "$main" "${AUTO_SORT[@]}"
sleep 4
shot auto-sorted

# ---- 5. save: Ctrl+S asks where, the first time ----
focus_main "$main"
chord ctrl s
file_dialog "Save zov" "$SAVED" return
for ((t = 0; t < 100; t++)); do [ -s "$SAVED" ] && break; sleep 0.1; done
sleep 1
shot saved
[ -s "$SAVED" ] || die "Ctrl+S left no file at $SAVED"
read -r samples groups spread < <(counts "$SAVED")
echo "saved: $samples samples in $groups groups ($spread)"
[ "$samples" = 8 ] || die "the saved library holds $samples samples, not the 8 imported"
[ "$groups" = 5 ] || die "the saved library holds $groups groups, not 5 (4 made + 1 added, sorted into)"
case ",$spread," in *,0,*) die "a saved group is empty ($spread)" ;; esac

# ---- 6. reopen the saved file ----
focus_main "$main"
before="$(find "$TMPDIR" -type f | wc -l)"
# OPEN ZOV and SAVE AS rather than Ctrl+O and Ctrl+Shift+S: under Xvfb
# without a window manager those keys reach the program, but once a file
# dialog has come and gone the next one does not always show.
click_for_window "$main" "${OPEN_ZOV[@]}" "Open zov"
file_dialog "Open zov" "$SAVED" return
sleep 3
shot reopened
after="$(find "$TMPDIR" -type f | wc -l)"
[ "$after" -gt "$before" ] || die "the open made no working copy in TMPDIR"

# The reopened library saves again, whole, under another name.
click_for_window "$main" "${SAVE_AS[@]}" "Save zov"
file_dialog "Save zov" "$RESAVED" return
for ((t = 0; t < 100; t++)); do [ -s "$RESAVED" ] && break; sleep 0.1; done
sleep 1
shot resaved
[ -s "$RESAVED" ] || die "SAVE AS left no file at $RESAVED"
read -r samples2 groups2 spread2 < <(counts "$RESAVED")
echo "saved again after reopening: $samples2 samples in $groups2 groups ($spread2)"
[ "$samples2 $groups2 $spread2" = "$samples $groups $spread" ] ||
  die "the reopened library saved as $samples2/$groups2/$spread2, not as it was saved ($samples/$groups/$spread)"

# ---- 7. quit with the editor's close button: nothing unsaved, so no prompt ----
quit_with_close "$main" "${CLOSE[@]}" 10
[ "$APP_STATUS" = 0 ] || die "the program exited with status $APP_STATUS"
check_log_clean
echo "PASS: new library, import, AUTO-SORT, save and reopen"
