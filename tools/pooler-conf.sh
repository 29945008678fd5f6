#!/usr/bin/env bash
# Prints the PgBouncer settings between the program and its database: session
# pooling, a Unix socket in the pool folder and no TCP address, trust inside
# that folder (whose permissions are the check), only the accounts of the
# users file (the database account: the pooler's console lets no one in).
# A process beyond the pool's size waits for a session, as it would wait for
# a server process.
#
#   tools/pooler-conf.sh <database> <server socket folder> <server port or ""> \
#     <database account> <pool folder> <users file> <log file>
set -euo pipefail

if [ $# -ne 7 ]; then
  echo "usage: $0 <database> <server socket folder> <server port or \"\"> <account> <pool folder> <users file> <log file>" >&2
  exit 2
fi
database="$1" server="$2" port="$3" user="$4" pool="$5" users="$6" log="$7"
case "$port" in
  *[!0-9]*) echo "pooler-conf: port $port is not a number" >&2; exit 2 ;;
esac

cat <<CONF
[databases]
$database = host=$server${port:+ port=$port} dbname=$database user=$user

[pgbouncer]
listen_addr =
listen_port = 6432
unix_socket_dir = $pool
auth_type = trust
auth_file = $users
pool_mode = session
server_reset_query = DISCARD ALL
max_client_conn = 400
default_pool_size = 80
log_connections = 0
log_disconnections = 0
logfile = $log
CONF
