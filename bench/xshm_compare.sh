#!/usr/bin/env bash
# The desktop program's speed as built (its window images go to the X server
# in shared-memory segments private to the program) beside a build whose
# toolkit hands them to the server through its socket (configured with
# -DTW6_JUCE_XSHM=OFF), measured in the same run, the two builds taken in
# turn (which goes first alternates):
# - the main window repainted on screen, through the X server
#   (DesktopWindowRepaintBench: whole at 1280 x 780, one row of chips, whole
#   at 2400 x 1500), the median of REPAINTS repaints per run;
# - the editor painted off screen (EditorPaintBench, 10,000 samples, and the
#   window canvas's repaint);
# - the desktop's open and save of a library of 1,300 one-second hits
#   (DesktopSaveBench), open + save.
# Each figure is the fastest of ROUNDS runs of each build, printed as the
# socket's figure over the shared memory's.
#
# Usage: bench/xshm_compare.sh [build dir] [socket build dir] [rounds] [repaints]
#        (defaults build build-socket 3 200)
# The socket build:
#   cmake -S . -B build-socket -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW6_WERROR=ON -DTW6_JUCE_XSHM=OFF
#   cmake --build build-socket --parallel 6
set -euo pipefail
cd "$(dirname "$0")/.."
shared="${1:-build}"
build="${2:-build-socket}"
rounds="${3:-3}"
repaints="${4:-200}"
. bench/build_pair.sh
require_build_pair TW6_JUCE_XSHM "$shared" "$build" zovmaker bench/DesktopWindowRepaintBench bench/EditorPaintBench \
  bench/DesktopSaveBench

# The window runs need a display with room for the grown window: the script
# runs itself again on a private X server of its own.
if [ "${ZOV_XSHM_COMPARE_ON_X:-}" != 1 ]; then
  export ZOV_XSHM_COMPARE_ON_X=1
  exec tests/support/private-x.sh 2560x1600x24 bash "$0" "$@"
fi
. bench/load_average.sh

private_work_folder xshm-compare

# The builds of one round, in turn: shared memory first in odd rounds.
order() { if (($1 % 2)); then echo "$shared $build"; else echo "$build $shared"; fi; }

# ---- the window repainted on screen ----
for ((round = 1; round <= rounds; round++)); do
  for b in $(order "$round"); do
    "$b/bench/DesktopWindowRepaintBench" "$repaints" >"$work/repaint.txt" 2>"$work/repaint.err" ||
      { echo "DesktopWindowRepaintBench of $b failed:" >&2; cat "$work/repaint.err" "$work/repaint.txt" >&2; exit 1; }
    while read -r name size x floor; do
      keep "$b" "repaint $name $size" "$x"
      keep "$b" "repaint $name $size floor" "$floor"
    done < <(sed -n 's/^repaint \([a-z]*\) *\([0-9x]*\): x_ms=\([0-9.]*\) floor_ms=\([0-9.]*\).*/\1 \2 \3 \4/p' "$work/repaint.txt")
  done
done

# ---- the editor painted off screen ----
for ((round = 1; round <= rounds; round++)); do
  for b in $(order "$round"); do
    "$b/bench/EditorPaintBench" --benchmark_filter='BM_PaintEditor/10000|BM_RepaintThroughWindowCanvas' \
      --benchmark_format=json >"$work/paint.json" 2>/dev/null ||
      { echo "EditorPaintBench of $b failed" >&2; exit 1; }
    while read -r name ms; do
      keep "$b" "$name" "$ms"
    done < <(python3 - "$work/paint.json" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if "paint_ms" in b:
        print("editor-paint", b["paint_ms"])
    elif "canvas_ms" in b:
        area = "whole" if b["name"].endswith("/0") else "row"
        print("canvas-" + area, b["canvas_ms"])
PY
)
  done
done

# ---- the desktop's open and save ----
bench/make_hits.sh "$work/hits" 1300 >/dev/null
python3 - "$work/hits" "$work/library.zov" >"$work/make.json" <<'PY'
import json, os, sys
files = sorted(os.path.join(sys.argv[1], f) for f in os.listdir(sys.argv[1]))
print(json.dumps({"new": {"name": "Bench"}, "steps": [{"do": "import", "files": files}],
                  "save": sys.argv[2], "report": "none"}))
PY
"$build/zovmaker" run "$work/make.json" >/dev/null
sync
for ((round = 1; round <= rounds; round++)); do
  for b in $(order "$round"); do
    cat "$work/library.zov" >/dev/null
    rm -f "$work/saved.zov"
    sync
    "$b/bench/DesktopSaveBench" "$work/library.zov" "$work/saved.zov" >"$work/save.txt" ||
      { echo "DesktopSaveBench of $b failed:" >&2; cat "$work/save.txt" >&2; exit 1; }
    read -r opened saved < <(sed -n 's/^open_s=\([0-9.]*\) save_s=\([0-9.]*\).*/\1 \2/p' "$work/save.txt")
    keep "$b" "open-save" "$(echo "$opened + $saved" | bc -l)"
  done
done
rm -f "$work/saved.zov"

# ---- the figures ----
line() {
  local label="$1" key="$2" unit="$3" s="${best[$shared:$2]}" o="${best[$build:$2]}"
  printf "%-34s shared memory %8.3f %s   socket %8.3f %s   socket / shared memory %.2f\n" \
    "$label" "$s" "$unit" "$o" "$unit" "$(echo "$o / $s" | bc -l)"
}
for key in "repaint whole 1280x780" "repaint row 1280x780" "repaint whole 2400x1500"; do
  line "window ${key#repaint }, on screen" "$key" ms
  printf "%-34s floor (the same paint off screen) %.3f ms / %.3f ms: on screen / floor %.2f / %.2f\n" "" \
    "${best[$shared:$key floor]}" "${best[$build:$key floor]}" \
    "$(echo "${best[$shared:$key]} / ${best[$shared:$key floor]}" | bc -l)" \
    "$(echo "${best[$build:$key]} / ${best[$build:$key floor]}" | bc -l)"
done
line "editor paint, off screen" editor-paint ms
line "window canvas whole, off screen" canvas-whole ms
line "window canvas row, off screen" canvas-row ms
line "desktop open + save, 1,300 hits" open-save s
printLoadAverage
