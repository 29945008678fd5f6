#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/, replays every input
# of each target's corpus (fuzz/corpus/<target>/), then gives each target a
# short run bounded in count and time, seeded with that corpus. A crash, or an
# input slower than the per-input time-out, fails the test command; the input
# is left under build-fuzz/artifacts/ and belongs in the target's corpus once
# the fault is mended.
#
#   tools/fuzz.sh          builds, then runs every target
#   tools/fuzz.sh build    only builds
#   tools/fuzz.sh run      only runs what was built
#   tools/fuzz.sh merge    takes what the last runs found into the corpora:
#                          of the inputs under build-fuzz/found/<target>/,
#                          only a smallest set reaching code the corpus does
#                          not is added (libFuzzer's -merge=1); the corpus's
#                          own inputs stay. Longer runs grow more to take in
#                          (VANTREL_FUZZ_SECONDS, VANTREL_FUZZ_RUNS).
#
# The build has the main build's configuration (Release, the same options)
# with the sanitizers on, and compiles only the libraries the targets link:
# no program, tests or benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
step="${1:-all}"
case "$step" in
  all | build | run | merge) ;;
  *) echo "usage: $0 [build|run|merge]" >&2; exit 2 ;;
esac
if [ "$step" = all ] || [ "$step" = build ]; then
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vantrel-ccache}"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVANTREL_FUZZ=ON >/dev/null
  cmake --build build-fuzz --target vantrel_fuzz_targets
fi
[ "$step" != build ] || exit 0
runs="${VANTREL_FUZZ_RUNS:-20000}"
seconds="${VANTREL_FUZZ_SECONDS:-20}"
per_input="${VANTREL_FUZZ_INPUT_SECONDS:-10}"
# Parsers take inputs up to 1 MB so that slow (quadratic) inputs can be found.
# The generator target reads a few rules from a short input, and the frame
# reader writes its input into a socket before reading, so both stay small;
# terminal modes are a few hundred bytes and pass through a socket too.
max_len_of() {
  case "$1" in
    translate_generators_fuzz | cpFrameReader_fuzz | ssh_ttymodes_fuzz) echo 4096 ;;
    *) echo 1048576 ;;
  esac
}
mkdir -p build-fuzz/artifacts build-fuzz/found

# Adds to a target's corpus the found inputs that reach code it does not.
merge_target() {
  local target="$1" name corpus found before
  name="$(basename "$target")"
  corpus="fuzz/corpus/$name"
  found="build-fuzz/found/$name"
  [ -d "$found" ] && [ -n "$(ls -A "$found")" ] || return 0
  mkdir -p "$corpus"
  before="$(find "$corpus" -type f | wc -l)"
  "$target" -merge=1 -max_len="$(max_len_of "$name")" "$corpus" "$found" >"$target.merge.log" 2>&1 || {
    tail -n 20 "$target.merge.log"
    echo "fuzz: $name could not merge $found into $corpus"
    return 1
  }
  echo "$name: $before inputs, $(find "$corpus" -type f | wc -l) after the merge"
}
if [ "$step" = merge ]; then
  failed=0
  for target in build-fuzz/fuzz/*_fuzz; do merge_target "$target" || failed=1; done
  exit "$failed"
fi

# Runs a command, stopped when the whole run's budget is spent.
within_budget() {
  local left=$((deadline - SECONDS))
  [ "$left" -gt 0 ] || left=1
  timeout "$left" "$@"
}
over_budget() {
  [ "$1" != 124 ] || echo " (stopped at the end of the $budget s budget)"
}

# Replays one target's corpus, then fuzzes it; says why when it fails.
fuzz_target() {
  local target="$1" name corpus found status
  local -a common seeds
  name="$(basename "$target")"
  corpus="fuzz/corpus/$name"
  common=(-timeout="$per_input" -artifact_prefix="build-fuzz/artifacts/$name-")
  if [ -d "$corpus" ]; then
    echo "replaying $(find "$corpus" -type f | wc -l) inputs of $name"
    within_budget "$target" "${common[@]}" -runs=1 "$corpus"/* >"$target.replay.log" 2>&1 || {
      status=$?
      tail -n 40 "$target.replay.log"
      echo "fuzz: $name fails on an input of $corpus$(over_budget "$status")"
      return 1
    }
  fi
  echo "fuzzing $name for $runs runs"
  found="build-fuzz/found/$name"
  rm -rf "$found" && mkdir -p "$found"
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  within_budget "$target" "${common[@]}" -runs="$runs" -max_total_time="$seconds" \
    -max_len="$(max_len_of "$name")" -seed=1 "$found" "${seeds[@]}" >"$target.log" 2>&1 || {
    status=$?
    tail -n 40 "$target.log"
    echo "fuzz: $name failed; the input is under build-fuzz/artifacts/, add it to $corpus once mended$(over_budget "$status")"
    return 1
  }
}

# The targets run side by side, one per processor; each leaves its report
# and its status in files read once all have ended. The whole run has a
# budget that it states: each wave of targets gets its fuzzing time and 10 s
# for its corpus replay, twice over for a replay of large inputs under the
# sanitizers, plus a minute over all; a target still running when the budget
# is spent is stopped and fails the run.
targets=(build-fuzz/fuzz/*_fuzz)
jobs="$(nproc)"
waves=$(((${#targets[@]} + jobs - 1) / jobs))
budget="${VANTREL_FUZZ_BUDGET:-$((2 * waves * (seconds + 10) + 60))}"
echo "fuzz: ${#targets[@]} targets, $jobs at a time, each at most $runs runs or $seconds s" \
  "after its corpus replay: a budget of $budget s"
run_start=$SECONDS
deadline=$((SECONDS + budget))
for target in "${targets[@]}"; do
  [ -x "$target" ] || { echo "fuzz: $target was not built"; exit 1; }
  rm -f "$target.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  { fuzz_target "$target" >"$target.report" 2>&1; echo $? >"$target.status"; } &
done
wait
failed=0
for target in "${targets[@]}"; do
  cat "$target.report"
  [ "$(cat "$target.status" 2>/dev/null)" = 0 ] || failed=1
done
echo "fuzz: the runs took $((SECONDS - run_start)) s of their $budget s budget"
exit "$failed"
