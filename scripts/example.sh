#!/usr/bin/env bash
# The main road in one command: installs what is missing, builds zovmaker
# (and nothing else: no tests, benchmarks or desktop program), then makes a
# small snare library from drum hits generated on the spot. zovmaker imports
# the hits (trimmed, measured and sorted into dynamic groups by their
# recorded level), saves them as a verified zov 6 file, and `zovmaker info`
# reads the file back.
#
# The build tree is build/, as scripts/build.sh and scripts/test.sh use it;
# its options are left as they are, and only the zovmaker target is built,
# so a later full build goes on from here. Everything the example makes is
# left in build/example/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW6_WERROR=ON
cmake --build build --parallel "$(nproc)" --target zovmaker

# Whole paths, in the recipe too, so that it runs again from any folder.
example="$PWD/build/example"
rm -rf "$example"
mkdir -p "$example/hits"

# Twelve one-shot hits from a ghost note to a rim-shot: a short burst of
# noise over a body tone, each peaking at its own level (-36 to -1 dBFS),
# with a little silence before and after for the trim to find.
levels=(-36 -33 -30 -27 -24 -21 -18 -15 -12 -8 -4 -1)
for i in "${!levels[@]}"; do
  n=$((i + 1))
  sox -n -r 48000 -b 24 -c 2 "$example/hits/snare $n.wav" \
    synth 0.35 pinknoise synth 0.35 sine mix 190 \
    fade q 0.001 0.35 0.33 gain -n "${levels[$i]}" pad 0.02 0.1
done

# A path as a JSON string: a clone's folder may hold quotation marks or
# backslashes.
json_path() {
  local text="${1//\\/\\\\}"
  printf '"%s"' "${text//\"/\\\"}"
}

cat > "$example/recipe.json" <<JSON
{
  "new": {"name": "Example Snare", "dynamics": 4},
  "steps": [
    {"do": "import", "files": $(json_path "$example/hits")}
  ],
  "save": {"path": $(json_path "$example/Example Snare.zov"), "overwrite": true},
  "report": "summary"
}
JSON

echo "== zovmaker run $example/recipe.json"
build/zovmaker run "$example/recipe.json"
echo "== zovmaker info \"$example/Example Snare.zov\""
build/zovmaker info "$example/Example Snare.zov"
