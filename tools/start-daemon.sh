#!/usr/bin/env bash
# Starts the supervised daemon of an installation, after its database and
# tables are set up. A running daemon is restarted, so it runs the program
# just installed.
#
#   tools/start-daemon.sh [base directory]   (default /usr/local/acl)
set -euo pipefail

base="${1:-/usr/local/acl}"
program="$base/cgi-bin/vantrel"
state=0
"$program" daemon status >/dev/null || state=$?
case "$state" in
  0) "$program" daemon restart ;;
  3) "$program" daemon start ;;
  *) echo "start-daemon: cannot tell whether the daemon runs" >&2; exit 1 ;;
esac
