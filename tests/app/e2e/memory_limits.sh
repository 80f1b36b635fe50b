#!/usr/bin/env bash
# The desktop program under an address-space limit (ulimit -v), as a user
# on a machine short of memory meets it: a new library, an import of a few
# small files, an import of a folder far too large for the limit (40 files,
# 20 WAV and 20 FLAC, 8 s of 24-bit stereo each), a save, and the window
# grown large and repainted. Whatever memory allows, every step ends in an
# answer the user sees (the finished step, or its message, or the status
# line's word that a window found no room) and the program is alive at the
# end: it never ends by a signal. Where the small import and its save fit,
# they succeed: a library of a few samples is saved.
#
# The limits lie from a little above what the program maps once started
# (measured first, so that they follow the build) up to where the large
# import nearly fits: low ones leave no room for a job's thread or the
# grown window's images, middle ones run out while the files are read, high
# ones finish. Each limit is one run with an X server of its own; the runs
# go side by side.
#
# A step counts as answered only when its answer is on screen within
# ANSWER_SECONDS of the step's end: its box showing, or its words in the
# status line of a window that repaints (none held back for want of room).
#
# The sweep "library" opens and saves a library of 1,300 samples (about 60
# MB, made by the built zovmaker) under its own range of limits: the open
# reads its metadata and the editor mounts it, the save reads, profiles,
# writes and verifies every sample while the window repaints.
#
# usage: memory_limits.sh ZOV_RUDOD ZOVMAKER [steps|library]
# shellcheck source=common.sh
source "$(cd "$(dirname "$0")" && pwd)/common.sh"

# Room for the window grown to 2400 x 1500.
E2E_SCREEN="2560x1600x24"
# Megabytes above the measured start-up mapping, one run each.
OFFSETS_MB=(5 9 14 24 40 70 85 100)
LIBRARY_OFFSETS_MB=(6 9 12 16 20 30 40 60 80 200)
# From this many megabytes up, the small import and the save of the library
# it makes fit beside the room kept for the window: there both must succeed
# (where the large import was refused and added nothing), not only be
# answered.
SMALL_SAVE_FITS_MB=40
# Samples in the large library.
LIBRARY_SAMPLES=1300
# How soon after a step's end its answer must be on screen.
ANSWER_SECONDS=10
# Runs at once.
PARALLEL=4

# ---- one run, on its own X server: memory_limits.sh --one LIMIT_KB FIXTURES APP MAKER ----

# A dialog with no room to open says so in the status line, and traces it
# each time; a message with no room for its box is said in the status line.
NO_ROOM="no room for a window"

# Waits, from the mark, until the answer titled $1 is on screen: its box
# shows, or the status line holds "$1: ..." while the main window holds no
# repaint back. Fails the run when neither comes within ANSWER_SECONDS. Sets
# ANSWER to box or status.
answer_on_screen() {
  local title="$1" deadline=$((SECONDS + ANSWER_SECONDS)) lines
  while :; do
    lines="$(lines_since_mark)"
    if grep -q -E "^modal: $(literal "$title")\$" <<<"$lines"; then
      # The box took the input: shown, or already answered by a key meant
      # for the dialog before it.
      if window_shows "$title"; then
        ANSWER=box
        return 0
      fi
      if sed -E -n "/^modal: $(literal "$title")\$/,\$p" <<<"$lines" | grep -q -E "^modal: ?\$"; then
        ANSWER="box, closed"
        return 0
      fi
    fi
    if grep -q -E "^status: $(literal "$title"): " <<<"$lines" && [ "$(trace_value held)" = 0 ]; then
      ANSWER=status
      return 0
    fi
    app_alive || die "the program ended while the run waited for the answer \"$title\""
    if ((SECONDS >= deadline)); then
      echo "the program's trace since the step began:" >&2
      tail -n 30 <<<"$lines" >&2
      die "the step ended with \"$OUTCOME\", and no answer \"$title\" was on screen within ${ANSWER_SECONDS}s"
    fi
    sleep 0.1
  done
}

# A failure is said in the status line at once, then in its box where the
# box finds room, else in the status line alone (traced as such): waits for
# one or the other and dismisses the box, which would otherwise hold the
# keyboard from the next step.
box_after_status() {
  local title
  title="$(literal "$1")"
  wait_trace "modal: $title|message in the status line: $title" "the \"$1\" box, or its message kept in the status line"
  [ "$TRACE_LINE" = "message in the status line: $1" ] || dismiss "$1"
}

