#!/usr/bin/env bash
# Saving a library that was opened rather than made in the same run: a
# library of SMALL and one of LARGE one-second stereo 48 kHz hits (made with
# zovmaker, 1,300 files per import) are each opened, given a new description
# and saved under a new name. Each time is printed beside a floor measured in
# the same run on the same library: reading the library file once, plus
# writing (flushed to disk) and BLAKE2b-128 hashing a file of the saved size.
# Each figure is the faster of two runs, the save and its floor taken in turn.
#
# Each library is also opened and every sample in it edited (a gain change),
# without a save: that time grows with the library too, the edit holding each
# sample's audio before and after for undo. And the desktop program opens the
# large library and saves it under a new name through its main component
# (bench/DesktopSaveBench, under xvfb-run), timed from the open to the end of
# the save, in turn with zovmaker's whole run and with the floor.
#
# Goals: the LARGE save at most 1.5x its floor; the LARGE time at most 3.6x
# the SMALL time when LARGE is three times SMALL (the save grows with the
# library, not faster); peak memory of the save at most the decoded audio
# (hits x 48,000 frames x 2 channels x 4 bytes) plus 200 MB; the desktop at
# the speed of zovmaker: its open and save also at most 1.5x the floor.
#
# Usage: bench/open_save.sh [build dir] [SMALL] [LARGE]   (defaults 1300 3900)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/load_average.sh
build="${1:-build}"
small="${2:-1300}"
large="${3:-3900}"
zovmaker="$build/zovmaker"
[ -x "$zovmaker" ] || { echo "no $zovmaker: build first (scripts/build.sh)" >&2; exit 2; }
perImport=1300

work="$(mktemp -d "${TMPDIR:-/tmp}/zovmaker-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# One folder of hits, linked again under other names as often as the large
# library needs: an import key is the file's path, so each folder imports
# anew, and making the hits once keeps the set-up short.
first=$(( large < perImport ? large : perImport ))
bench/make_hits.sh "$work/hits/0" "$first"
folders=$(( (large + perImport - 1) / perImport ))
for ((f = 1; f < folders; f++)); do cp -al "$work/hits/0" "$work/hits/$f"; done

seconds() { date +%s.%N; }

# Every timed run (zovmaker's, the desktop's and the floor's) starts with
# whatever the runs before it wrote already on disk: a run started while the
# system still writes back a previous one's gigabytes would carry that
# write-back in its time.
settle() { sync; }

# The smaller of two times in seconds; the second when the first is empty.
smaller() {
  if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi
}

# A library of COUNT hits at PATH: imports of at most 1,300 files each.
makeLibrary() {
  local count="$1" path="$2" steps="" left="$1" f=0 files
  while (( left > 0 )); do
    files=$(( left < perImport ? left : perImport ))
    local list="" i
    for ((i = 0; i < files; i++)); do
      printf -v name "%s/hits/%d/hit %04d.wav" "$work" "$f" "$i"
      list+="${list:+, }\"$name\""
    done
    steps+="${steps:+, }{\"do\": \"import\", \"files\": [$list]}"
    left=$(( left - files ))
    f=$(( f + 1 ))
  done
  printf '{"new": {"name": "Bench"}, "steps": [%s], "save": "%s", "report": "none"}\n' "$steps" "$path" \
    > "$work/make.json"
  "$zovmaker" run "$work/make.json" > /dev/null
  # Everything made so far goes to disk now, not while the runs are timed:
  # the hits written by sox would otherwise be flushed in the middle of them.
  sync
}

# One save: opens LIBRARY, sets its description and saves it as OUT, which
# is removed again; prints "seconds peak-kB saved-bytes".
toolRun() {
  local library="$1" out="$2" toolSeconds toolKb savedBytes
  printf '{"open": "%s", "steps": [{"do": "set-info", "description": "Re-saved"}], "save": "%s", "report": "none"}\n' \
    "$library" "$out" > "$work/save.json"
  cat "$library" > /dev/null  # the file cache holds the library for the tool and the floor alike
  rm -f "$out"
  settle
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$zovmaker" run "$work/save.json" > "$work/reply.json"
  read -r toolSeconds toolKb < "$work/time.txt"
  [ -f "$out" ] || { echo "the save failed:" >&2; cat "$work/reply.json" >&2; exit 1; }
  savedBytes=$(stat -c %s "$out")
  rm -f "$out"
  sync  # the file system's work for the removal is done before the next run
  echo "$toolSeconds $toolKb $savedBytes"
}

