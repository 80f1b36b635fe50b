#!/usr/bin/env bash
# Fuzzes the audio import (fuzz_AudioReader) with libsndfile built from
# Debian's source under AddressSanitizer and UndefinedBehaviorSanitizer and
# with libFuzzer's coverage, so that the fuzzer sees and steers into the
# parsing code of the library that decodes WAV and AIFF, and a fault inside
# it is reported where it happens. Works from a fresh Debian 12 machine: it
# installs what is missing, enables Debian's source lists when there are
# none, fetches and builds libsndfile into a prefix of its own, builds the
# project's fuzz target against that prefix (the normal builds still link
# the system's libsndfile), and fuzzes.
#
#   tests/fuzz/fuzz_audio_with_sndfile.sh [SECONDS]     (default 1800)
#
# Environment, all optional:
#   TW6_FUZZWORK       scratch folder, never committed, for libsndfile's
#                      source, build and prefix, the growing corpus, the
#                      artifacts and the logs (default: ../fuzzwork beside
#                      the repository)
#   TW6_FUZZ_BUILD     the project's build folder (default: build-fuzz-sndfile
#                      in the repository)
#   TW6_FUZZ_FORKS     fuzzing processes at once (default 2)
#   TW6_FUZZ_TIMEOUT   seconds one input may take before it counts as a hang
#                      (default 10)
#   TW6_BUILD_JOBS     parallel compile jobs (default 4)
#   TW6_FUZZ_BUILD_ONLY=1  build everything and stop before fuzzing
#
# Every seed is first replayed once on its own; then a crash, hang, leak or
# broken invariant is kept as crash-*, timeout-*, leak-* or oom-* in
# $TW6_FUZZWORK/artifacts and the run goes on (libFuzzer's fork mode). The
# script ends with the seeds that fail and the artifacts of this run, and
# fails when there is any. tests/fuzz/README.md says how to replay one.
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-1800}"
work="${TW6_FUZZWORK:-$(dirname "$repo")/fuzzwork}"
build="${TW6_FUZZ_BUILD:-$repo/build-fuzz-sndfile}"
forks="${TW6_FUZZ_FORKS:-2}"
timeout="${TW6_FUZZ_TIMEOUT:-10}"
jobs="${TW6_BUILD_JOBS:-4}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
prefix="$work/sndfile-prefix"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

step() { printf '\n== %s\n' "$*"; }

# --- packages -------------------------------------------------------------
step "packages"
packages=(
  clang-14 libclang-rt-14-dev dpkg-dev python3
  # libsndfile's own codecs, as Debian builds it (its Build-Depends): with
  # them its WAV reader hands MPEG audio to libmpg123, as the system's does.
  libflac-dev libogg-dev libvorbis-dev libopus-dev libmp3lame-dev libmpg123-dev
)
bash "$repo/scripts/deps.sh" "${packages[@]}"

# --- libsndfile's source --------------------------------------------------
src_dir() { find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'libsndfile-*' | sort -V | tail -n 1; }
mkdir -p "$work/src"
if [ -z "$(src_dir)" ]; then
  step "libsndfile's source"
  if ! apt-cache showsrc libsndfile 2>/dev/null | grep -q '^Package: libsndfile'; then
    # No source lists yet: add one for every binary list the machine has,
    # same archives and suites, in a file of its own.
    echo "enabling Debian's source lists"
    sources=$(mktemp)
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && sed -n 's/^Types:.*\bdeb\b.*/Types: deb-src/; p' "$f" >>"$sources" && echo >>"$sources"
    done
    "${sudo_cmd[@]}" install -m 644 "$sources" /etc/apt/sources.list.d/tw6-deb-src.sources
    rm -f "$sources"
    lists=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | sed -n 's/^deb /deb-src /p' || true)
    if [ -n "$lists" ]; then
      printf '%s\n' "$lists" | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/tw6-deb-src.list >/dev/null
    fi
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  (cd "$work/src" && apt-get source libsndfile)
fi
sndfile_src="$(src_dir)"
[ -n "$sndfile_src" ] || { echo "no libsndfile source in $work/src" >&2; exit 1; }
echo "libsndfile source: $sndfile_src"

# --- libsndfile, instrumented ---------------------------------------------
# Shared, so that it keeps the codec libraries it links as Debian's does
# and the fuzz target finds it through its run path; its sanitizer and
# coverage symbols come from the fuzz program's runtime. Undefined
# behaviour aborts, as in the project's sanitizer build.
step "libsndfile, instrumented"
# A build folder made from another source (a newer Debian version) is made anew.
cache="$work/sndfile-build/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$sndfile_src" "$cache"; then
  rm -rf "$work/sndfile-build"