# The step ended with $OUTCOME: a success ($1, an extended regular
# expression) is its own answer, a dialog refused for want of room too;
# anything else must bring the answer titled $2 to the screen in time, and
# a box is dismissed.
answered() {
  local success="$1" title="$2"
  if [[ "$OUTCOME" =~ ^($success)$ ]] || [ "$OUTCOME" = "$NO_ROOM" ]; then
    case "$OUTCOME" in "modal: "*) dismiss "${OUTCOME#modal: }" ;; esac
    return 0
  fi
  case "$OUTCOME" in
    "modal: $title" | "status: $title: "* | "status: "*)
      answer_on_screen "$title"
      OUTCOME="$OUTCOME ($ANSWER)"
      case "$ANSWER" in
        box) dismiss "$title" ;;
        status) box_after_status "$title" ;;
      esac
      ;;
    "modal: "*) dismiss "${OUTCOME#modal: }" ;;
  esac
}

# Opens a file dialog titled $1 with the click or keys "$3...", answers it
# with the path $2, and waits for the step's end: one of the trace lines
# matching $RESULT. A dialog that found no room ends the step at once. Sets
# OUTCOME to the line the step ended with.
through_dialog() {
  local title="$1" path="$2" confirm="$3"
  shift 3
  mark
  "$@"
  wait_trace "modal: $title|$NO_ROOM" "the \"$title\" dialog"
  if [ "$TRACE_LINE" != "modal: $title" ]; then
    OUTCOME="$TRACE_LINE"
    return 0
  fi
  wait_window "$title" "the \"$title\" dialog"
  # The answer may come at once, as a message in the dialog's place.
  file_dialog_answer "$title" "$path" "$confirm"
  wait_window_gone "$title" "the \"$title\" dialog"
  wait_trace "$RESULT" "the end of the step after the \"$title\" dialog"
  OUTCOME="$TRACE_LINE"
}

# What every run starts with: its arguments (LIMIT_KB FIXTURES APP MAKER)
# and a workspace of its own that is cleaned up however the run ends.
begin_run() {
  LIMIT_KB="$1"
  FIXTURES="$2"
  APP="$3"
  MAKER="$4"
  make_workspace
  trap finish EXIT
}

one_run() {
  begin_run "$@"
  start_app
  local summary="limit ${LIMIT_KB} KB:"

  new_library "Limited"

  local imported="status: [0-9]+ samples imported.*|modal: Import report"
  RESULT="$imported|modal: Cannot import samples|status: Cannot import samples: .*"
  through_dialog "Import sample folder" "$FIXTURES/small" button click_at "$MAIN" "${IMPORT_FOLDER[@]}"
  answered "$imported" "Cannot import samples"
  summary="$summary small import: $OUTCOME;"
  if [ "${SMALL_SAVE_FITS:-0}" = 1 ] && ! [[ "$OUTCOME" =~ ^($imported)$ ]]; then
    die "the small import failed with room for it: $OUTCOME"
  fi
  through_dialog "Import sample folder" "$FIXTURES/big" button click_at "$MAIN" "${IMPORT_FOLDER[@]}"
  local large_added=0
  [[ "$OUTCOME" =~ ^($imported)$ ]] && large_added=1
  answered "$imported" "Cannot import samples"
  summary="$summary large import: $OUTCOME;"

  RESULT="$SAVE_RESULT"
  focus_main
  through_dialog "Save zov" "$WORK/home/Documents/limited.zov" return chord ctrl s
  if [ "${SMALL_SAVE_FITS:-0}" = 1 ] && [ "$large_added" = 0 ] && [[ "$OUTCOME" != "status: Saved "* ]]; then
    die "the save of the small import alone failed with room for it: $OUTCOME"
  fi
  answered "status: Saved .*" "Cannot save zov"
  summary="$summary save: $OUTCOME;"
  case "$OUTCOME" in
    "status: Saved "*) "$MAKER" info "$WORK/home/Documents/limited.zov" >/dev/null || die "the saved file does not read back" ;;
  esac

  # The window grown far beyond its start: the toolkit and the window's
  # canvas each need an image of the new size for the repaint. Without the
  # room the window keeps its size and the status line says why.
  xdotool mousemove 0 0
  mark
  xdotool windowsize "$MAIN" 2400 1500
  poll_until "the grown window" grown_or_refused || die "the window neither took the size 2400x1500 nor said why not"
  summary="$summary grow: $GROWN;"
  poll_until "the program laying the window out at its size" window_laid_out ||
    die "the window is $(window_size) on the screen, the program has it at $(trace_value size) and holds repaints back: $(trace_value held)"
  # Still answering: a click on "+" adds a group.
  local groups
  groups="$(trace_value groups)"
  mark
  click_at "$MAIN" "${ADD_GROUP[@]}"
  wait_trace "groups: $((groups + 1))" "a group added by \"+\" in the grown window"

  app_alive || die "the program ended"
  echo "$summary alive"
  stop_app KILL
  check_log_clean
}

