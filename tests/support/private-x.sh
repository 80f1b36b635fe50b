#!/usr/bin/env bash
# Runs a command on an X server of its own and returns its status.
#
# The server picks its display number itself (-displayfd) and says which it
# took once it listens on it, so commands that start at once never choose
# the same number (as xvfb-run -a can, when two runs look for a free one at
# the same moment) and never connect before their server is up.
#
# usage: private-x.sh "SCREEN" COMMAND [ARGS...]    (SCREEN as 1280x1024x24)
set -u
screen="$1"
shift

command -v Xvfb >/dev/null || { echo "private-x.sh: Xvfb is missing (scripts/deps.sh installs it)" >&2; exit 127; }

dir="$(mktemp -d "${TMPDIR:-/tmp}/private-x.XXXXXX")"
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Only this user's clients may connect: the server reads its key from a file
# of this run's own.
auth="$dir/Xauthority"
key="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
: >"$auth"
xauth -q -f "$auth" add :0 . "$key" 2>/dev/null || true

exec {number_fd}>"$dir/display"
# -noreset: the server keeps its settings (key repeat turned off) when its
# last client leaves, and never stops listening between two clients.
Xvfb -displayfd "$number_fd" -screen 0 "$screen" -nolisten tcp -noreset -auth "$auth" >"$dir/server.log" 2>&1 &
server=$!
exec {number_fd}>&-

# The number is written once the server accepts connections; a loaded
# machine can take a while to start it.
deadline=$((SECONDS + 120))
while :; do
  # The number and its newline come in one write.
  if [ "$(wc -l <"$dir/display")" -ge 1 ]; then
    number="$(head -n 1 "$dir/display")"
    break
  fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "private-x.sh: the X server ended before it listened:" >&2
    cat "$dir/server.log" >&2
    exit 1
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "private-x.sh: the X server did not listen within 120 s" >&2
    exit 1
  fi
  sleep 0.1
done

# The key is filed under the number the server chose.
xauth -q -f "$auth" add ":$number" . "$key"
export DISPLAY=":$number" XAUTHORITY="$auth"
"$@"
