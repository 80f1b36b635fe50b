# Sourced by the bench scripts: the one-minute load average, printed beside
# the ratios. A ratio measured while other work loads the machine (load
# above 2) is not a result: an I/O-bound floor slows down more under load
# than the program does, so a loaded ratio flatters.
loadAverage() { cut -d' ' -f1 /proc/loadavg; }
loadAtStart="$(loadAverage)"
printLoadAverage() {
  local now
  now="$(loadAverage)"
  if [ "$(echo "$loadAtStart > 2 || $now > 2" | bc -l)" = 1 ]; then
    printf "load average        %s at start, %s at end: over 2, so the ratios above are not a result\n" "$loadAtStart" "$now"
  else
    printf "load average        %s at start, %s at end\n" "$loadAtStart" "$now"
  fi
}
# Waits, at most SETTLE_SECONDS (default 300), for the one-minute load to
# come down to 2 before a round: a run's own workers raise it, and rounds
# taken back to back would otherwise each start on the load of the last.
settleLoad() {
  local waited=0
  while [ "$(echo "$(loadAverage) > 2" | bc -l)" = 1 ] && ((waited < ${SETTLE_SECONDS:-300})); do
    # The kernel samples the load every five seconds.
    sleep 5
    waited=$((waited + 5))
  done
}
