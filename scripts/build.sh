#!/usr/bin/env bash
# Installs what is missing, then configures and builds the release tree in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW6_WERROR=ON
cmake --build build --parallel "$(nproc)"