# The end of a save: saved, not saved with its message to come, or the
# message at once.
SAVE_RESULT="status: Saved .*|modal: Cannot save zov|status: Cannot save zov: .*|modal: Match room samples|status: Match room samples: .*"

# One run of the library sweep: memory_limits.sh --library LIMIT_KB FIXTURES APP MAKER
library_run() {
  begin_run "$@"
  local lib="$WORK/home/Documents/big1300.zov"
  cp "$FIXTURES/big1300.zov" "$lib"
  start_app
  local summary="limit ${LIMIT_KB} KB:"

  focus_main
  RESULT="status: big1300\.zov|modal: Cannot open zov|status: Cannot open zov: .*"
  through_dialog "Open zov" "$lib" return chord ctrl o
  answered "status: big1300\.zov" "Cannot open zov"
  summary="$summary open: $OUTCOME;"
  if [ "$OUTCOME" = "status: big1300.zov" ]; then
    # The status line is traced as it is set, the sample count at the next
    # tick: awaited from the mark before the dialog's confirmation.
    wait_trace "samples: $LIBRARY_SAMPLES" "the editor holding the library's $LIBRARY_SAMPLES samples after \"$OUTCOME\""
    # A plain save writes over the opened file, with no dialog.
    focus_main
    mark
    chord ctrl s
    wait_trace "$SAVE_RESULT|$NO_ROOM" "the end of the save"
    OUTCOME="$TRACE_LINE"
    answered "status: Saved .*" "Cannot save zov"
    summary="$summary save: $OUTCOME;"
  fi
  # Whatever happened, the library file opens again.
  "$MAKER" info "$lib" >/dev/null || die "the library file does not read back"

  app_alive || die "the program ended"
  echo "$summary alive"
  stop_app KILL
  check_log_clean
}

grown_or_refused() {
  if lines_since_mark | grep -q "^status: Not enough memory to make the window larger"; then
    GROWN=refused
  elif window_size_is "2400x1500"; then
    GROWN=2400x1500
  else
    return 1
  fi
}
window_size() { xdotool getwindowgeometry "$MAIN" | sed -n -E 's/^ *Geometry: ([0-9]+x[0-9]+)$/\1/p'; }
window_size_is() { [ "$(window_size)" = "$1" ]; }
# The program has the window at the size it has on the screen (grown, or
# set back where memory had no room for it) and holds no repaint back for
# want of memory: the window shows what it holds, and a click lands where
# its layout at that size puts the buttons.
window_laid_out() { [ "$(trace_value size)" = "$(window_size)" ] && [ "$(trace_value held)" = 0 ]; }

# What the program maps once started, with no limit.
measure() {
  ensure_private_display --measure "$@"
  make_workspace
  trap finish EXIT
  APP="$1"
  start_app
  awk '/^VmSize:/ { print $2 }' "/proc/$APP_PID/status" >"$2"
  stop_app KILL
}
if [ "${1:-}" = "--measure" ]; then
  shift
  measure "$@"
  exit 0
fi
if [ "${1:-}" = "--one" ]; then
  shift
  ensure_private_display --one "$@"
  one_run "$@"
  exit 0
fi
if [ "${1:-}" = "--library" ]; then
  shift
  ensure_private_display --library "$@"
  library_run "$@"
  exit 0
fi

# ---- the sweep ----

