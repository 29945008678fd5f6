#!/usr/bin/env bash
# Creates the database account and the database of the system on the local
# PostgreSQL server, with a generated password that goes into the
# configuration as DatabasePassword, so the built-in default is never used.
#
#   tools/setup-database.sh [configuration file]   (default /usr/local/acl/vantrel.conf)
#
# Run as root. Safe to run again: a password already in the configuration is
# kept, an existing account and database are reused. DatabaseUser and
# DatabaseName are read from the configuration (default acl and acl).
#
# The web server's account and root (the commands and the daemon) reach the
# local database over its Unix socket with peer authentication: a page
# request then spends no time on password hashing. The password stays in the
# configuration and guards every other way in (TCP, and a remote database
# named by DatabaseAddress, which this script leaves alone).
#
# Where PgBouncer is installed, the program reaches the local database
# through it (tools/start-pooler.sh runs it): every page request is a process
# of its own, and a server process started for each one costs more than most
# pages. The pooler keeps server sessions open and lends each connecting
# process one of its own for as long as it stays connected (session pooling),
# reset before the next takes it. It listens only on a socket in <base>/pool,
# a folder of postgres (the pooler's account) that the web account's group
# may enter: root, postgres and the web account, who may all log in as the
# database account anyway, reach it; it logs in to the server by peer
# authentication as postgres.
set -euo pipefail

config="${1:-/usr/local/acl/vantrel.conf}"
builtin_password=m7w2k9tx

# shellcheck source=tools/config-values.sh
. "$(dirname "$0")/config-values.sh"

# A configuration left readable by others is made private before anything else.
if [ -f "$config" ]; then
  make_private "$config"
fi

user=$(value_of DatabaseUser)
database=$(value_of DatabaseName)
user="${user:-acl}"
database="${database:-acl}"
for name in "$user" "$database"; do
  if ! [[ "$name" =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]]; then
    echo "setup-database: refusing the name '$name'" >&2
    exit 1
  fi
done

# The local cluster: the newest one, created and started when needed.
cluster=$(pg_lsclusters -h | sort -V | tail -n 1)
if [ -z "$cluster" ]; then
  version=$(ls /usr/lib/postgresql | sort -V | tail -n 1)
  pg_createcluster "$version" main >/dev/null
  cluster=$(pg_lsclusters -h | sort -V | tail -n 1)
fi
read -r version name port status _ <<<"$cluster"
if [ "$status" != online ]; then
  pg_ctlcluster "$version" "$name" start
fi

as_postgres_psql() {
  (cd / && runuser -u postgres -- psql -q -X -p "$port" -d postgres -v ON_ERROR_STOP=1 "$@")
}

# A setting of the running server, empty when it cannot be asked.
server_setting() {
  as_postgres_psql -A -t -c "SHOW $1" </dev/null 2>/dev/null || true
}