fi
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"
cmake -S "$sndfile_src" -B "$work/sndfile-build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  -DBUILD_SHARED_LIBS=ON -DBUILD_PROGRAMS=ON -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
  -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >"$work/sndfile-configure.log"
cmake --build "$work/sndfile-build" --parallel "$jobs"
cmake --install "$work/sndfile-build" >/dev/null

# --- the project's fuzz target --------------------------------------------
# CMAKE_PREFIX_PATH puts the prefix's sndfile.pc before the system's for
# pkg-config, in this build folder only.
step "fuzz_AudioReader against $prefix"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$repo")}"
fi
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" \
  -DTW6_FUZZ=ON -DTW6_SANITIZE=ON -DTW6_BUILD_BENCH=OFF \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/project-configure.log"
cmake --build "$build" --parallel "$jobs" --target fuzz_AudioReader
target="$build/tests/fuzz/fuzz_AudioReader"
linked=$(ldd "$target" | awk '$1 ~ /^libsndfile/ {print $3}')
case "$linked" in
  "$prefix"/*) echo "fuzz_AudioReader links $linked" ;;
  *)
    echo "fuzz_AudioReader links '$linked', not the instrumented libsndfile in $prefix;" \
         "remove $build (configured against the system's) and run again" >&2
    exit 1 ;;
esac

[ "${TW6_FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

# --- fuzzing --------------------------------------------------------------
step "seeds, then fuzzing for $seconds s, $forks processes, $timeout s an input"
corpus="$work/corpus-AudioReader"
artifacts="$work/artifacts"
mkdir -p "$corpus" "$artifacts" "$work/tmp" "$work/logs"
seeds=("$repo/tests/fuzz/corpus/AudioReader")
for d in audio-edges audio-edges-2 audio-edges-3 audio-edges-4 audio-edges-5 hostile-wav hostile-aiff hostile-audio; do
  [ -d "$repo/../shared/fixtures/$d" ] && seeds+=("$(cd "$repo/../shared/fixtures/$d" && pwd)")
done
echo "seeds: ${seeds[*]}"
# Scratch files of inputs that crash or hang are left behind; keep them here.
rm -rf "$work/tmp"/tw6-fuzz-*
export TMPDIR="$work/tmp"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$repo/tests/lsan-suppressions.txt"
# Artifacts written in this run, also one found again under the same name,
# are newer than this mark.
mark="$work/logs/.run-start"
touch "$mark"
stamp=$(date +%Y%m%d-%H%M%S)

# Every seed once, in a process of its own: fork mode's first pass over the
# seeds keeps one that crashes or hangs as an artifact, but says nothing of
# it in its output.
seed_log="$work/logs/seeds-$stamp.log"
one=$(mktemp)
replayed=0 failing=()
while IFS= read -r -d '' f; do
  replayed=$((replayed + 1))
  if ! (cd "$work" && "$target" -timeout="$timeout" "$f") >"$one" 2>&1; then
    failing+=("$f")
    echo "seed fails: $f"
    grep -m 1 -E 'ERROR|runtime error|invariant broken' "$one" | sed 's/^/    /'
    grep -E '^ +#[0-9]+ ' "$one" | grep -v -E 'in (__sanitizer|__asan|__ubsan|__interceptor|fuzzer::|malloc|calloc|realloc|abort|raise)|libc\.so' |
      head -n 6 | sed 's/ (BuildId: [0-9a-f]*)//'
  fi
  { echo "== $f"; cat "$one"; } >>"$seed_log"
done < <(find "${seeds[@]}" -type f -print0 | sort -z)
rm -f "$one"
echo "seeds: $replayed replayed, ${#failing[@]} failing (whole output: $seed_log)"

log="$work/logs/fuzz_AudioReader-$stamp.log"
status=0
(cd "$work" && "$target" -fork="$forks" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
   -timeout="$timeout" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
   -print_final_stats=1 "$corpus" "${seeds[@]}") 2>&1 | tee "$log" || status=$?

step "result"
echo "log: $log"
new=$(find "$artifacts" -type f -newer "$mark" | sort)
if ((${#failing[@]})); then
  echo "seeds that fail (their output: $seed_log):"
  printf '  %s\n' "${failing[@]}"
fi
if [ -n "$new" ]; then
  echo "artifacts of this run:"
  printf '  %s\n' $new
fi
if ((${#failing[@]})) || [ -n "$new" ]; then
  exit 1
fi
echo "nothing found"
exit "$status"