[ $# -ge 2 ] || die "usage: $0 ZOV_RUDOD ZOVMAKER [steps|library]"
APP="$(realpath "$1")"
MAKER="$(realpath "$2")"
SWEEP_KIND="${3:-steps}"
SWEEP="$(mktemp -d "${TMPDIR:-/tmp}/zov-limits.XXXXXX")"
trap 'rm -rf "$SWEEP"' EXIT
mkdir -p "$SWEEP/small" "$SWEEP/big" "$SWEEP/logs"

case "$SWEEP_KIND" in
  steps)
    make_fixture_wavs "$SWEEP/small"
    for i in $(seq -w 1 20); do
      sox -q -n -r 48000 -b 24 -c 2 "$SWEEP/big/take_$i.wav" synth 8 sine 110 synth 8 whitenoise mix fade q 0.001 8 7 vol 0.$i 2>/dev/null
      sox -q -n -r 48000 -b 24 -c 2 "$SWEEP/big/take_$i.flac" synth 8 sine 220 synth 8 whitenoise mix fade q 0.001 8 7 vol 0.$i 2>/dev/null
    done
    RUN=--one
    ;;
  library)
    # 1,300 hits of a quarter second: one long take pulsing four times a
    # second, cut into pieces by sox, imported and saved by the built
    # zovmaker (about 60 MB).
    mkdir -p "$SWEEP/hits"
    sox -q -n -r 44100 -b 16 -c 1 "$SWEEP/take.wav" synth "$((LIBRARY_SAMPLES / 4 + 1))" whitenoise tremolo 4 90 vol 0.5 2>/dev/null
    sox -q "$SWEEP/take.wav" "$SWEEP/hits/hit.wav" trim 0 0.25 : newfile : restart 2>/dev/null
    rm -f "$SWEEP/take.wav"
    count="$(find "$SWEEP/hits" -name '*.wav' | wc -l)"
    [ "$count" -ge "$LIBRARY_SAMPLES" ] || die "sox made $count hits, not $LIBRARY_SAMPLES"
    # A last piece shorter than the rest, if any, goes.
    find "$SWEEP/hits" -name '*.wav' | sort | tail -n "+$((LIBRARY_SAMPLES + 1))" | xargs -r rm -f
    printf '{"new": {"name": "big1300"}, "steps": [{"do": "import", "files": "%s"}], "save": {"path": "%s", "overwrite": true}, "report": "none"}\n' \
      "$SWEEP/hits" "$SWEEP/big1300.zov" >"$SWEEP/recipe.json"
    "$MAKER" run "$SWEEP/recipe.json" >"$SWEEP/logs/zovmaker" 2>&1 || { cat "$SWEEP/logs/zovmaker"; die "zovmaker did not make the library"; }
    rm -rf "$SWEEP/hits"
    OFFSETS_MB=("${LIBRARY_OFFSETS_MB[@]}")
    RUN=--library
    ;;
  *) die "unknown sweep \"$SWEEP_KIND\" (steps or library)" ;;
esac

ZOV_E2E_ON_XVFB="" bash "$0" --measure "$APP" "$SWEEP/base" >"$SWEEP/logs/measure" 2>&1 ||
  { cat "$SWEEP/logs/measure"; die "the program did not start without a limit"; }
BASE_KB="$(cat "$SWEEP/base")"
echo "the program maps $BASE_KB KB once started"

failed=0
pids=()
limits=()
for offset in "${OFFSETS_MB[@]}"; do
  limit=$((BASE_KB + offset * 1024))
  SMALL_SAVE_FITS=$((offset >= SMALL_SAVE_FITS_MB)) ZOV_E2E_ON_XVFB="" \
    bash "$0" "$RUN" "$limit" "$SWEEP" "$APP" "$MAKER" >"$SWEEP/logs/$limit" 2>&1 &
  pids+=("$!")
  limits+=("$limit")
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n || true; done
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    grep -E "^limit " "$SWEEP/logs/${limits[$i]}" || true
  else
    failed=1
    echo "---- the run under ${limits[$i]} KB failed:"
    cat "$SWEEP/logs/${limits[$i]}"
  fi
done
[ "$failed" = 0 ] || die "a run under a memory limit failed (see above)"
echo "PASS: every run under a memory limit answered and stayed alive"
