#!/usr/bin/env bash
# What the memory held for third-party calls costs (format/HeldMemory.h: a
# mapping of the call's bound taken before each decoder's open and read, each
# call into libvorbisfile, each FFTW plan and each growth of the import
# report's array): the build as it ships beside one that holds nothing
# (configured with -DTW6_HELD_MEMORY=OFF), measured in the same run, the two
# builds taken in turn (which goes first alternates):
# - zovmaker's import and save of COUNT one-second stereo 48 kHz hits into a
#   new library, once for each kind of file: WAV (24-bit, bench/make_hits.sh),
#   FLAC and Ogg Vorbis (the same hits through sox; Ogg holds its room for
#   every call, some fifty a hit) and MP3 (no encoder here: COUNT copies of
#   the test fixture hit-stereo-48000.mp3, 0.2 s each);
# - the desktop's import flow of the same folders (ImportFlowBench), the
#   import alone;
# - the desktop's open and save of the WAV hits' library (DesktopSaveBench).
# Each figure is the fastest of ROUNDS runs of each build, printed as the
# held build's time over the unheld one's (goal: at most 1.05), with the
# load average: a ratio measured at load above 2 is not a result. Beside the
# wall time, the processor time of the whole process (user and system, the
# fastest of the rounds too): what the mappings cost shows there as system
# time, and it is less at the mercy of other work than the wall time.
#
# A scope holds its room only where the address space can run short (under
# an address-space limit, or with the system's strict overcommit setting);
# elsewhere it takes none. LIMIT_MIB runs every program under `ulimit -v` of
# that many MiB, where each scope maps its room: what holding costs where it
# counts. Without it, the figures are those of a machine as it usually is.
# Each round starts once the one-minute load is down to 2 (settleLoad).
#
# Usage: bench/held_memory_compare.sh [build dir] [unheld build dir] [rounds] [count] [LIMIT_MIB]
#        (defaults build build-unheld 5 1000, no limit)
# The unheld build (only format/HeldMemory.cpp differs, the rest comes from
# the cache; its tests are not to be run):
#   cmake -S . -B build-unheld -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW6_WERROR=ON -DTW6_HELD_MEMORY=OFF
#   cmake --build build-unheld --parallel 3 --target zovmaker ImportFlowBench DesktopSaveBench
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
held="${1:-build}"
unheld="${2:-build-unheld}"
rounds="${3:-5}"
count="${4:-1000}"
limitMib="${5:-}"
. bench/build_pair.sh
require_build_pair TW6_HELD_MEMORY "$held" "$unheld" zovmaker bench/ImportFlowBench bench/DesktopSaveBench

# The desktop's open and save needs a display: the script runs itself again
# on a private X server of its own.
if [ "${ZOV_HELD_COMPARE_ON_X:-}" != 1 ]; then
  export ZOV_HELD_COMPARE_ON_X=1
  exec tests/support/private-x.sh 1600x1000x24 bash "$0" "$@"
fi
. bench/load_average.sh

private_work_folder held-memory-compare

seconds() { date +%s.%N; }

# The highest one-minute load seen at the start of a round (once it has
# settled) or at the end; the run starts with its first round, after the
# hits are made.
highest=""
noteLoad() {
  local now
  settleLoad
  now="$(loadAverage)"
  [ -n "$highest" ] || { loadAtStart="$now"; highest="$now"; }
  [ "$(echo "$now > $highest" | bc -l)" = 1 ] && highest="$now"
  return 0
}

# The builds of one round, in turn: the held build first in odd rounds.
order() { if (($1 % 2)); then echo "$held $unheld"; else echo "$unheld $held"; fi; }

# ---- the hits, one folder per kind ----
kinds="wav flac ogg mp3"
bench/make_hits.sh "$work/wav" "$count" >/dev/null
mkdir -p "$work/flac" "$work/ogg" "$work/mp3"
echo "encoding $count hits as FLAC and Ogg Vorbis..."
find "$work/wav" -name '*.wav' -print0 |
  xargs -0 -P 3 -I{} sh -c 'n="$(basename "$1" .wav)"; sox "$1" "$2/flac/$n.flac" && sox "$1" "$2/ogg/$n.ogg"' _ {} "$work"
for ((i = 0; i < count; i++)); do
  printf -v name "%s/mp3/hit %04d.mp3" "$work" "$i"
  cp tests/fixtures/mp3/hit-stereo-48000.mp3 "$name"
done
sync

# Runs a command, under the address-space limit where one is asked for.
underLimit() {
  if [ -n "$limitMib" ]; then (ulimit -v $((limitMib * 1024)) && exec "$@"); else "$@"; fi
}