# One floor for LIBRARY and a saved file of BYTES bytes: read the library,
# write, flush and hash the file, which is removed again; prints seconds.
floorRun() {
  local library="$1" bytes="$2" start end
  cat "$library" > /dev/null
  settle
  start=$(seconds)
  cat "$library" > /dev/null
  dd if=/dev/zero of="$work/floor.bin" bs=1M count=$(( (bytes + 1048575) / 1048576 )) conv=fsync status=none
  b2sum -l 128 "$work/floor.bin" > /dev/null
  end=$(seconds)
  rm -f "$work/floor.bin"
  sync
  echo "$end - $start" | bc -l
}

# The save of LIBRARY as OUT beside its floor. Both are taken twice, in
# turn, and the faster of each counts: every run then starts just after a
# file as large as the one it writes was removed, so that neither finds the
# machine's free memory in a better state than the other. (On a virtual
# machine, memory freed a while ago can cost the host a fault per page when
# it is next used; memory freed a moment ago does not.) The first save, right
# after the library was made, only tells the saved size. Prints
# "seconds peak-kB saved-bytes floor-seconds", the peak being the larger.
openAndSave() {
  local library="$1" out="$2" toolSeconds toolKb savedBytes floorSeconds="" s k b f round
  read -r toolSeconds toolKb savedBytes <<< "$(toolRun "$library" "$out")"
  toolSeconds=""
  for round in 1 2; do
    f=$(floorRun "$library" "$savedBytes")
    read -r s k b <<< "$(toolRun "$library" "$out")"
    floorSeconds=$(smaller "$floorSeconds" "$f")
    toolSeconds=$(smaller "$toolSeconds" "$s")
    (( k > toolKb )) && toolKb=$k
  done
  echo "$toolSeconds $toolKb $savedBytes $floorSeconds"
}

# One edit of every sample of LIBRARY, not saved; prints "seconds peak-kB".
editRun() {
  local library="$1"
  printf '{"open": "%s", "steps": [{"do": "edit-sample", "samples": "*", "gainDb": -1}], "report": "none"}\n' \
    "$library" > "$work/edit.json"
  cat "$library" > /dev/null
  settle
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$zovmaker" run "$work/edit.json" > "$work/reply.json"
  grep -q '"ok": true' "$work/reply.json" || { echo "the edit failed:" >&2; cat "$work/reply.json" >&2; exit 1; }
  cat "$work/time.txt"
}

# The desktop's open and save of LIBRARY as OUT beside zovmaker's and beside
# the floor, the three taken in turn, three times, the faster of each
# counting; prints "desktop-seconds open-seconds save-seconds
# zovmaker-seconds floor-seconds longest-turn-ms" (the desktop's fastest,
# its open and save, and the longest the window went without answering
# during a save), or nothing when the desktop bench cannot run here.
desktop="$build/bench/DesktopSaveBench"
desktopOpenAndSave() {
  local library="$1" out="$2" best="" parts="" toolBest="" floorBest="" turn=0 round opened saved times s k b t
  [ -x "$desktop" ] && command -v xvfb-run > /dev/null || return 0
  for round in 1 2 3; do
    read -r s k b <<< "$(toolRun "$library" "$out")"
    toolBest=$(smaller "$toolBest" "$s")
    cat "$library" > /dev/null
    rm -f "$out"
    settle
    xvfb-run -a "$desktop" "$library" "$out" > "$work/desktop.txt" ||
      { echo "the desktop save failed:" >&2; cat "$work/desktop.txt" >&2; exit 1; }
    rm -f "$out"
    sync
    read -r opened saved <<< "$(sed -n 's/^open_s=\([0-9.]*\) save_s=\([0-9.]*\).*/\1 \2/p' "$work/desktop.txt")"
    times=$(echo "$opened + $saved" | bc -l)
    if [ "$(smaller "$best" "$times")" != "$best" ]; then
      best=$times
      parts="$opened $saved"
    fi
    t=$(sed -n 's/.*longest_turn_ms=\([0-9]*\).*/\1/p' "$work/desktop.txt")
    (( t > turn )) && turn=$t
    floorBest=$(smaller "$floorBest" "$(floorRun "$library" "$b")")
  done
  echo "$best $parts $toolBest $floorBest $turn"
}

