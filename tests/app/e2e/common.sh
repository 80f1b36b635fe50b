# shellcheck shell=bash disable=SC2034  # sourced: its variables serve the scripts
# Shared part of the desktop program's end-to-end runs: the start of every
# run (strict shell, a private X server, a private workspace, fixture WAVs,
# the exit trap), the program started with its trace on, waits for the signs
# that a step happened, synthesized input and screenshots. Sourced by
# run_e2e.sh and robustness.sh, which then call e2e_begin "$@".
#
# A run never sleeps in place of a sign. Each step waits for what the step
# leaves behind: a line the program writes to its trace after the place in
# the trace remembered before the step, a window that shows or goes, a file,
# the process ending. The trace is a file of its own (ZOV_RUDOD_TRACE_FILE,
# see app/ShellTrace.h), apart from the program's output: the toolkit writes
# to standard output when it likes (a BEL for its alert sound), and a line
# read from a shared output could begin with its bytes. A wait gives up
# after WAIT_SECONDS and fails the run, naming what it waited for. An action
# whose effect did not show is never repeated. The only sleeps left pace the
# events of one gesture (a key held while another is pressed, the steps of a
# drag) and the random input of the robustness run.
set -euo pipefail

E2E_SUPPORT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../support" && pwd)"

# The screen the runs draw on: larger than the window, so that dialogs
# centred on it stay whole.
E2E_SCREEN="1600x1000x24"

# How long any one wait lasts before it fails the run: generous, for the
# sanitizer build on a loaded machine.
WAIT_SECONDS="${ZOV_E2E_WAIT_SECONDS:-120}"

die() {
  echo "FAIL: $*" >&2
  if [ -n "${WORK:-}" ] && [ -n "${DISPLAY:-}" ]; then shot failure || true; fi
  exit 1
}

