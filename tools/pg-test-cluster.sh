#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests: initdb under a non-root account,
# no TCP at all, one Unix socket in a fresh temporary directory that only the
# cluster's owner (and root) can enter, password authentication on that socket.
# The account vantrel_web logs in by peer authentication instead, as the
# installation's web account does: root, webservd and the account running
# the tests may use it.
#
#   tools/pg-test-cluster.sh start   start one (nothing happens when it runs)
#   tools/pg-test-cluster.sh stop    stop it and remove its files (idempotent)
#   tools/pg-test-cluster.sh restart stop the running server and start it again
#                                    (every session ends), keeping its data
#   tools/pg-test-cluster.sh status  exit 0 when it runs
#
# The state file (build/pg-test-cluster.env, or $VANTREL_PG_STATE) holds the
# export lines the tests read: VANTREL_TEST_PGHOST (the socket directory),
# VANTREL_TEST_PGUSER and VANTREL_TEST_PGPASSWORD, and VANTREL_TEST_PGPEERUSER
# (the peer-authenticated superuser). The test fixture creates a
# database of its own per test suite through this socket and drops it after.
set -euo pipefail
cd "$(dirname "$0")/.."

state="${VANTREL_PG_STATE:-$PWD/build/pg-test-cluster.env}"
superuser=vantrel_test
peer_user=vantrel_web

pg_bindir() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$dir" ] || [ ! -x "$dir/initdb" ]; then
    echo "pg-test-cluster: no PostgreSQL server found (package postgresql)" >&2
    exit 1
  fi
  echo "$dir"
}

# initdb refuses root, so root hands the cluster to the postgres account.
owner() {
  if [ "$(id -u)" -eq 0 ]; then echo postgres; else id -un; fi
}

# The server's allocator asks for transparent huge pages on its large blocks,
# as the installation's server does (tools/setup-database.sh says why).
server_env=(env GLIBC_TUNABLES=glibc.malloc.hugetlb=1)

# Run from / so that a checkout the account may not enter does not matter.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then (cd / && runuser -u postgres -- "$@"); else "$@"; fi
}

cluster_dir() {
  [ -f "$state" ] && sed -n 's/^export VANTREL_PG_DIR=//p' "$state"
}

running() {
  local dir
  dir=$(cluster_dir) || return 1
  [ -n "$dir" ] && [ -d "$dir/data" ] && as_owner "$(pg_bindir)/pg_ctl" -D "$dir/data" status >/dev/null 2>&1
}

start() {
  if running; then
    echo "pg-test-cluster: already running ($(cluster_dir))"
    return 0
  fi
  stop
  local bin dir password
  bin=$(pg_bindir)
  dir=$(mktemp -d /tmp/vantrel-pg.XXXXXX)
  mkdir "$dir/socket"
  password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  (umask 077 && printf '%s\n' "$password" >"$dir/pwfile")
  chown -R "$(owner)" "$dir"
  chmod 0700 "$dir" "$dir/socket"
  as_owner "$bin/initdb" -D "$dir/data" -U "$superuser" --pwfile="$dir/pwfile" \
    --auth-local=scram-sha-256 --auth-host=reject --encoding=UTF8 --locale=C -N >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
  rm -f "$dir/pwfile"
  # The first matching line decides: the peer account's goes first.
  local hba="$dir/data/pg_hba.conf" account
  { echo "local all $peer_user peer map=web"; cat "$hba"; } >"$dir/hba.new"
  as_owner cp "$dir/hba.new" "$hba"
  rm -f "$dir/hba.new"
  for account in root webservd "$(id -un)"; do
    echo "web $account $peer_user"
  done | as_owner tee -a "$dir/data/pg_ident.conf" >/dev/null
  as_owner "${server_env[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir/socket' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >/dev/null ||
    { cat "$dir/server.log" >&2; rm -rf "$dir"; exit 1; }
  PGPASSWORD="$password" psql -X -q -h "$dir/socket" -U "$superuser" -d postgres -v ON_ERROR_STOP=1 \
    -c "CREATE ROLE $peer_user LOGIN SUPERUSER" >/dev/null ||
    { as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1; rm -rf "$dir"; exit 1; }
  mkdir -p "$(dirname "$state")"
  (umask 077 && cat >"$state" <<EOF
export VANTREL_PG_DIR=$dir
export VANTREL_TEST_PGHOST=$dir/socket
export VANTREL_TEST_PGUSER=$superuser
export VANTREL_TEST_PGPASSWORD=$password
export VANTREL_TEST_PGPEERUSER=$peer_user
EOF
  )
  echo "pg-test-cluster: started in $dir"
}

stop() {
  local dir
  dir=$(cluster_dir) || true
  if [ -n "$dir" ] && [ -d "$dir" ]; then
    if [ -d "$dir/data" ]; then
      as_owner "$(pg_bindir)/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    echo "pg-test-cluster: stopped"
  fi
  rm -f "$state"
}

# A fast shutdown, as an operator's restart makes it, then the same server
# options again: the sessions end and new ones wait until it answers.
restart() {
  running || { echo "pg-test-cluster: not running" >&2; exit 1; }
  local dir
  dir=$(cluster_dir)
  as_owner "${server_env[@]}" "$(pg_bindir)/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w -t 60 restart >/dev/null
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  restart) restart ;;
  status) running ;;
  *)
    echo "usage: $0 start|stop|restart|status" >&2
    exit 2
    ;;
esac
