#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in a normal
# build, then under AddressSanitizer and UndefinedBehaviorSanitizer. The GUI
# tests run each on an X server of their own (tests/ui/headless.sh), so no display is
# needed; deps.sh installs xvfb and the fonts they draw with. The time of
# each phase is printed at the end, also when a phase fails.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

times=()
report_times() {
  local status=$?
  ((${#times[@]})) && printf 'time: %s\n' "${times[@]}"
  exit "$status"
}
trap report_times EXIT

# Runs a phase of the test command and keeps its wall time and the load
# average at its end.
phase() {
  local name="$1" start=$SECONDS
  shift
  "$@"
  times+=("$(printf '%-16s %5d s (load %s)' "$name" $((SECONDS - start)) "$(cut -d' ' -f1-3 /proc/loadavg)")")
}

phase deps bash scripts/deps.sh

phase configure cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW6_WERROR=ON
phase build cmake --build build --parallel "$jobs"
phase tests ctest --test-dir build --output-on-failure --parallel "$jobs"

phase configure-asan cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTW6_WERROR=ON -DTW6_SANITIZE=ON -DTW6_BUILD_BENCH=OFF
phase build-asan cmake --build build-asan --parallel "$jobs"
# Leaks inside system libraries that the project cannot free are suppressed
# by their library (tests/lsan-suppressions.txt); CTest adds the same to
# every test of its own, so a plain ctest in build-asan judges alike.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan-suppressions.txt"
phase tests-asan ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