makeLibrary "$small" "$work/Small.zov"
read -r smallSeconds smallKb smallBytes smallFloor <<< "$(openAndSave "$work/Small.zov" "$work/SmallOut.zov")"
read -r smallEditSeconds smallEditKb <<< "$(editRun "$work/Small.zov")"
rm -f "$work/Small.zov"
makeLibrary "$large" "$work/Large.zov"
read -r largeSeconds largeKb largeBytes largeFloor <<< "$(openAndSave "$work/Large.zov" "$work/LargeOut.zov")"
read -r largeDesktopSeconds largeDesktopOpen largeDesktopSave largeDesktopTool largeDesktopFloor largeDesktopTurn <<< \
  "$(desktopOpenAndSave "$work/Large.zov" "$work/LargeOut.zov")"
read -r largeEditSeconds largeEditKb <<< "$(editRun "$work/Large.zov")"


report() {
  local label="$1" count="$2" toolSeconds="$3" kb="$4" bytes="$5" floor="$6"
  local decoded=$(( count * 48000 * 2 * 4 ))
  local goal=$(( decoded + 200 * 1000 * 1000 ))
  local peak=$(( kb * 1024 ))
  printf "%-6s %5d hits   file %d MB   open + set-info + save %.2f s   floor %.2f s   ratio %.2f\n" \
    "$label" "$count" $((bytes / 1000000)) "$toolSeconds" "$floor" "$(echo "$toolSeconds / $floor" | bc -l)"
  printf "              peak memory %d MB   goal %d MB (decoded audio + 200 MB)   ratio %.2f (goal <= 1.00)\n" \
    $((peak / 1000000)) $((goal / 1000000)) "$(echo "$peak / $goal" | bc -l)"
}
report small "$small" "$smallSeconds" "$smallKb" "$smallBytes" "$smallFloor"
report large "$large" "$largeSeconds" "$largeKb" "$largeBytes" "$largeFloor"
printf "large / floor       %.2f (goal <= 1.50)\n" "$(echo "$largeSeconds / $largeFloor" | bc -l)"
printf "large / small       %.2f for %.2f times the hits (goal <= 3.60 at 3 times)\n" \
  "$(echo "$largeSeconds / $smallSeconds" | bc -l)" "$(echo "$large / $small" | bc -l)"
printf "edit of every sample: small %.2f s (peak %d MB), large %.2f s (peak %d MB)\n" \
  "$smallEditSeconds" $((smallEditKb * 1024 / 1000000)) "$largeEditSeconds" $((largeEditKb * 1024 / 1000000))
printf "edit large / small  %.2f for %.2f times the hits (opening the file for every sample: about 9)\n" \
  "$(echo "$largeEditSeconds / $smallEditSeconds" | bc -l)" "$(echo "$large / $small" | bc -l)"
if [ -n "$largeDesktopSeconds" ]; then
  printf "desktop, large      open + save %.2f s (%.2f + %.2f)   floor %.2f s   ratio %.2f (goal <= 1.50, as zovmaker's)\n" \
    "$largeDesktopSeconds" "$largeDesktopOpen" "$largeDesktopSave" "$largeDesktopFloor" \
    "$(echo "$largeDesktopSeconds / $largeDesktopFloor" | bc -l)"
  printf "                    zovmaker %.2f s in the same rounds: the desktop takes %.2f times as long\n" \
    "$largeDesktopTool" "$(echo "$largeDesktopSeconds / $largeDesktopTool" | bc -l)"
  printf "                    the window answered within %d ms throughout the save\n" "$largeDesktopTurn"
else
  echo "desktop, large      not measured: needs xvfb-run and $desktop"
fi
printLoadAverage
