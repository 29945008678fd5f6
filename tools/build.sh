#!/usr/bin/env bash
# Configures and builds vantrel, its tests and benchmarks into build/.
# VANTREL_BUILD_TYPE=RelWithDebInfo adds debug information when a failure
# needs a debugger; the default (Release) builds in about half the time.
#
#   tools/build.sh          everything
#   tools/build.sh tested   the program and what the tests run, without the
#                           benchmarks (cmake --build build --target benchmarks)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vantrel-ccache}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${VANTREL_BUILD_TYPE:-Release}" >/dev/null
cmake --build build
[ "${1:-}" = tested ] || cmake --build build --target benchmarks
