#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, and any named as
# arguments (a script that needs more than the build), only those that are
# missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  # Compiles go through the compiler cache, so that a rebuild, or a fresh
  # clone built right after another (CI's), reuses what was compiled.
  ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libsodium-dev libflac-dev libfftw3-dev zlib1g-dev
  juce-modules-source libvorbis-dev libogg-dev
  # MP3 import decodes through libmpg123, WAV and AIFF through libsndfile.
  libmpg123-dev libsndfile1-dev
  sox time bc
  # A save's durability is checked on the system calls zovmaker makes.
  strace
  # Reads that fail as a failing disk's do are served by a test file system
  # of the project's own (tests/fuse).
  libfuse3-dev fuse3
  # The desktop program's toolkit modules: X11 (loaded at run time, headers at
  # build time), fonts, images and ALSA.
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libxrender-dev libxcomposite-dev libfreetype-dev libfontconfig-dev
  libpng-dev libjpeg-dev libasound2-dev
  # The GUI tests run on a private X server with the toolkit's default sans
  # font; the desktop program draws its text in Inter, loaded from the path
  # this package installs it at, and falls back to the default sans without it.
  xvfb xauth fonts-dejavu-core fonts-inter
  # The end-to-end runs drive the program with synthesized input and take
  # screenshots (xwd, converted to PNG by netpbm); xset turns the private X
  # server's key repeat off.
  xdotool x11-apps netpbm x11-xserver-utils
)

packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
