#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/, replays every input
# of each target's corpus (fuzz/corpus/<target>/), then gives each target a
# short run bounded in count and time, seeded with that corpus. A crash, or an
# input slower than the per-input time-out, fails the test command; the input
# is left under build-fuzz/artifacts/ and belongs in the target's corpus once
# the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vantrel-ccache}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF >/dev/null
cmake --build build-fuzz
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

# Replays one target's corpus, then fuzzes it; says why when it fails.
fuzz_target() {
  local target="$1" name corpus found
  local -a common seeds
  name="$(basename "$target")"
  corpus="fuzz/corpus/$name"
  common=(-timeout="$per_input" -artifact_prefix="build-fuzz/artifacts/$name-")
  if [ -d "$corpus" ]; then
    echo "replaying $(find "$corpus" -type f | wc -l) inputs of $name"
    "$target" "${common[@]}" -runs=1 "$corpus"/* >"$target.replay.log" 2>&1 || {
      tail -n 40 "$target.replay.log"
      echo "fuzz: $name fails on an input of $corpus"
      return 1
    }
  fi
  echo "fuzzing $name for $runs runs"
  found="build-fuzz/found/$name"
  rm -rf "$found" && mkdir -p "$found"
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  "$target" "${common[@]}" -runs="$runs" -max_total_time="$seconds" -max_len="$(max_len_of "$name")" -seed=1 \
    "$found" "${seeds[@]}" >"$target.log" 2>&1 || {
    tail -n 40 "$target.log"
    echo "fuzz: $name failed; the input is under build-fuzz/artifacts/, add it to $corpus once mended"
    return 1
  }
}

# The targets run side by side, one per processor; each leaves its report
# and its status in files read once all have ended.
targets=()
for target in build-fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  targets+=("$target")
  rm -f "$target.status"
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  { fuzz_target "$target" >"$target.report" 2>&1; echo $? >"$target.status"; } &
done
wait
failed=0
for target in "${targets[@]}"; do
  cat "$target.report"
  [ "$(cat "$target.status" 2>/dev/null)" = 0 ] || failed=1
done
exit "$failed"
