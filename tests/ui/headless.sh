#!/usr/bin/env bash
# Runs one GUI test command headless, as CTest does for every GUI test: with
# a TMPDIR and an XDG_CONFIG_HOME of its own (working copies and settings
# never meet another test's) and on a private X server. Listing the tests
# needs neither.
set -u
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

dir="$(mktemp -d "${TMPDIR:-/tmp}/tw6-gui.XXXXXX")"
mkdir -p "$dir/tmp" "$dir/config"
export TMPDIR="$dir/tmp" XDG_CONFIG_HOME="$dir/config"

if command -v Xvfb >/dev/null 2>&1; then
  "$(dirname "$0")/../support/private-x.sh" 1280x1024x24 "$@"
else
  # Without an X server the tests still run: they draw off screen.
  echo "headless.sh: Xvfb not found; running without a display" >&2
  env -u DISPLAY "$@"
fi
status=$?
rm -rf "$dir"
exit "$status"
