#!/usr/bin/env bash
# The main road at scale: 1,000 one-second stereo 24-bit 48 kHz WAV hits at
# varied levels, imported by zovmaker into a new library and saved. Wall time
# and peak memory are printed beside a floor measured in the same run on the
# same files: reading every WAV file once, plus writing (flushed to disk) and
# BLAKE2b-128 hashing a file the size of the saved library.
#
# Goals: wall time at most 1.5x the floor; peak memory at most the decoded audio
# (1,000 x 48,000 frames x 2 channels x 4 bytes) plus 200 MB.
#
# Usage: bench/import_save.sh [build dir] [hit count]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/load_average.sh
build="${1:-build}"
count="${2:-1000}"
zovmaker="$build/zovmaker"
[ -x "$zovmaker" ] || { echo "no $zovmaker: build first (scripts/build.sh)" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/zovmaker-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
bench/make_hits.sh "$work/hits" "$count"

cat > "$work/recipe.json" <<JSON
{"new": {"name": "Bench"}, "steps": [{"do": "import", "files": "$work/hits"}],
 "save": "$work/Bench.zov", "report": "none"}
JSON

seconds() { date +%s.%N; }

# zovmaker: new + import + save, with its peak resident memory.
"$zovmaker" run "$work/recipe.json" >/dev/null  # warms the file cache the floor also reads from
rm -f "$work/Bench.zov"
/usr/bin/time -f "%e %M" -o "$work/time.txt" "$zovmaker" run "$work/recipe.json" > "$work/reply.json"
read -r toolSeconds toolKb < "$work/time.txt"
savedBytes=$(stat -c %s "$work/Bench.zov")

# The floor: every WAV file read once, then a file of the saved size written,
# flushed and hashed with BLAKE2b-128.
start=$(seconds)
find "$work/hits" -name '*.wav' -print0 | xargs -0 cat > /dev/null
dd if=/dev/zero of="$work/floor.bin" bs=1M count=$(( (savedBytes + 1048575) / 1048576 )) conv=fsync status=none
b2sum -l 128 "$work/floor.bin" > /dev/null
end=$(seconds)
floorSeconds=$(echo "$end - $start" | bc -l)

decodedBytes=$(( count * 48000 * 2 * 4 ))
memoryGoalBytes=$(( decodedBytes + 200 * 1000 * 1000 ))
peakBytes=$(( toolKb * 1024 ))

printf "hits                %d (decoded audio %d MB, saved file %d MB)\n" "$count" $((decodedBytes / 1000000)) $((savedBytes / 1000000))
printf "wall time           %.2f s   floor %.2f s   ratio %.2f (goal <= 1.50)\n" "$toolSeconds" "$floorSeconds" "$(echo "$toolSeconds / $floorSeconds" | bc -l)"
printf "peak memory         %d MB   goal %d MB (decoded audio + 200 MB)   ratio %.2f (goal <= 1.00)\n" \
  $((peakBytes / 1000000)) $((memoryGoalBytes / 1000000)) "$(echo "$peakBytes / $memoryGoalBytes" | bc -l)"
printLoadAverage
