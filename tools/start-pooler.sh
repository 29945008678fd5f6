#!/usr/bin/env bash
# Starts the connection pooler between the program and the local database
# (PgBouncer, as postgres) from the settings tools/setup-database.sh wrote,
# after stopping one that runs. Without those settings the program reaches
# the server itself and nothing is started.
#
#   tools/start-pooler.sh [base directory]   (default /usr/local/acl)
set -euo pipefail

base="${1:-/usr/local/acl}"
settings="$base/pgbouncer.ini"
pidfile="$base/pool/pgbouncer.pid"

if [ ! -f "$settings" ]; then
  echo "start-pooler: no $settings; the program connects to the server directly"
  exit 0
fi

# A pooler that runs is asked to stop at once and given ten seconds: the
# daemon, restarted after this, connects again.
if [ -f "$pidfile" ]; then
  pid=$(cat "$pidfile")
  if [[ "$pid" =~ ^[0-9]+$ ]] && [ "$(ps -o args= -p "$pid" 2>/dev/null)" = "pgbouncer -d -q $settings" ]; then
    kill -TERM "$pid"
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "start-pooler: pgbouncer $pid does not stop" >&2
      exit 1
    fi
  fi
fi
rm -f "$pidfile" "$base/pool"/.s.PGSQL.*
(cd / && runuser -u postgres -- pgbouncer -d -q "$settings")
for _ in $(seq 50); do
  if compgen -G "$base/pool/.s.PGSQL.*" >/dev/null; then
    echo "start-pooler: pgbouncer serves $base/pool"
    exit 0
  fi
  sleep 0.1
done
echo "start-pooler: pgbouncer did not start; see $base/pool/pgbouncer.log" >&2
exit 1
