#!/usr/bin/env bash
# Starts lighttpd on 127.0.0.1 serving the installation (see lighttpd-conf.sh);
# a server this script started before for the same base is stopped first.
#
#   tools/start-webserver.sh [base directory] [port]   (defaults /usr/local/acl, 8080)
#
# Run as root after tools/install-layout.sh.
set -euo pipefail
tools="$(cd "$(dirname "$0")" && pwd)"

base="${1:-/usr/local/acl}"
port="${2:-8080}"
conf="$base/run/lighttpd.conf"
pidfile="$base/run/lighttpd.pid"

if [ -L "$base/www" ]; then
  echo "start-webserver: $base/www is a symbolic link; refusing to use it" >&2
  exit 1
fi
mkdir -p "$base/www"
chmod 0755 "$base/www"
"$tools/lighttpd-conf.sh" "$base" "$port" >"$conf.new"
lighttpd -tt -f "$conf.new" >/dev/null
mv -f "$conf.new" "$conf"

# Whether a lighttpd of the process group still runs; one that ended and
# waits to be reaped holds no port.
server_runs() {
  local pid
  for pid in $(pgrep -x -g "$1" lighttpd); do
    [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" = Z ] || return 0
  done
  return 1
}

# Only the server of this base, by the pid it wrote, and only when that pid
# is still a lighttpd. It stops its workers (its process group); the new
# server can listen once the last of them has let the port go.
if [ -f "$pidfile" ]; then
  pid=$(cat "$pidfile")
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = lighttpd ]; then
    group=$(cut -d' ' -f5 "/proc/$pid/stat" 2>/dev/null) || group=$pid
    kill "$pid"
    for _ in $(seq 50); do server_runs "$group" || break; sleep 0.1; done
  fi
fi
lighttpd -f "$conf"
for _ in $(seq 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "start-webserver: lighttpd serves http://127.0.0.1:$port/cgi-bin/vantrel"
    exit 0
  fi
  sleep 0.1
done
echo "start-webserver: lighttpd did not answer on 127.0.0.1:$port (see $base/tmp/lighttpd-error.log)" >&2
exit 1
