#!/usr/bin/env bash
# Installs what is missing, then configures and builds the release tree in
# build/: both programs, the scenes program, every test and benchmark. The
# tests and benchmarks are switched on whatever the tree was configured with
# before. (scripts/example.sh builds zovmaker alone in the same tree.)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW6_WERROR=ON -DTW6_BUILD_TESTS=ON \
  -DTW6_BUILD_BENCH=ON
cmake --build build --parallel "$(nproc)"
