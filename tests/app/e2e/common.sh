# Shared helpers of the desktop program's end-to-end runs: a private X
# server, fixture WAVs, the main window, synthesized input and screenshots.
# Sourced by run_e2e.sh and robustness.sh; every helper fails the run loudly.

# The screen the runs draw on: larger than the window, so that dialogs
# centred on it stay whole.
E2E_SCREEN="1600x1000x24"

die() {
  echo "FAIL: $*" >&2
  if [ -n "${WORK:-}" ] && [ -n "${DISPLAY:-}" ]; then shot failure || true; fi
  exit 1
}

# Re-runs the calling script on a private X server of its own, unless it is
# already on one. The scripts never use the caller's display.
ensure_private_display() {
  if [ "${ZOV_E2E_ON_XVFB:-}" != 1 ]; then
    command -v xvfb-run >/dev/null || die "xvfb-run is missing (scripts/deps.sh installs it)"
    export ZOV_E2E_ON_XVFB=1
    exec xvfb-run -a -s "-screen 0 $E2E_SCREEN -nolisten tcp" bash "$0" "$@"
  fi
}

# A temp dir of the run with its own TMPDIR, XDG_CONFIG_HOME and HOME: the
# program's settings and working copies never meet another run's.
make_workspace() {
  WORK="$(mktemp -d "${TMPDIR:-/tmp}/zov-e2e.XXXXXX")"
  mkdir -p "$WORK/tmp" "$WORK/config" "$WORK/home/Documents" "$WORK/shots" "$WORK/wavs"
  export TMPDIR="$WORK/tmp" XDG_CONFIG_HOME="$WORK/config" HOME="$WORK/home"
  # The paced stand-in device: audio plays without a sound card.
  export ZOV_RUDOD_TEST_AUDIO=paced
  SHOT_INDEX=0
}

# Eight one-shot hits of one drum, each louder than the last, so that the
# measured attack level spreads them over the dynamic groups.
make_fixture_wavs() {
  local dir="$1" i gain
  local gains=(0.03 0.06 0.10 0.16 0.25 0.40 0.63 0.95)
  for i in "${!gains[@]}"; do
    gain="${gains[$i]}"
    sox -q -n -r 44100 -b 24 -c 1 "$dir/snare_hit_$((i + 1)).wav" \
      synth 0.6 sine 180 synth 0.6 whitenoise mix fade q 0.001 0.6 0.5 vol "$gain"
  done
}

shot() {
  SHOT_INDEX=$((SHOT_INDEX + 1))
  local file
  file="$WORK/shots/$(printf '%02d' "$SHOT_INDEX")-$1.png"
  if ! xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$file" 2>/dev/null; then
    echo "FAIL: screenshot $1" >&2
    exit 1
  fi
  echo "screenshot: $file"
}

