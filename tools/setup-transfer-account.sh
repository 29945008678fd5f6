#!/usr/bin/env bash
# Readies the file-transfer account "aclfile" that devices log in to with
# scp: a home it shares with the web server's group only, a password generated into the configuration as
# aclfilePass (kept when one is there already) and an sshd rule that lets the
# account do nothing but copy one file into or out of that home.
#
#   tools/setup-transfer-account.sh [configuration file] [sshd drop-in folder]
#     (defaults /usr/local/acl/vantrel.conf and /etc/ssh/sshd_config.d)
#
# Run as root after tools/setup-accounts.sh.
set -euo pipefail

config="${1:-/usr/local/acl/vantrel.conf}"
dropins="${2:-/etc/ssh/sshd_config.d}"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tools/config-values.sh
. "$here/config-values.sh"

home="$(getent passwd aclfile | cut -d: -f6)"
[ -n "$home" ] || { echo "setup-transfer-account: run tools/setup-accounts.sh first" >&2; exit 1; }
# The program stages files here as webservd for devices to fetch, and reads
# what devices copy in: the web server's group shares the folder, and the
# setgid bit hands it every new file. Nobody else may look in.
if [ -L "$home" ]; then
  echo "setup-transfer-account: $home is a symbolic link; refusing to use it" >&2
  exit 1
fi
mkdir -p "$home"
chown "aclfile:$web_account" "$home"
chmod 2770 "$home"
# sshd runs the forced command through the login shell; nologin would refuse it.
usermod --shell /bin/sh aclfile

forced=/usr/local/sbin/vantrel-aclfile-scp
install -m 0755 "$here/aclfile-scp.sh" "$forced"
mkdir -p "$dropins"
cat >"$dropins/vantrel-aclfile.conf" <<CONF
Match User aclfile
  ForceCommand $forced
  AllowTcpForwarding no
  AllowStreamLocalForwarding no
  AllowAgentForwarding no
  X11Forwarding no
  PermitTunnel no
  PermitTTY no
CONF

password="$(value_of aclfilePass)"
if [ -z "$password" ]; then
  password="$(od -An -N18 -tx1 /dev/urandom | tr -d ' \n')"
  set_value aclfilePass "$password"
  printf 'aclfile:%s\n' "$password" | chpasswd
fi
chmod 0600 "$config"
echo "setup-transfer-account: aclfile limited to scp in $home; password in $config"
