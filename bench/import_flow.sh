#!/usr/bin/env bash
# The desktop program's import flow at scale beside zovmaker's import of the
# same files, in the same run: 1,000 one-second stereo 24-bit 48 kHz WAV hits
# at varied levels imported into a new library (no save). Both use the same
# core (decode, checks, trim, measurement, placement); the desktop adds its
# progress count and its one undo step. Wall time of each whole process.
#
# Goal: the import flow no slower than zovmaker (ratio <= 1.00).
#
# Usage: bench/import_flow.sh [build dir] [hit count]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/load_average.sh
build="${1:-build}"
count="${2:-1000}"
zovmaker="$build/zovmaker"
flow="$build/bench/ImportFlowBench"
[ -x "$zovmaker" ] || { echo "no $zovmaker: build first" >&2; exit 2; }
[ -x "$flow" ] || { echo "no $flow: build first" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/import-flow-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
bench/make_hits.sh "$work/hits" "$count"

cat > "$work/recipe.json" <<JSON
{"new": {"name": "Bench", "dynamics": 4}, "steps": [{"do": "import", "files": "$work/hits"}], "report": "none"}
JSON

# Warm the file cache, then time each once, alternating, and keep the best of three.
"$zovmaker" run "$work/recipe.json" > /dev/null
best() { sort -n | head -1; }
toolRuns=(); flowRuns=()
for r in 1 2 3; do
  /usr/bin/time -f "%e" -o "$work/t.txt" "$zovmaker" run "$work/recipe.json" > /dev/null
  toolRuns+=("$(cat "$work/t.txt")")
  TW6_IMPORT_BENCH_DIR="$work/hits" /usr/bin/time -f "%e" -o "$work/t.txt" "$flow" > "$work/flow.txt"
  flowRuns+=("$(cat "$work/t.txt")")
done
toolSeconds=$(printf "%s\n" "${toolRuns[@]}" | best)
flowSeconds=$(printf "%s\n" "${flowRuns[@]}" | best)
samples=$(grep -o 'samples=[0-9.k]*' "$work/flow.txt" | head -1 | cut -d= -f2)

printf "hits                %d (flow added %s samples)\n" "$count" "$samples"
printf "import flow         %.2f s   zovmaker %.2f s   ratio %.2f (goal <= 1.00)\n" \
  "$flowSeconds" "$toolSeconds" "$(echo "$flowSeconds / $toolSeconds" | bc -l)"
printLoadAverage