keep_shots() {
  [ -n "${SHOTS_KEEP:-}" ] || return 0
  rm -rf "$SHOTS_KEEP"
  mkdir -p "$SHOTS_KEEP"
  cp "$WORK"/shots/*.png "$SHOTS_KEEP"/ 2>/dev/null || true
}

# Drives one of JUCE's own file dialogs (600 x 500): a click into its
# "file:" box, the path typed over what it holds, Return (which takes the
# path), then Return again to confirm a file, or a click on its action button
# for a folder (Return on a folder only opens it).
file_dialog() {
  local title="$1" path="$2" confirm="$3" d
  d="$(find_window "$title" 10)" || die "no \"$title\" dialog showed"
  sleep 0.5
  click_at "$d" 300 437 0.3
  keys ctrl+a
  type_text "$path"
  keys Return
  sleep 0.5
  local try
  for try in 1 2 3; do
    if [ "$confirm" = button ]; then
      click_at "$d" 544 476 0.5
    else
      keys Return
    fi
    sleep 0.5
    # A lost click (see click_for_window) leaves the dialog open; try again.
    if ! find_window "$title" 1 >/dev/null; then return 0; fi
    echo "note: the \"$title\" dialog is still open after confirm $try" >&2
  done
  die "the \"$title\" dialog is still open"
}

# Clicks x,y of window $1 until the window titled $4 shows (three tries):
# under Xvfb without a window manager a dialog asked for right after another
# one closed sometimes never maps, though the program asked for it.
click_for_window() {
  local try
  for try in 1 2 3; do
    click_at "$1" "$2" "$3" 0.3
    if find_window "$4" 5 >/dev/null; then return 0; fi
    echo "note: \"$4\" did not show after click $try at $2,$3" >&2
  done
  die "no \"$4\" window showed after three clicks at $2,$3"
}

# The exit trap of a run: the screenshots are kept, a program still running
# is ended, and the end of its output is shown. It keeps the run's status.
finish() {
  local status=$?
  set +e
  keep_shots
  if [ -n "${APP_PID:-}" ] && app_alive; then kill "$APP_PID"; fi
  echo "work dir: $WORK"
  if [ "$status" != 0 ] && [ -f "$WORK/app.log" ]; then grep -v BadAtom "$WORK/app.log" | tail -n 40; fi
  exit "$status"
}

# Starts the program; its output goes to $WORK/app.log.
start_app() {
  "$1" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  echo "started $1 as $APP_PID"
}

app_alive() { kill -0 "$APP_PID" 2>/dev/null; }

# The id of the visible top-level window named exactly $1 (waits up to $2 s).
find_window() {
  local name="$1" wait="${2:-20}" id="" again="" t
  for ((t = 0; t < wait * 10; t++)); do
    id="$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | tail -1 || true)"
    if [ -n "$id" ]; then
      # The toolkit can replace a window just after showing it, and an id
      # that is gone stops the next xdotool call with BadWindow: an id counts
      # once it is still the one found a moment later and still answers.
      sleep 0.3
      again="$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | tail -1 || true)"
      if [ "$id" = "$again" ] && xdotool getwindowgeometry "$id" >/dev/null 2>&1; then
        echo "$id"
        return 0
      fi
      continue
    fi
    app_alive || return 1
    sleep 0.1
  done
  return 1
}

# Moves the pointer to x,y of window $1 and clicks button 1 there.
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click 1
  sleep "${4:-0.4}"
}


keys() {
  xdotool key --delay 40 "$@"
  sleep 0.4
}

# A shortcut as a person types it: the modifier held down around the key.
# (One "xdotool key ctrl+o" is sometimes taken without its Ctrl.)
chord() {
  local mod="$1" key="$2"
  xdotool keydown "$mod"
  sleep 0.1
  xdotool key "$key"
  sleep 0.1
  xdotool keyup "$mod"
  sleep 0.5
}

# Gives the main window the keyboard: a click on the painted title, which
# holds no control. Without a window manager nothing else hands the focus
# back after a dialog closes.
focus_main() {
  click_at "$1" 100 23 0.3
}

type_text() {
  xdotool type --delay 15 "$1"
  sleep 0.3
}

# Waits until the program has exited (up to $1 s) and sets APP_STATUS.
wait_exit() {
  local t
  for ((t = 0; t < $1 * 10; t++)); do
    if ! app_alive; then
      wait "$APP_PID" && APP_STATUS=0 || APP_STATUS=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Quits with the editor's close square at x,y of window $1 (nothing is
# unsaved, so no prompt) and waits up to $4 s for the exit. The first click
# after a file dialog closed is sometimes lost under Xvfb without a window
# manager, so up to three clicks are made.
quit_with_close() {
  local try
  for try in 1 2 3; do
    click_at "$1" "$2" "$3" 0.3
    if wait_exit "$4"; then return 0; fi
    echo "note: no exit after close click $try" >&2
  done
  die "the program did not quit after three clicks on its close button"
}

# The sanitizers' alarms in the program's output fail the run. The
# toolkit's own debug assertions (a Debug build logs them and runs on) are
# counted and shown, so that they are seen, but do not fail it.
check_log_clean() {
  if grep -nE "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:|SUMMARY: .*Sanitizer" "$WORK/app.log"; then
    die "the program's output holds a sanitizer report (see above)"
  fi
  local asserts
  asserts="$(grep -c "JUCE Assertion failure" "$WORK/app.log" || true)"
  if [ "$asserts" != 0 ]; then
    echo "note: $asserts toolkit debug assertions in the program's output:"
    grep "JUCE Assertion failure" "$WORK/app.log" | sed 's/^.*JUCE/JUCE/' | sort | uniq -c
  fi
  return 0
}

# Points in the main window at its opening size (1280 x 780), from
# app/ShellLayout and the editor's header layout: OPEN ZOV is the first
# toolbar button (y 8..38) after the 175 px title reserve, IMPORT FOLDER the
# second; the editor starts at y 49 and its header row is y 59..95, with "+"
# (add a group) and AUTO-SORT after the title and summary, and the close
# square at the far right.
OPEN_ZOV=(230 23)
IMPORT_FOLDER=(378 23)
SAVE_AS=(505 23)
ADD_GROUP=(353 77)
AUTO_SORT=(440 77)
CLOSE=(1253 77)