# The start of every run. Arguments: ZOV_RUDOD ZOVMAKER [SHOTS_KEEP_DIR].
# Sets APP, MAKER, SHOTS_KEEP and WORK (with its wavs/ of fixture hits).
e2e_begin() {
  ensure_private_display "$@"
  [ $# -ge 2 ] || die "usage: $0 ZOV_RUDOD ZOVMAKER [SHOTS_KEEP_DIR]"
  APP="$(realpath "$1")"
  MAKER="$(realpath "$2")"
  SHOTS_KEEP="${3:-}"
  # JUCE's own file browser must be the one that opens: it is the one these
  # keys drive.
  local helper
  for helper in zenity kdialog; do
    if command -v "$helper" >/dev/null; then die "$helper is installed: the program would use it for its file dialogs"; fi
  done
  make_workspace
  trap finish EXIT
  # In a sanitizer build the program stops at its first report; the report
  # lands in its output, which check_log_clean reads at the end.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  make_fixture_wavs "$WORK/wavs"
}

# Re-runs the calling script on a private X server of its own, unless it is
# already on one (tests/support/private-x.sh: the server picks a free display
# itself, so runs side by side never meet). The scripts never use the
# caller's display. The server repeats no key: a synthesized key whose
# release comes late on a loaded machine would otherwise be typed again and
# again.
ensure_private_display() {
  if [ "${ZOV_E2E_ON_XVFB:-}" != 1 ]; then
    command -v xset >/dev/null || die "xset is missing (scripts/deps.sh installs it)"
    export ZOV_E2E_ON_XVFB=1
    exec "$E2E_SUPPORT/private-x.sh" "$E2E_SCREEN" bash "$0" "$@"
  fi
  xset r off || die "the key repeat of the private X server $DISPLAY could not be turned off"
}

# A temp dir of the run with its own TMPDIR, XDG_CONFIG_HOME and HOME: the
# program's settings and working copies never meet another run's.
make_workspace() {
  WORK="$(mktemp -d "${TMPDIR:-/tmp}/zov-e2e.XXXXXX")"
  mkdir -p "$WORK/tmp" "$WORK/config" "$WORK/home/Documents" "$WORK/shots" "$WORK/wavs"
  export TMPDIR="$WORK/tmp" XDG_CONFIG_HOME="$WORK/config" HOME="$WORK/home"
  # The paced stand-in device: audio plays without a sound card.
  export ZOV_RUDOD_TEST_AUDIO=paced
  LOG="$WORK/app.log"
  TRACE="$WORK/trace.log"
  MARK=0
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
      synth 0.6 sine 180 synth 0.6 whitenoise mix fade q 0.001 0.6 0.5 vol "$gain" 2>/dev/null
  done
}

shot() {
  SHOT_INDEX=$((SHOT_INDEX + 1))
  local file
  file="$WORK/shots/$(printf '%02d' "$SHOT_INDEX")-$1.png"
  # xwd reads every window on the screen, so a window that closes while it
  # reads (a dialog the random input dismissed) fails the capture with
  # BadDrawable: the screen is taken again, and only a capture that fails
  # every time fails the run.
  local try
  for try in 1 2 3 4 5; do
    if xwd -root -silent 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$file" 2>/dev/null; then
      echo "screenshot: $file"
      return 0
    fi
  done
  echo "FAIL: screenshot $1 (xwd failed $try times)" >&2
  exit 1
}

keep_shots() {
  [ -n "${SHOTS_KEEP:-}" ] || return 0
  rm -rf "$SHOTS_KEEP"
  mkdir -p "$SHOTS_KEEP"
  cp "$WORK"/shots/*.png "$SHOTS_KEEP"/ 2>/dev/null || true
}

# The exit trap of a run: the screenshots are kept, a program still running
# is ended, and on a failure the end of its output and of its trace is shown
# and the work dir kept. It keeps the run's status.
finish() {
  local status=$?
  set +e
  keep_shots
  if [ -n "${APP_PID:-}" ]; then stop_app TERM; fi
  if [ "$status" != 0 ]; then
    if [ -f "$LOG" ]; then
      echo "the program's output, last 60 lines:"
      grep -v BadAtom "$LOG" | tail -n 60
    fi
    if [ -f "$TRACE" ]; then
      echo "the program's trace, last 30 lines:"
      tail -n 30 "$TRACE"
    fi
    echo "work dir: $WORK"
  else
    rm -rf "$WORK"
  fi
  exit "$status"
}

# ---- the program and its trace ----

# Starts the program with its trace going to $TRACE; its output goes to
# $LOG. Waits for its start-up to end and its main window to show; sets
# APP_PID and MAIN. With LIMIT_KB set, the program runs under that
# address-space limit.
start_app() {
  : >"$TRACE"
  if [ -n "${LIMIT_KB:-}" ]; then
    (ulimit -v "$LIMIT_KB" && ZOV_RUDOD_TRACE_FILE="$TRACE" exec "$APP") >"$LOG" 2>&1 &
  else
    ZOV_RUDOD_TRACE_FILE="$TRACE" "$APP" >"$LOG" 2>&1 &
  fi
  APP_PID=$!
  echo "started $APP as $APP_PID"
  MARK=0
  wait_trace "ready" "the end of the program's start-up"
  # The first tick of the status timer: the message loop runs.
  wait_trace "modal: *" "the program's first status tick"
  wait_window "ZOV Rudod" "the main window"
  MAIN="$WINDOW"
  # The toolkit's notice sits over the lower right corner of each window
  # made in its first seconds, where the dialogs' confirming buttons are,
  # and takes the clicks there: the run clicks only once it has gone.
  wait_trace "splash: 0" "the end of the toolkit's start-up notice"
}

app_alive() { kill -0 "$APP_PID" 2>/dev/null; }
app_gone() { ! app_alive; }

# Ends the program with signal $1 (default KILL) and waits for its end,
# removing nothing it left behind: a run that checks what a killed program
# leaves looks before stop_app cleans up. APP_PID stays set, so that the exit
# trap still cleans up. A program that outlives another signal by
# WAIT_SECONDS is killed.
end_app() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  # The shell's own notice of a job ended by a signal is no news here.
  {
    if app_alive; then kill -"${1:-KILL}" "$APP_PID"; fi
    while app_alive && ((SECONDS < deadline)); do sleep 0.1; done
    if app_alive; then kill -KILL "$APP_PID"; fi
    wait "$APP_PID" || true
  } 2>/dev/null
}

# Ends the program as end_app does, and removes what it left behind (below).
stop_app() {
  end_app "$@"
  remove_segments_of "$APP_PID"
  APP_PID=""
}

# The System V shared memory segments that process $1 made and that are
# still there: "id permissions" (octal) a line.
segments_of() {
  awk -v pid="$1" 'NR > 1 && $5 == pid { print $2, $3 }' /proc/sysvipc/shm
}

# Removes the shared memory segments that the ended process $1 made. A
# window image in shared memory outlives a program that did not end as the
# toolkit ends it (a signal, a crash) until the machine restarts; a segment
# the X server still holds goes once the server lets it go, which it does
# as soon as it sees the program gone.
remove_segments_of() {
  local id permissions
  while read -r id permissions; do
    ipcrm -m "$id" 2>/dev/null || true
  done < <(segments_of "$1")
}

# Remembers where the program's trace ends now: the next waits read only
# what the program writes after it, so a line written before the step that
# is awaited never counts for it.
mark() { MARK="$(stat -c %s "$TRACE")"; }

# The complete lines of the trace from byte $1 (counted from 0) on.
trace_lines_from() {
  local chunk
  chunk="$(tail -c "+$(($1 + 1))" "$TRACE"; echo .)"
  chunk="${chunk%.}"
  # A line still being written is left for the next look.
  [[ "$chunk" == *$'\n'* ]] || return 0
  printf '%s\n' "${chunk%$'\n'*}"
}

# The complete lines of the trace written after the mark.
lines_since_mark() { trace_lines_from "$MARK"; }

# Waits for a line matching the extended regular expression ^($1)$ after the
# mark; $2 says what it is (for the failure). A line matching ^($3)$, when
# given, fails the run at once: the step ended otherwise. Sets TRACE_LINE.
wait_trace() {
  local pattern="$1" what="$2" failure="${3:-}" deadline=$((SECONDS + WAIT_SECONDS)) lines line alive
  while :; do
    # Looked at before the lines: a program that ends after writing the
    # awaited line has written it where they are read.
    alive=1
    app_alive || alive=0
    lines="$(lines_since_mark)"
    if line="$(grep -m1 -E "^($pattern)\$" <<<"$lines")"; then
      TRACE_LINE="$line"
      return 0
    fi
    if [ -n "$failure" ] && line="$(grep -m1 -E "^($failure)\$" <<<"$lines")"; then
      die "waiting for $what, the program wrote \"$line\" instead"
    fi
    ((alive)) || die "the program ended while the run waited for $what"
    if ((SECONDS >= deadline)); then
      echo "the program's trace since the step began:" >&2
      tail -n 30 <<<"$lines" >&2
      die "no sign of $what after ${WAIT_SECONDS}s (a trace line matching \"^($pattern)\$\")"
    fi
    sleep 0.1
  done
}

# $1 as an extended regular expression that matches it literally.
literal() { sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$1"; }

# The latest value the program wrote for trace field $1 (empty if none).
trace_value() {
  local line
  line="$(trace_lines_from 0 | grep -E "^$1: ?" | tail -n 1)" || true
  line="${line#"$1:"}"
  echo "${line# }"
}

# ---- windows ----

# The ids of the visible top-level windows named exactly $1.
visible_windows() { xdotool search --onlyvisible --name "^${1}\$" 2>/dev/null || true; }

# Polls until the command "$2..." succeeds; $1 says what the run waits for.
# The run fails at once when the program ends first; after WAIT_SECONDS the
# poll returns 1, and the caller fails the run saying what it saw.
poll_until() {
  local what="$1" deadline=$((SECONDS + WAIT_SECONDS)) alive
  shift
  while :; do
    # Looked at before the condition: a program that ends between the two
    # looks (its exit may be what is awaited) has met the condition first.
    alive=1
    app_alive || alive=0
    if "$@"; then return 0; fi
    ((alive)) || die "the program ended while the run waited for $what"
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# A visible window named exactly $1 whose geometry can be read; sets WINDOW.
window_shows() {
  local id
  id="$(visible_windows "$1" | tail -n 1)"
  [ -n "$id" ] && xdotool getwindowgeometry "$id" >/dev/null 2>&1 && WINDOW="$id"
}

window_gone() { [ -z "$(visible_windows "$1")" ]; }

focused_window() { xdotool getwindowfocus -f 2>/dev/null || true; }
has_focus() { [ "$(focused_window)" = "$1" ]; }

# Waits for a visible window named exactly $1 ($2 says what it is) and sets
# WINDOW to its id.
wait_window() {
  poll_until "$2" window_shows "$1" || die "$2 (a window named \"$1\") did not show within ${WAIT_SECONDS}s"
}

# Waits until no visible window is named exactly $1 ($2 says what it is).
wait_window_gone() {
  poll_until "$2 to close" window_gone "$1" || die "$2 (a window named \"$1\") was still open after ${WAIT_SECONDS}s"
}

# Waits until window $1 has the keyboard: keys go where the X focus is, and
# without a window manager nothing moves it but the program itself.
wait_focus() {
  poll_until "$2 to take the keyboard" has_focus "$1" ||
    die "$2 did not take the keyboard within ${WAIT_SECONDS}s (focus is on $(focused_window))"
}

# Waits for a dialog the program opened after the mark: the program says it
# takes the input, and its window shows. Sets WINDOW.
wait_dialog() {
  local title="$1" what="$2"
  wait_trace "modal: $title" "$what"
  wait_window "$title" "$what"
}

# Waits until the dialog named $1 has closed after the mark: its window is
# gone and the program says nothing takes the input any more, so the next
# click lands on the main window.
wait_dialog_closed() {
  local title="$1"
  wait_window_gone "$title" "the \"$title\" dialog"
  # Another dialog in its place (a failure, the overwrite question) ends the
  # run at once.
  wait_trace "modal: *" "the end of the \"$title\" dialog" "modal: .+"
}

# Answers the message box titled $1 with Return and waits until it is gone.
dismiss() {
  wait_window "$1" "the \"$1\" message"
  local box="$WINDOW"
  wait_focus "$box" "the \"$1\" message"
  mark
  keys Return
  wait_dialog_closed "$1"
}

# ---- input ----

# Moves the pointer to x,y of window $1 and clicks button $4 (default 1).
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click "${4:-1}"
}

keys() {
  xdotool key --delay 40 "$@"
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
}

# Types $1 into the text field that has the keyboard (its old text selected
# by the caller) and reads the field back from the trace before the caller
# confirms it: a key lost or doubled on the way shows here, not as a dialog
# that never closes on a path that is not there. A field that holds other
# text once the typing has shown is selected and typed again, three times
# at most.
type_text() {
  local text="$1" attempt
  for attempt in 1 2 3; do
    mark
    xdotool type --delay 15 "$text"
    poll_until "the field to hold \"$text\"" field_answers "$text" ||
      die "after \"$text\" was typed, the field that has the keyboard held \"$FIELD\" for ${WAIT_SECONDS}s"
    [ "$FIELD" != "$text" ] || return 0
    echo "note: \"$text\" was typed, the field held \"$FIELD\" (try $attempt)" >&2
    keys ctrl+a
  done
  die "\"$text\" was typed three times, the field held \"$FIELD\""
}

# Whether the field that has the keyboard holds $1 by the trace, or holds
# text written since the mark that typing on cannot turn into $1 (text that
# $1 does not start with). Sets FIELD to what it holds.
field_answers() {
  FIELD="$(trace_value field)"
  [ "$FIELD" != "$1" ] || return 0
  lines_since_mark | grep -q '^field: ' || return 1
  [[ "$1" != "$FIELD"* ]]
}

# Gives the main window the keyboard: a click on the painted title, which
# holds no control, then a wait until it has the focus. Without a window
# manager nothing else hands the focus back after a dialog closes.
focus_main() {
  click_at "$MAIN" 100 23
  wait_focus "$MAIN" "the main window"
}

# Drives one of JUCE's own file dialogs (600 x 500), window $WINDOW named $1:
# a click into its "file:" box, the path $2 typed over what it holds, Return
# (which takes the path), then Return again to confirm a file, or a click on
# its action button ($3 = button) for a folder (Return on a folder only opens
# it). Marks before the confirmation and waits until the dialog has closed;
# the caller then waits for the dialog's result from that mark.
file_dialog() {
  file_dialog_answer "$@"
  wait_dialog_closed "$1"
}

# The same answer, without the wait: for an answer the program meets with
# another dialog at once.
file_dialog_answer() {
  local title="$1" path="$2" confirm="$3" d="$WINDOW"
  click_at "$d" 300 437
  wait_focus "$d" "the \"$title\" dialog"
  keys ctrl+a
  type_text "$path"
  keys Return
  mark
  if [ "$confirm" = button ]; then
    click_at "$d" 544 476
  else
    keys Return
  fi
}

# ---- the end ----

# Waits until the program has exited and sets APP_STATUS.
wait_exit() {
  poll_until "its exit" app_gone || die "the program did not exit within ${WAIT_SECONDS}s of $1"
  wait "$APP_PID" && APP_STATUS=0 || APP_STATUS=$?
  remove_segments_of "$APP_PID"
}

# Quits with the editor's close square (nothing is unsaved, so no prompt)
# and waits for the exit.
quit_with_close() {
  click_at "$MAIN" "${CLOSE[@]}"
  wait_exit "the click on the close square"
}

# The sanitizers' alarms in the program's output fail the run. The
# toolkit's own debug assertions (a Debug build logs them and runs on) are
# counted and shown, so that they are seen, but do not fail it. A control
# character in the trace fails it too: the trace holds only the program's
# own lines, and another writer's byte there (the toolkit's BEL) would make
# a line read as something else.
check_log_clean() {
  if grep -nE "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:|SUMMARY: .*Sanitizer" "$LOG"; then
    die "the program's output holds a sanitizer report (see above)"
  fi
  local stray
  stray="$(LC_ALL=C grep -c '[[:cntrl:]]' "$TRACE" || true)"
  if [ "$stray" != 0 ]; then
    LC_ALL=C grep -n '[[:cntrl:]]' "$TRACE" | head -n 5 | cat -v
    die "$stray lines of the program's trace hold control characters (see above)"
  fi
  local asserts
  asserts="$(grep -c "JUCE Assertion failure" "$LOG" || true)"
  if [ "$asserts" != 0 ]; then
    echo "note: $asserts toolkit debug assertions in the program's output:"
    grep "JUCE Assertion failure" "$LOG" | sed 's/^.*JUCE/JUCE/' | sort | uniq -c
  fi
  return 0
}

# ---- shared steps ----

# A new library through Ctrl+N and the new-library dialog, named $1.
# Keys only: the dialog takes the keyboard as it opens, its name field with
# "Untitled" selected, so that the typed name replaces it.
new_library() {
  open_new_dialog
  type_text "$1"
  [ "${2:-}" != shot ] || shot new-dialog
  mark
  keys Return
  wait_dialog_closed "New ZOV"
  wait_trace "status: Direct / [0-9]+ articulations" "the new library's status line"
}

# Ctrl+N, and the new-library dialog open with its name field taking the
# keys, never clicked.
open_new_dialog() {
  focus_main
  mark
  chord ctrl n
  wait_dialog "New ZOV" "the new-library dialog after Ctrl+N"
  wait_focus "$WINDOW" "the new-library dialog"
  wait_trace "field: Untitled" "the name field taking the keys as the new-library dialog opens"
}

# Imports the fixture folder through IMPORT FOLDER and waits until its 8
# samples are in the library. With $1, the trace line (an extended regular
# expression) of a box the import may answer with instead, which the caller
# deals with: where that comes, returns at once with it in TRACE_LINE (a
# status the caller reads rather than tests, so that set -e stays in force
# here).
# The import's end shows as its status line, or, where the status line read
# so already (an import made again after it was undone sets the text it
# set before, and the trace writes a field only as it changes), as the
# sample count that comes to 8: the status line is then read as it stands.
import_fixture_folder() {
  local refused="${1:-}" ended="status: [0-9]+ samples imported.*|samples: 8" status
  mark
  click_at "$MAIN" "${IMPORT_FOLDER[@]}"
  wait_dialog "Import sample folder" "the folder chooser after IMPORT FOLDER"
  if [ -z "$refused" ]; then
    file_dialog "Import sample folder" "$WORK/wavs" button
    wait_trace "$ended" "the end of the import" "modal: .+"
  else
    # The box can follow the dialog before the dialog's end is traced.
    file_dialog_answer "Import sample folder" "$WORK/wavs" button
    wait_window_gone "Import sample folder" "the \"Import sample folder\" dialog"
    wait_trace "$ended|$refused" "the end of the import" "modal: .+"
    if [[ "$TRACE_LINE" =~ ^($refused)$ ]]; then return 0; fi
  fi
  status="$TRACE_LINE"
  [ "$status" != "samples: 8" ] || status="status: $(trace_value status)"
  [ "$status" = "status: 8 samples imported" ] || die "the import ended with \"$status\", not with 8 samples imported"
  # The status line is traced as it is set, the counts and the undo step at
  # the next tick, the sample count after the others: once it shows, every
  # field tells the library with the import.
  wait_trace "samples: 8" "the 8 imported samples in the editor"
}

# Opens the library file $1 through OPEN ZOV and waits until it is mounted.
open_with_button() {
  local file="$1"
  mark
  click_at "$MAIN" "${OPEN_ZOV[@]}"
  wait_dialog "Open zov" "the open dialog after OPEN ZOV"
  file_dialog "Open zov" "$file" return
  wait_trace "status: $(literal "$(basename "$file")")" "the opened $(basename "$file") in the editor" "status: Cannot open zov: .*|modal: .+"
}

# Waits for the end of a save to $1 whose dialog has just closed.
wait_saved() {
  wait_trace "status: Saved $(literal "$(basename "$1")")" "the save to $(basename "$1")" "status: Cannot save zov: .*|modal: .+"
  [ -s "$1" ] || die "the program says it saved $1, but the file is not there"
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
# The header row of the first dynamic group (the canvas starts at y 180).
FIRST_GROUP_HEADER=(40 186)
