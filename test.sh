#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
tools/build.sh
tools/fuzz.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
