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
