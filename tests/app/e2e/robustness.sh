#!/usr/bin/env bash
# The desktop program under random input: a fixture library is made and
# mounted through the program's own dialogs, then, for a fixed time, random
# clicks, right clicks, double clicks, drags, wheel turns and keys land on
# the editor (dialogs and menus they open are closed with Escape). After it
# the program must still run, say nothing from the sanitizers, save the
# library to a file zovmaker reads, open that file again and quit cleanly.
# The start, the save, the reopen and the end wait for the program's own
# signs (see common.sh); only the random input is paced by the clock.
# The seed is printed first; ZOV_E2E_SEED replays a run.
#
# usage: robustness.sh ZOV_RUDOD ZOVMAKER [SHOTS_KEEP_DIR]
#   ZOV_E2E_SEED     the random seed (default 6106)
#   ZOV_E2E_SECONDS  how long the random input runs (default 120)
# shellcheck source=common.sh
source "$(cd "$(dirname "$0")" && pwd)/common.sh"
e2e_begin "$@"

SEED="${ZOV_E2E_SEED:-6106}"
SECONDS_TO_RUN="${ZOV_E2E_SECONDS:-120}"
echo "seed: $SEED (replay with ZOV_E2E_SEED=$SEED), random input for ${SECONDS_TO_RUN}s"
RANDOM="$SEED"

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

# A spot of the main window that shows no tooltip: its painted title,
# which holds no control.
RESTING=(100 23)

# The visible windows other than the main one, the screen-sized root child
# of the X server and the toolkit's tooltip (named "tooltip"): a tooltip
# shows while the pointer rests on a control that has one, takes no input,
# and no Escape closes it.
other_windows() {
  local w geo
  xdotool search --onlyvisible --name "" 2>/dev/null | while read -r w; do
    [ "$w" = "$MAIN" ] && continue
    [ "$(xdotool getwindowname "$w" 2>/dev/null || true)" = tooltip ] && continue
    geo="$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}')"
    [ "$geo" = "${E2E_SCREEN%x*}" ] && continue
    echo "$w"
  done
}

# The windows of $1 (an id a line) as the failures show them: id, name and
# size each.
described() {
  local w
  while read -r w; do
    printf '%s "%s" %s; ' "$w" "$(xdotool getwindowname "$w" 2>/dev/null || true)" \
      "$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}')"
  done <<<"$1"
}

# Escape to every window but the main one: popup menus, message boxes, the
# level panel's and the sample editor's dialogs. Part of the random input's
# pacing: it does not wait for them to close.
escape_others() {
  local id
  for id in $(other_windows); do
    echo "closing window $id '$(xdotool getwindowname "$id" 2>/dev/null || true)'"
    xdotool windowfocus "$id" 2>/dev/null || true
    xdotool key Escape 2>/dev/null || true
    sleep 0.3
  done
}

# After the random input: Escape to whatever it left open, until no window
# but the main one shows and the program says no dialog or menu takes the
# input. Fails the run when that does not come within the wait time. The
# pointer first leaves the spot where the random input left it, which may
# be on a control with a tooltip, for one that has none; where it rests
# otherwise depends on how many actions the clock allowed.
settle() {
  local deadline=$((SECONDS + WAIT_SECONDS)) others modal
  xdotool mousemove --window "$MAIN" "${RESTING[@]}"
  while :; do
    others="$(other_windows)"
    modal="$(trace_value modal)"
    [ -z "$others" ] && [ -z "$modal" ] && return 0
    ((SECONDS < deadline)) ||
      die "after ${WAIT_SECONDS}s of Escape, windows are still open ($(described "$others")) or \"$modal\" still takes the input (seed $SEED)"
    if [ -n "$others" ]; then
      escape_others
    else
      # A menu or dialog the window search does not see, or one just closed
      # whose end the next tick reports: Escape to whatever has the keyboard.
      xdotool key Escape
      sleep 0.3
    fi
  done
}

# ---- make and mount the fixture library ----
start_app
new_library "Robust Snare"
import_fixture_folder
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
    if ((RANDOM % 2)); then xdotool mousemove --window "$MAIN" "${ADD_GROUP[@]}" click 1
    else xdotool mousemove --window "$MAIN" "${AUTO_SORT[@]}" click 1; fi
  elif ((kind < 35)); then
    xdotool mousemove --window "$MAIN" "$x" "$y" click 1
  elif ((kind < 45)); then
    xdotool mousemove --window "$MAIN" "$x" "$y" click --repeat 2 --delay 80 1
  elif ((kind < 52)); then
    xdotool mousemove --window "$MAIN" "$x" "$y" click 3
  elif ((kind < 72)); then
    x2="$(rand_between $AREA_X0 $AREA_X1)"
    y2="$(rand_between $AREA_Y0 $AREA_Y1)"
    xdotool mousemove --window "$MAIN" "$x" "$y" mousedown 1 sleep 0.05 \
      mousemove --window "$MAIN" $(((x + x2) / 2)) $(((y + y2) / 2)) sleep 0.05 \
      mousemove --window "$MAIN" "$x2" "$y2" sleep 0.05 mouseup 1
  elif ((kind < 85)); then
    xdotool mousemove --window "$MAIN" "$x" "$y" click --repeat $((1 + RANDOM % 4)) $((4 + RANDOM % 2))
  else
    xdotool key "${keyset[$((RANDOM % ${#keyset[@]}))]}"
  fi
  actions=$((actions + 1))
  sleep 0.05
  if ((actions % 15 == 0)); then escape_others; fi
  if ((actions % 300 == 0)); then shot "random-$actions"; fi
