#!/usr/bin/env bash
# Says what of the installation works, each line checked now.
#
#   tools/show-status.sh [base directory]   (default /usr/local/acl)
set -euo pipefail

base="${1:-/usr/local/acl}"
config="$base/vantrel.conf"
program="$base/cgi-bin/vantrel"
# shellcheck source=tools/config-values.sh
. "$(dirname "$0")/config-values.sh"

line() { printf '  %-15s %s\n' "$1" "$2"; }

echo
echo "vantrel in $base:"
line program "$("$program" version 2>&1 || echo "does not run")"
for account in webservd aclfile; do
  if getent passwd "$account" >/dev/null; then line account "$account present"; else line account "$account MISSING"; fi
done
line configuration "$config, $(stat -c '%U:%G %a' "$config" 2>/dev/null || echo MISSING)"
database=$(value_of DatabaseName)
database="${database:-acl}"
read -r _ _ port status _ < <(pg_lsclusters -h | sort -V | tail -n 1)
tables=$(cd / && runuser -u postgres -- psql -X -At -p "$port" -d "$database" \
  -c "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'" 2>/dev/null || echo "?")
line database "$database on the local PostgreSQL server ($status), $tables tables"
address=$(value_of DatabaseAddress)
if [ -f "$base/pgbouncer.ini" ]; then
  if compgen -G "$base/pool/.s.PGSQL.*" >/dev/null; then
    line pooler "pgbouncer in $base/pool, the program's DatabaseAddress $address"
  else
    line pooler "pgbouncer NOT RUNNING in $base/pool (tools/start-pooler.sh starts it)"
  fi
fi
line daemon "$("$program" daemon status 2>&1 || true) ($program daemon start|stop|restart|status)"
line "command line" "$program help lists the commands"
web="http://127.0.0.1:8080/cgi-bin/vantrel"
if curl -fsS -o /dev/null --max-time 10 "$web" 2>/dev/null; then
  line "web server" "lighttpd serves $web"
else
  line "web server" "$web does not answer (tools/start-webserver.sh starts it)"
fi
secret="$base/first-admin-password"
echo
echo "How to reach it: open $web in a browser on this machine"
if [ -f "$secret" ] && [ ! -L "$secret" ]; then
  echo "and log in as admin with the password in $secret (root may read it:"
  echo "cat $secret; change it with $program user setpass admin)."
else
  echo "and log in with an account of $program user show (as root, $program user add"
  echo "<name> all makes one with all rights)."
fi
echo "As root, $program with a command word works from the command line"
echo "($program help lists them)."
