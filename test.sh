#!/usr/bin/env bash
# Installs what the build and the tests need, builds, and runs every test.
# The database tests run against a private PostgreSQL cluster that this script
# starts for the run and stops afterwards (a cluster already running is reused
# and left running). At its end, passed or not, it prints how long each phase
# took.
set -euo pipefail
cd "$(dirname "$0")"

timings=()
started=$SECONDS
# Runs one phase, "<name>: <command>...", and keeps how long it took.
phase() {
  local name="$1" start=$SECONDS status=0
  shift
  "$@" || status=$?
  timings+=("$name|$start|$SECONDS|$status")
  return "$status"
}
report() {
  local entry name start end status
  echo "test command phases (minutes:seconds from its start):"
  for entry in "${timings[@]}"; do
    IFS='|' read -r name start end status <<<"$entry"
    printf '  %-11s %3d:%02d  from %3d:%02d%s\n' "$name" $(((end - start) / 60)) $(((end - start) % 60)) \
      $(((start - started) / 60)) $(((start - started) % 60)) "$([ "$status" = 0 ] || echo "  FAILED")"
  done
  printf '  %-11s %3d:%02d\n' total $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60))
}
cluster_started=no
finish() {
  local status=$?
  [ "$cluster_started" = no ] || tools/pg-test-cluster.sh stop >/dev/null || true
  report
  exit "$status"
}
trap finish EXIT

# The identity tests switch to the accounts the program runs under.
phase packages bash -c 'tools/install-deps.sh && tools/setup-accounts.sh'
phase build tools/build.sh tested
if ! tools/pg-test-cluster.sh status; then
  cluster_started=yes
  tools/pg-test-cluster.sh start
fi
# shellcheck source=/dev/null
. build/pg-test-cluster.env

# The benchmarks and the fuzz targets build beside the tests, one after the
# other at the lowest priority: they take a processor only while the suites
# wait on servers, devices and browsers, so they cost the test command little
# more than the tests alone. Each adds its phase line to build/background.phases.
background_log=build/background-builds.log
background_phase() {
  local name="$1" start=$SECONDS status=0
  shift
  nice -n 19 "$@" >>"$background_log" 2>&1 || status=$?
  echo "$name|$start|$SECONDS|$status" >>build/background.phases
}
rm -f "$background_log" build/background.phases
(
  background_phase "bench build" cmake --build build --target benchmarks
  background_phase "fuzz build" tools/fuzz.sh build
) &
background_builds=$!

# The suites run one to a processor and the fuzz runs after them: beside each
# other, the suites' waits on servers, devices and browsers outgrew the bounds
# of the tests that measure time.
tests_status=0
phase tests ctest --test-dir build --output-on-failure -j"$(nproc)" || tests_status=$?
wait "$background_builds" || true
background_status=0
while IFS= read -r line; do
  timings+=("$line")
  [ "${line##*|}" = 0 ] || background_status=1
done <build/background.phases
if [ "$background_status" != 0 ]; then
  tail -n 60 "$background_log"
  exit 1
fi
phase "fuzz runs" tools/fuzz.sh run
[ "$tests_status" = 0 ]
