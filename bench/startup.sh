#!/usr/bin/env bash
# What a run costs before it does anything: zovmaker's CPU time (user +
# system) for an empty recipe (a new library, no steps, no save) and for
# `zovmaker info` of a small library (twelve hits), and the time from the
# desktop program's launch to its first visible window. Each figure is set
# beside the same of a floor build, measured in the same run: the two
# programs are run in turn (which goes first alternates), RUNS times each,
# and the medians are compared.
#
# Goals: zovmaker's CPU time at most 1.1x the floor's for both runs; the
# desktop's first window no later than the floor's (ratio at most 1.0).
# The floor is the build of the code before analysis plans were made at
# start-up; any earlier build of the two programs serves.
#
# Usage: bench/startup.sh FLOOR-BUILD-DIR [build dir] [runs]   (runs default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/load_average.sh
floorBuild="${1:?usage: bench/startup.sh FLOOR-BUILD-DIR [build dir] [runs]}"
build="${2:-build}"
runs="${3:-15}"
for b in "$build" "$floorBuild"; do
  for program in zovmaker zov-rudod; do
    [ -x "$b/$program" ] || { echo "no $b/$program: build it first" >&2; exit 2; }
  done
done
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/deps.sh installs it)" >&2; exit 2; }

# The desktop runs need a display: the script runs itself again on a private
# X server of its own, never on the caller's display.
if [ "${ZOV_STARTUP_ON_XVFB:-}" != 1 ]; then
  export ZOV_STARTUP_ON_XVFB=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zov-startup.XXXXXX")"
appPid=""
cleanup() {
  if [ -n "$appPid" ]; then kill "$appPid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Both programs keep their working copies and settings in the run's folders.
mkdir -p "$work/tmp" "$work/home"
export TMPDIR="$work/tmp" HOME="$work/home"
# The paced stand-in audio device: no start waits on a sound card.
export ZOV_RUDOD_TEST_AUDIO=paced

# CPU seconds (user + system, from the kernel's accounting of the finished
# child, to the microsecond) of one run of the command; its output is dropped.
# What the interpreter's own start-up ran before it is taken off.
cpuSeconds() {
  python3 -c '
import resource, subprocess, sys
def children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime
before = children()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print("%.6f" % (children() - before))' "$@"
}

# Seconds from the desktop program's launch to its main window on screen,
# polled every 5 ms; the program is ended again. Each launch gets a settings
# folder of its own, as a first start does.
firstWindowSeconds() {
  local app="$1" config t0 t1
  config="$(mktemp -d "$work/config.XXXXXX")"
  t0="$(date +%s.%N)"
  XDG_CONFIG_HOME="$config" "$app" >/dev/null 2>&1 &
  appPid=$!
  until xdotool search --onlyvisible --name '^ZOV Rudod$' >/dev/null 2>&1; do
    kill -0 "$appPid" 2>/dev/null || { echo "the desktop program $app ended before its window showed" >&2; exit 1; }
    if [ "$(echo "$(date +%s.%N) - $t0 > 60" | bc -l)" = 1 ]; then
      echo "no window of $app after 60 s" >&2
      exit 1
    fi
    sleep 0.005
  done
  t1="$(date +%s.%N)"
  kill "$appPid"
  wait "$appPid" 2>/dev/null || true
  appPid=""
  # The window must be gone before the next launch looks for one.
  while xdotool search --onlyvisible --name '^ZOV Rudod$' >/dev/null 2>&1; do sleep 0.01; done
  echo "$t1 - $t0" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The small library for `info`, made once by the build under test.
mkdir -p "$work/hits"
for ((i = 0; i < 12; i++)); do
  sox -n -r 44100 -b 16 -c 1 "$work/hits/hit $i.wav" synth 0.5 pinknoise fade q 0.001 0.5 0.45 gain -n "$((-30 + 2 * i))"
done
list=""
for ((i = 0; i < 12; i++)); do list+="${list:+, }\"$work/hits/hit $i.wav\""; done
printf '{"new": {"name": "Startup"}, "steps": [{"do": "import", "files": [%s]}], "save": "%s", "report": "none"}\n' \
  "$list" "$work/small.zov" > "$work/make.json"
"$build/zovmaker" run "$work/make.json" > /dev/null
printf '{"new": {"name": "Empty"}, "steps": [], "report": "none"}\n' > "$work/empty.json"
"$build/zovmaker" run "$work/empty.json" > /dev/null || { echo "the empty recipe fails" >&2; exit 1; }

# One figure: RUNS paired runs of the measure (a function taking the build
# dir), the two builds in alternating order; prints the line of the figure.
compare() {
  local label="$1" goal="$2" measure="$3" i new=() old=()
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      new+=("$($measure "$build")")
      old+=("$($measure "$floorBuild")")
    else
      old+=("$($measure "$floorBuild")")
      new+=("$($measure "$build")")
    fi
  done
  local a b
  a="$(printf '%s\n' "${new[@]}" | median)"
  b="$(printf '%s\n' "${old[@]}" | median)"
  printf "%-28s %8.4f s   floor %8.4f s   ratio %5.2f (goal %s)   load %s\n" \
    "$label" "$a" "$b" "$(echo "$a / $b" | bc -l)" "$goal" "$(loadAverage)"
}

emptyRecipe() { cpuSeconds "$1/zovmaker" run "$work/empty.json"; }
infoSmall() { cpuSeconds "$1/zovmaker" info "$work/small.zov"; }
desktopWindow() { firstWindowSeconds "$1/zov-rudod"; }

echo "medians of $runs paired runs; build $build, floor $floorBuild"
compare "empty recipe, CPU" "<= 1.1" emptyRecipe
compare "info of 12 hits, CPU" "<= 1.1" infoSmall
compare "desktop, first window" "<= 1.0" desktopWindow
printLoadAverage