# Lets the web account and root log in as the database account over the
# socket, ahead of every other line for that database and account; sets
# peer_socket to the socket folder once peer authentication is in place.
peer_map=vantrel-local
peer_socket=
setup_peer_login() {
  local hba ident sockets socket line account rules tmp
  hba=$(server_setting hba_file)
  ident=$(server_setting ident_file)
  sockets=$(server_setting unix_socket_directories)
  socket=$(printf '%s' "${sockets%%,*}" | tr -d ' ')
  if [ ! -f "$hba" ] || [ ! -f "$ident" ] || [[ "$socket" != /* ]]; then
    echo "setup-database: peer authentication not set up; logins use the password" >&2
    return 0
  fi
  for account in "$web_account" root postgres; do
    line="$peer_map $account \"$user\""
    grep -qxF "$line" "$ident" || printf '%s\n' "$line" >>"$ident"
  done
  # Quoted, a name is never read as a keyword such as all or replication.
  line="local \"$database\" \"$user\" peer map=$peer_map"
  if ! grep -qxF "$line" "$hba"; then
    # The first matching line decides, so ours goes before the first rule.
    rules=$(awk -v line="$line" '!done && $0 !~ /^[ \t]*(#|$)/ { print line; done = 1 } { print } END { if (!done) print line }' "$hba")
    tmp=$(mktemp "$(dirname "$hba")/.pg_hba.XXXXXX")
    printf '%s\n' "$rules" >"$tmp"
    chown --reference="$hba" "$tmp"
    chmod --reference="$hba" "$tmp"
    mv -f "$tmp" "$hba"
  fi
  as_postgres_psql -c "SELECT pg_reload_conf()" </dev/null >/dev/null
  peer_socket=$socket
}
setup_peer_login

# The server's memory allocator asks for transparent huge pages on its large
# blocks (glibc.malloc.hugetlb=1; the kernel's "madvise" mode grants them):
# reading or saving a large list has the server copy its text two or three
# times into fresh memory, and on a virtual machine each first touch of a
# 4 kB page costs tens of microseconds, a 2 MB page hardly more. Debian's
# pg_ctlcluster, and through it the service, reads the environment file beside
# the cluster's postgresql.conf; a setting of the administrator's stays. The
# server takes it at its next start, so a running one is restarted once.
server_memory_tunable="GLIBC_TUNABLES = 'glibc.malloc.hugetlb=1'"
set_server_environment() {
  local config_file environment
  config_file=$(server_setting config_file)
  environment="$(dirname "$config_file")/environment"
  if [[ "$config_file" != /* ]] || [ ! -f "$environment" ] || [ -L "$environment" ]; then
    echo "setup-database: no server environment file; huge pages not asked for" >&2
    return 0
  fi
  grep -q '^[[:space:]]*GLIBC_TUNABLES[[:space:]]*=' "$environment" && return 0
  printf '%s\n' "$server_memory_tunable" >>"$environment"
  pg_ctlcluster "$version" "$name" restart
}
set_server_environment

password=$(value_of DatabasePassword)
if [ -z "$password" ] || [ "$password" = "$builtin_password" ]; then
  password=$(od -An -N18 -tx1 /dev/urandom | tr -d ' \n')
fi

# The password travels on psql's standard input, never in its arguments or
# environment, where other accounts could read it.
psql_literal() {
  local text=${1//\\/\\\\}
  printf "'%s'" "${text//\'/\'\'}"
}
{
  printf '\\set password %s\n' "$(psql_literal "$password")"
  cat <<'SQL'
SELECT format('CREATE ROLE %I LOGIN', :'user') WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = :'user') \gexec
SELECT format('ALTER ROLE %I PASSWORD %L', :'user', :'password') \gexec
SELECT format('CREATE DATABASE %I OWNER %I', :'database', :'user')
  WHERE NOT EXISTS (SELECT FROM pg_database WHERE datname = :'database') \gexec
SQL
} | as_postgres_psql -v user="$user" -v database="$database" >/dev/null

set_value DatabasePassword "$password"

# The pooler's settings, for the server on the local socket.
base=$(dirname "$config")
pool="$base/pool"
pool_port=6432  # the port tools/pooler-conf.sh gives it
pool_settings="$base/pgbouncer.ini"
write_pool_settings() {
  if [ -L "$pool" ]; then
    echo "setup-database: $pool is a symbolic link; refusing to use it" >&2
    exit 1
  fi
  mkdir -p "$pool"
  chown "postgres:$web_account" "$pool"
  chmod 0750 "$pool"
  # Trust: the socket's folder is the check. The pooler knows only the
  # database account, so its console lets no one in.
  printf '"%s" ""\n' "$user" | install -o root -g postgres -m 0640 /dev/stdin "$base/pgbouncer.users"
  { echo "; Written by tools/setup-database.sh; tools/start-pooler.sh runs it."
    "$(dirname "$0")/pooler-conf.sh" "$database" "$peer_socket" "$port" "$user" "$pool" "$base/pgbouncer.users" \
      "$pool/pgbouncer.log"
    echo "pidfile = $pool/pgbouncer.pid"
  } | install -o root -g root -m 0644 /dev/stdin "$pool_settings"
}

# An address this script wrote (the local socket, directly or through the
# pooler) or the built-in 127.0.0.1 is set again; one someone chose stays.
# Pool settings the program does not use go, so no pooler is started.
address=$(value_of DatabaseAddress)
pool_address="$pool:$pool_port"
if [ "$port" = 5432 ]; then server_address="$peer_socket"; else server_address="$peer_socket:$port"; fi
if [ -n "$peer_socket" ] && { [ -z "$address" ] || [ "$address" = "127.0.0.1:$port" ] ||
  [ "$address" = "$server_address" ] || [ "$address" = "$pool_address" ]; }; then
  if command -v pgbouncer >/dev/null; then
    write_pool_settings
    address="$pool_address"
  else
    address="$server_address"
  fi
  set_value DatabaseAddress "$address"
elif [ "$port" != 5432 ] && [ -z "$address" ]; then
  address="127.0.0.1:$port"
  set_value DatabaseAddress "$address"
fi
[ "$address" = "$pool_address" ] || rm -f "$pool_settings"
echo "setup-database: database $database of $user ready; password in $config"
