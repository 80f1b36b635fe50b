#!/usr/bin/env bash
# Makes COUNT one-second stereo 24-bit 48 kHz WAV drum hits in FOLDER: pink
# noise over a 190 Hz tone, peaks spread evenly from -40 to -1 dBFS. The
# benchmarks that import a folder of recordings share these.
#
# Usage: bench/make_hits.sh FOLDER COUNT
set -euo pipefail
folder="$1"
count="$2"
mkdir -p "$folder"
echo "making $count hits..."
for ((i = 0; i < count; i++)); do
  level=$(( -40 + (39 * i) / (count > 1 ? count - 1 : 1) ))
  printf -v name "%s/hit %04d.wav" "$folder" "$i"
  sox -n -r 48000 -b 24 -c 2 "$name" synth 1 pinknoise synth 1 sine mix 190 \
    fade q 0.001 1 0.95 gain -n "$level"
done
