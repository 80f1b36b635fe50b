#!/usr/bin/env bash
# Window images that no other user can open, and none left behind by a
# killed program. The program is started as a user starts it and a second
# window (the new-library dialog) is opened over the main one; while both
# show, every System V shared memory segment the program made (if any) may
# be read and written by its owner only. Then the program is killed with
# SIGKILL, which leaves it no moment to clean up, and no segment it made is
# left: looked at before the run cleans up after it (stop_app), whose
# removal would hide a segment the program left. Each of its segments is
# already marked for removal as it dies (it goes once the X server, which
# holds it still, has seen the program gone); one that is not would outlive
# the program until the machine restarts.
#
# The cleanup itself is first tried on a stand-in that makes a segment
# (private to its owner, attached) and is killed the same way: the program
# makes none to remove.
#
# usage: shared_memory.sh ZOV_RUDOD ZOVMAKER
# shellcheck source=common.sh
source "$(cd "$(dirname "$0")" && pwd)/common.sh"
e2e_begin "$@"

# Segments a program made, "id permissions" a line, as the failures show them.
listed() { segments_of "$1" | sed 's/^/  segment /'; }
none_left() { [ -z "$(segments_of "$1")" ]; }

# Waits until no segment made by process $1 is left; $2 says what it was. A
# removed segment the X server still holds is listed until the server has
# seen its client gone.
wait_none_left() {
  local pid="$1" what="$2" deadline=$((SECONDS + WAIT_SECONDS))
  until none_left "$pid"; do
    ((SECONDS < deadline)) || die "$what left shared memory segments behind after ${WAIT_SECONDS}s:
$(listed "$pid")"
    sleep 0.1
  done
}

# ---- 1. the cleanup, on a stand-in killed with SIGKILL ----
python3 -c '
import ctypes, signal
libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
IPC_PRIVATE, IPC_CREAT = 0, 0o1000
segment = libc.shmget(IPC_PRIVATE, 65536, IPC_CREAT | 0o600)
if segment < 0 or libc.shmat(segment, None, 0) == ctypes.c_void_p(-1).value:
    raise SystemExit("no shared memory segment: errno %d" % ctypes.get_errno())
print(segment, flush=True)
signal.pause()
' >"$WORK/stand-in.txt" &
APP_PID=$!
poll_until "the stand-in's segment" test -s "$WORK/stand-in.txt" || die "the stand-in made no segment within ${WAIT_SECONDS}s"
standIn="$APP_PID"
[ -n "$(segments_of "$standIn")" ] || die "the stand-in's segment $(cat "$WORK/stand-in.txt") is not listed as made by $standIn"
stop_app KILL
wait_none_left "$standIn" "the stand-in killed with SIGKILL"
echo "the stand-in's segment was removed after SIGKILL"

# ---- 2. the program: its segments while two windows show ----
start_app
focus_main
mark
chord ctrl n
wait_dialog "New ZOV" "the new-library dialog after Ctrl+N"
program="$APP_PID"
open=0
while read -r id permissions; do
  echo "segment $id of the program: permissions ${permissions: -3}"
  [ "${permissions: -3}" = 600 ] || open=$((open + 1))
done < <(segments_of "$program")
((open == 0)) || die "$open shared memory segments of the program may be opened by other users:
$(listed "$program")"
echo "no segment of the program is open to other users ($(segments_of "$program" | wc -l) segments)"

# ---- 3. the program killed with SIGKILL leaves none ----
end_app KILL
while read -r id permissions; do
  # SHM_DEST (01000): marked for removal.
  (((8#$permissions & 8#1000) != 0)) || die "segment $id of the program killed with SIGKILL was never marked for removal:
$(listed "$program")"
done < <(segments_of "$program")
wait_none_left "$program" "the program killed with SIGKILL"
stop_app
check_log_clean
echo "PASS: nothing of the program is left in shared memory after SIGKILL"
