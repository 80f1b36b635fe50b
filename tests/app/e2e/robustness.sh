#!/usr/bin/env bash
# The desktop program under random input: a fixture library is made and
# mounted through the program's own dialogs, then, for a fixed time, random
# clicks, right clicks, double clicks, drags, wheel turns and keys land on
# the editor (dialogs and menus they open are closed with Escape). After it
# the program must still run, say nothing from the sanitizers, save the
# library to a file zovmaker reads, open that file again and quit cleanly.
# The seed is printed first; ZOV_E2E_SEED replays a run.
#
# usage: robustness.sh ZOV_RUDOD ZOVMAKER [SHOTS_KEEP_DIR]
#   ZOV_E2E_SEED     the random seed (default 6106)
#   ZOV_E2E_SECONDS  how long the random input runs (default 120)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"
ensure_private_display "$@"

APP="$(realpath "$1")"
MAKER="$(realpath "$2")"
SHOTS_KEEP="${3:-}"
SEED="${ZOV_E2E_SEED:-6106}"
SECONDS_TO_RUN="${ZOV_E2E_SECONDS:-120}"
make_workspace
trap finish EXIT

# The sanitizers stop the program at their first report; its text lands in
# the program's output, which the run reads at the end.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

echo "seed: $SEED (replay with ZOV_E2E_SEED=$SEED), random input for ${SECONDS_TO_RUN}s"
RANDOM="$SEED"

make_fixture_wavs "$WORK/wavs"
SAVED="$WORK/home/Documents/robust.zov"

# The sample editor's DONE, or the header's SAVE, at the window's opening size.
DONE_OR_SAVE=(1192 77)
# Random input lands below the editor's header row (y 96..735): the
# channel and articulation strips, the columns and chips, the zoom and the
# detail strip; now and then "+" or AUTO-SORT of the header. The toolbar and
# the other header verbs (new, reset, import, save, close) would only open
# file dialogs or end the run.
AREA_X0=0 AREA_X1=1279 AREA_Y0=100 AREA_Y1=735

rand_between() { echo $(($1 + RANDOM % ($2 - $1 + 1))); }

# Closes every window but the main one: popup menus, message boxes, the
# level panel's and the sample editor's dialogs, file choosers. Each gets
# Escape, then a click on its own cancel point when Escape did not do it.
close_others() {
  local id tries others
  for tries in 1 2 3 4 5; do
    others="$(other_windows)"
    [ -n "$others" ] || return 0
    for id in $others; do
      echo "closing window $id '$(xdotool getwindowname "$id" 2>/dev/null || true)'"
      xdotool windowfocus "$id" 2>/dev/null || true
      xdotool key Escape 2>/dev/null || true
      sleep 0.3
    done
  done
  echo "note: windows still open after five rounds of Escape: $(other_windows | tr '\n' ' ')"
}

# The visible windows other than the main one and the screen-sized root
# child of the X server.
other_windows() {
  local w geo
  xdotool search --onlyvisible --name "" 2>/dev/null | while read -r w; do
    [ "$w" = "$main" ] && continue
    geo="$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}')"
    [ "$geo" = "${E2E_SCREEN%x*}" ] && continue
    echo "$w"
  done
}

# ---- make and mount the fixture library ----
start_app "$APP"
main="$(find_window "ZOV Rudod" 60)" || die "the main window never showed"
sleep 1
focus_main "$main"
chord ctrl n
dialog="$(find_window "New ZOV" 20)" || die "Ctrl+N showed no new-library dialog"
click_at "$dialog" 300 145 0.3
keys ctrl+a
type_text "Robust Snare"
keys Return
sleep 2
click_for_window "$main" "${IMPORT_FOLDER[@]}" "Import sample folder"
file_dialog "Import sample folder" "$WORK/wavs" button
sleep 5
shot mounted

