#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in a normal
# build, then under AddressSanitizer and UndefinedBehaviorSanitizer. The GUI
# tests run each under xvfb-run (tests/ui/headless.sh), so no display is
# needed; deps.sh installs xvfb and the fonts they draw with.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs="$(nproc)"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW6_WERROR=ON
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTW6_WERROR=ON -DTW6_SANITIZE=ON -DTW6_BUILD_BENCH=OFF
cmake --build build-asan --parallel "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$jobs"