# Runs a command, its output to OUT; prints "wall-seconds cpu-seconds"
# (user and system, of the process and its threads).
timed() {
  local out="$1" start end
  shift
  start=$(seconds)
  underLimit /usr/bin/time -f "%U %S" -o "$work/cpu.txt" "$@" >"$out" 2>"$work/stderr.txt" ||
    { echo "$* failed:" >&2; cat "$work/stderr.txt" >&2; head -c 2000 "$out" >&2; exit 1; }
  end=$(seconds)
  read -r user system <"$work/cpu.txt"
  echo "$(echo "$end - $start" | bc -l) $(echo "$user + $system" | bc -l)"
}

# Keeps a round's wall and processor time of FIGURE for BUILD.
keepBoth() {
  keep "$1" "$2" "$3"
  keep "$1" "$2 cpu" "$4"
}

# ---- zovmaker: import and save ----
# One import and save of KIND's folder by BUILD; prints "wall cpu".
toolRun() {
  local b="$1" kind="$2" t
  rm -f "$work/$kind.zov"
  sync
  t="$(timed "$work/reply.json" "$b/zovmaker" run "$work/$kind.json")"
  [ -f "$work/$kind.zov" ] || { echo "zovmaker of $b saved no $kind library" >&2; exit 1; }
  echo "$t"
}
for kind in $kinds; do
  printf '{"new": {"name": "Bench"}, "steps": [{"do": "import", "files": "%s"}], "save": "%s", "report": "none"}\n' \
    "$work/$kind" "$work/$kind.zov" >"$work/$kind.json"
  # Warms the file cache for both builds.
  toolRun "$held" "$kind" >/dev/null
  for ((round = 1; round <= rounds; round++)); do
    noteLoad
    for b in $(order "$round"); do
      t="$(toolRun "$b" "$kind")"
      keepBoth "$b" "tool $kind" $t
    done
  done
  # The WAV hits' library is the one the desktop opens and saves.
  if [ "$kind" = wav ]; then mv "$work/wav.zov" "$work/library.zov"; else rm -f "$work/$kind.zov"; fi
done
sync

# ---- the desktop: import flow ----
# The wall time is the import's own (the benchmark's), the processor time
# the whole process's.
for kind in $kinds; do
  for ((round = 1; round <= rounds; round++)); do
    noteLoad
    for b in $(order "$round"); do
      t="$(TW6_IMPORT_BENCH_DIR="$work/$kind" timed "$work/flow.json" "$b/bench/ImportFlowBench" --benchmark_format=json)"
      wall="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["benchmarks"][0]["real_time"] / 1000)' "$work/flow.json")"
      keepBoth "$b" "flow $kind" "$wall" "${t#* }"
    done
  done
done

# ---- the desktop: open and save ----
for ((round = 1; round <= rounds; round++)); do
  noteLoad
  for b in $(order "$round"); do
    cat "$work/library.zov" >/dev/null
    rm -f "$work/saved.zov"
    sync
    t="$(timed "$work/save.txt" "$b/bench/DesktopSaveBench" "$work/library.zov" "$work/saved.zov")"
    read -r opened saved < <(sed -n 's/^open_s=\([0-9.]*\) save_s=\([0-9.]*\).*/\1 \2/p' "$work/save.txt")
    keepBoth "$b" "open-save" "$(echo "$opened + $saved" | bc -l)" "${t#* }"
  done
done
rm -f "$work/saved.zov"

# ---- the figures ----
line() {
  local label="$1" key="$2" h="${best[$held:$2]}" u="${best[$unheld:$2]}"
  local hc="${best[$held:$2 cpu]}" uc="${best[$unheld:$2 cpu]}"
  printf "%-34s held %6.3f s  unheld %6.3f s  ratio %.3f   cpu %7.3f s / %7.3f s  ratio %.3f\n" \
    "$label" "$h" "$u" "$(echo "$h / $u" | bc -l)" "$hc" "$uc" "$(echo "$hc / $uc" | bc -l)"
}
printf "hits                %d of each kind, fastest of %d rounds per build\n" "$count" "$rounds"
printf "ratio               the held build over the unheld one (goal <= 1.05)\n"
if [ -n "$limitMib" ]; then
  printf "address space       limited to %s MiB (ulimit -v): every scope maps its room\n" "$limitMib"
elif [ "$(cat /proc/sys/vm/overcommit_memory 2>/dev/null)" = 2 ]; then
  printf "address space       not limited, strict overcommit: every scope maps its room\n"
else
  printf "address space       not limited: no scope maps a room\n"
fi
for kind in $kinds; do line "zovmaker import + save, $kind" "tool $kind"; done
for kind in $kinds; do line "desktop import flow, $kind" "flow $kind"; done
line "desktop open + save, wav library" open-save
# The verdict takes the highest load of the run, not only its ends.
noteLoad
if [ "$(echo "$highest > 2" | bc -l)" = 1 ]; then
  printf "load average        %s at start, %s at end, %s at most: over 2, so the ratios above are not a result\n" \
    "$loadAtStart" "$(loadAverage)" "$highest"
else
  printf "load average        %s at start, %s at end, %s at most\n" "$loadAtStart" "$(loadAverage)" "$highest"
fi
