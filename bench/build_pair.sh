# Sourced by the scripts that measure the build as it ships beside a build
# configured with one option off (bench/xshm_compare.sh,
# bench/held_memory_compare.sh): the check of the pair, the run's own
# folder, and the fastest of the rounds kept per build and figure.

# Exits with a message unless both builds hold every program named and only
# the other build is configured with OPTION off:
#   require_build_pair OPTION SHIPPED_BUILD OTHER_BUILD PROGRAM...
require_build_pair() {
  local option="$1" shipped="$2" other="$3" b program
  shift 3
  for b in "$other" "$shipped"; do
    for program in "$@"; do
      [ -x "$b/$program" ] || { echo "no $b/$program: build it first" >&2; exit 2; }
    done
  done
  grep -q "^$option:BOOL=OFF\$" "$other/CMakeCache.txt" ||
    { echo "$other is not configured with -D$option=OFF" >&2; exit 2; }
  if grep -q "^$option:BOOL=OFF\$" "$shipped/CMakeCache.txt"; then
    echo "$shipped is configured with -D$option=OFF: it must be the build as it ships" >&2
    exit 2
  fi
}

# A folder of the run's own, removed as the script ends, with the programs'
# temporary and settings folders in it: `work`.
private_work_folder() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/tmp" "$work/config"
  export TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config"
}

# The smaller of two numbers; the second when the first is empty.
smaller() {
  if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi
}

# best[BUILD:FIGURE]: the fastest of the rounds.
declare -A best
keep() {
  local key="$1:$2"
  best[$key]="$(smaller "${best[$key]:-}" "$3")"
}
