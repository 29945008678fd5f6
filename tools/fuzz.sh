#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and gives each a short
# run bounded in count and time, so a crash found by a fresh corpus fails the
# test command.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vantrel-ccache}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF >/dev/null
cmake --build build-fuzz
runs="${VANTREL_FUZZ_RUNS:-20000}"
for target in build-fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  echo "fuzzing $(basename "$target") for $runs runs"
  "$target" -runs="$runs" -max_total_time="${VANTREL_FUZZ_SECONDS:-20}" -max_len=4096 -seed=1 >"$target.log" 2>&1 || { tail -n 40 "$target.log"; exit 1; }
done
