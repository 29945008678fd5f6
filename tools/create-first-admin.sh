#!/usr/bin/env bash
# Makes the first account of an installation: while no account may run every
# command, "admin" is created with all rights and a random password through
# the program's own user command. The password is fed on the command's
# standard input (never on a command line) and kept for the operator in
# <base>/first-admin-password, root's alone (0600).
#
#   tools/create-first-admin.sh [base directory]   (default /usr/local/acl)
#
# Run as root once the database and its tables are set up. Safe to run again:
# an installation that has such an account is left as it is, and an existing
# "admin" is never changed.
set -euo pipefail

base="${1:-/usr/local/acl}"
program="$base/cgi-bin/vantrel"
name="admin"
secret="$base/first-admin-password"

# The accounts that may run every command: an entry of the allowed commands
# that is "*" alone admits any command.
all_rights_accounts() {
  awk '{ colon = index($0, ": cmds="); if (colon == 0) next
         n = split(substr($0, colon + 7), entries, ",")
         for (i = 1; i <= n; i++) { e = entries[i]; gsub(/^[ \t]+|[ \t]+$/, "", e)
           if (e == "*") { print substr($0, 1, colon - 1); break } } }'
}

accounts=$("$program" user show 2>/dev/null) || {
  echo "create-first-admin: the account list cannot be read ($program user show)" >&2
  exit 1
}
holders=$(all_rights_accounts <<<"$accounts" | paste -sd " " -)
if [ -n "$holders" ]; then
  echo "create-first-admin: accounts with all rights present: $holders"
  exit 0
fi
if grep -q "^$name: " <<<"$accounts"; then
  echo "create-first-admin: \"$name\" exists without all rights; left as it is" \
    "(as root: $program user modify $name all)" >&2
  exit 0
fi

if [ -L "$secret" ]; then
  echo "create-first-admin: $secret is a symbolic link; refusing to use it" >&2
  exit 1
fi
# 24 letters and digits (about 142 bits): the login takes at most 31 characters.
password=$(head -c 48 /dev/urandom | base64 -w 0 | tr -dc 'A-Za-z0-9' | cut -c 1-24)
[ ${#password} -eq 24 ] || { echo "create-first-admin: no random password could be made" >&2; exit 1; }
# The password goes to a new private file first (mktemp: 0600, never through
# a link) and takes the final name only once the account holds it.
tmp=$(mktemp "$base/.first-admin-password.XXXXXX")
# shellcheck disable=SC2064  # the name is fixed now, on purpose
trap "rm -f $(printf %q "$tmp")" EXIT
printf '%s\n' "$password" >"$tmp"
# The command reads a terminal when it has one: in a session of its own it has
# none and reads the password and its repetition from the pipe. printf is the
# shell's own, so the password is on no command line.
if ! output=$(printf '%s\n%s\n' "$password" "$password" | setsid --wait "$program" user add "$name" all 2>&1); then
  echo "create-first-admin: $program user add $name all failed:" >&2
  echo "$output" >&2
  exit 1
fi
mv -f -T "$tmp" "$secret"
trap - EXIT
echo "create-first-admin: \"$name\" created with all rights; its password is in $secret"