done
echo "random input: $actions actions"
app_alive || die "the program died during the random input (seed $SEED)"
shot after-random

# ---- the library still saves, opens again and the program quits ----
# The sample editor blocks a save until it is left: the button at the
# header's right is its DONE while it is open (a "Sample changed" prompt
# answers Return, its first button, Apply) and the editor's SAVE once it is
# gone, which asks where to save. Each click waits for its effect; only a
# click that a window left open by the random input took in its place is
# followed by another.
# The random input may have undone the import, and a zov without samples
# is not saved ("Import samples before saving the zov."): the fixture folder
# is imported again first.
settle
if [ "$(trace_value samples)" = "0" ]; then
  echo "the random input left no samples; the fixture folder is imported again"
  import_fixture_folder "modal: Select a destination"
  if [ "$TRACE_LINE" = "modal: Select a destination" ]; then
    # The random input left a filter strip on ALL: nothing can be imported
    # until one channel and one articulation are chosen, which the run
    # cannot do by points that depend on the library's names. The library
    # has no sample to save, so the run ends here: the box is answered, and
    # the program, whose changes are unsaved, must still end as SIGTERM ends
    # it, at once, taking its working copy with it.
    echo "the random input left a filter on ALL; no import, no save: the run ends with SIGTERM"
    dismiss "Select a destination"
    app_alive || die "the program ended after the refused import (seed $SEED)"
    kill -TERM "$APP_PID"
    wait_exit "SIGTERM"
    check_log_clean
    [ "$APP_STATUS" = 143 ] || die "the program exited with status $APP_STATUS after SIGTERM, not 143"
    echo "PASS: $actions random actions (seed $SEED), then SIGTERM"
    exit 0
  fi
fi
saving=0 rounds=0
while ((!saving)); do
  # Each round answers one window the random input left; a save that keeps
  # being answered by another window fails the run.
  rounds=$((rounds + 1))
  ((rounds <= 10)) || die "no save dialog after 10 clicks on SAVE or DONE; the last answer was \"$TRACE_LINE\" (seed $SEED)"
  settle
  mark
  click_at "$MAIN" "${DONE_OR_SAVE[@]}"
  wait_trace "modal: .+|sample editor: 0" "the save dialog, or the sample editor left, after a click on SAVE or DONE (seed $SEED)"
  case "$TRACE_LINE" in
    "modal: Save zov") saving=1 ;;
    "sample editor: 0") echo "the sample editor was open; DONE left it" ;;
    "modal: Sample changed")
      wait_window "Sample changed" "the sample editor's prompt"
      prompt="$WINDOW"
      xdotool windowfocus "$prompt"
      wait_focus "$prompt" "the sample editor's prompt"
      mark
      keys Return
      # A refused Apply keeps the editor open and says why; the next round
      # closes that and clicks DONE again.
      wait_trace "sample editor: 0|modal: .+" "the sample editor left after Apply (seed $SEED)" ;;
    *) echo "note: \"${TRACE_LINE#modal: }\" took the click on SAVE or DONE; it is closed and the click made again" ;;
  esac
done
wait_window "Save zov" "the save dialog"
file_dialog "Save zov" "$SAVED" return
wait_saved "$SAVED"
shot saved
"$MAKER" info "$SAVED" >"$WORK/info.json" || die "zovmaker cannot read the saved library: $(cat "$WORK/info.json")"
samples="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["zov"]["sampleCount"])' "$WORK/info.json")"
echo "saved after the random input: $samples samples"

before="$(find "$TMPDIR" -type f | wc -l)"
open_with_button "$SAVED"
shot reopened
after="$(find "$TMPDIR" -type f | wc -l)"
[ "$after" -gt "$before" ] || die "the open made no working copy in TMPDIR"

quit_with_close
check_log_clean
[ "$APP_STATUS" = 0 ] || die "the program exited with status $APP_STATUS"
echo "PASS: $actions random actions (seed $SEED), then save, reopen and quit"