# ---- random input ----
actions=0
end=$((SECONDS + SECONDS_TO_RUN))
keyset=(Delete BackSpace ctrl+z ctrl+shift+z Escape Left Right Up Down space Return Tab a m s 1 plus minus)
while ((SECONDS < end)); do
  app_alive || die "the program died during the random input (after $actions actions, seed $SEED)"
  x="$(rand_between $AREA_X0 $AREA_X1)"
  y="$(rand_between $AREA_Y0 $AREA_Y1)"
  kind=$((RANDOM % 100))
  if ((kind < 4)); then
    # The header's two verbs that stay in the editor: a new group, AUTO-SORT.
    if ((RANDOM % 2)); then xdotool mousemove --window "$main" "${ADD_GROUP[@]}" click 1
    else xdotool mousemove --window "$main" "${AUTO_SORT[@]}" click 1; fi
  elif ((kind < 35)); then
    xdotool mousemove --window "$main" "$x" "$y" click 1
  elif ((kind < 45)); then
    xdotool mousemove --window "$main" "$x" "$y" click --repeat 2 --delay 80 1
  elif ((kind < 52)); then
    xdotool mousemove --window "$main" "$x" "$y" click 3
  elif ((kind < 72)); then
    x2="$(rand_between $AREA_X0 $AREA_X1)"
    y2="$(rand_between $AREA_Y0 $AREA_Y1)"
    xdotool mousemove --window "$main" "$x" "$y" mousedown 1 sleep 0.05 \
      mousemove --window "$main" $(((x + x2) / 2)) $(((y + y2) / 2)) sleep 0.05 \
      mousemove --window "$main" "$x2" "$y2" sleep 0.05 mouseup 1
  elif ((kind < 85)); then
    xdotool mousemove --window "$main" "$x" "$y" click --repeat $((1 + RANDOM % 4)) $((4 + RANDOM % 2))
  else
    xdotool key "${keyset[$((RANDOM % ${#keyset[@]}))]}"
  fi
  actions=$((actions + 1))
  sleep 0.05
  if ((actions % 15 == 0)); then close_others; fi
  if ((actions % 300 == 0)); then shot "random-$actions"; fi
done
echo "random input: $actions actions"
app_alive || die "the program died during the random input (seed $SEED)"
shot after-random

# ---- the library still saves, opens again and the program quits ----
# The sample editor blocks a save until it is left: the button at the
# header's right is its DONE while it is open (a "Sample changed" prompt
# answers Return, its first button, Apply) and the editor's SAVE once it is
# gone, which asks where to save.
saving=0
for ((try = 0; try < 6; try++)); do
  close_others
  click_at "$main" "${DONE_OR_SAVE[@]}" 1.5
  if find_window "Save zov" 2 >/dev/null; then saving=1; break; fi
  if prompt="$(find_window "Sample changed" 1)"; then
    xdotool windowfocus "$prompt" 2>/dev/null || true
    keys Return
    sleep 1
  fi
done
((saving)) || die "no save dialog after leaving the sample editor (seed $SEED)"
file_dialog "Save zov" "$SAVED" return
for ((t = 0; t < 300; t++)); do [ -s "$SAVED" ] && break; sleep 0.1; done
sleep 1
shot saved
[ -s "$SAVED" ] || die "the library did not save after the random input (seed $SEED)"
"$MAKER" info "$SAVED" >"$WORK/info.json" || die "zovmaker cannot read the saved library: $(cat "$WORK/info.json")"
samples="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["zov"]["sampleCount"])' "$WORK/info.json")"
echo "saved after the random input: $samples samples"

close_others
before="$(find "$TMPDIR" -type f | wc -l)"
click_for_window "$main" "${OPEN_ZOV[@]}" "Open zov"
file_dialog "Open zov" "$SAVED" return
sleep 5
shot reopened
after="$(find "$TMPDIR" -type f | wc -l)"
if find_window "Cannot open zov" 1 >/dev/null; then die "the saved library does not open again"; fi
[ "$after" -gt "$before" ] || die "the open made no working copy in TMPDIR"

quit_with_close "$main" "${CLOSE[@]}" 30
check_log_clean
[ "$APP_STATUS" = 0 ] || die "the program exited with status $APP_STATUS"
echo "PASS: $actions random actions (seed $SEED), then save, reopen and quit"
