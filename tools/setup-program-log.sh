#!/usr/bin/env bash
# Gives the installation a program log unless the administrator has chosen
# one: <base>/log/vantrel.log, at level info, rotated at 10 MB into five
# numbered copies. Root (the daemon) and webservd (the pages and the daemon's
# children) both write it, so the file is made webservd's, group webservd,
# 0660; every rotated copy takes its owner and mode.
#
#   tools/setup-program-log.sh <configuration file> <base directory>
set -euo pipefail
config="$1"
base="$2"
# shellcheck source=tools/config-values.sh
. "$(dirname "$0")/config-values.sh"
folder="$base/log"
log="$folder/vantrel.log"
for path in "$folder" "$log"; do
  if [ -L "$path" ]; then
    echo "setup-program-log: $path is a symbolic link; refusing to use it" >&2
    exit 1
  fi
done
mkdir -p "$folder"
chown "$web_account:$web_account" "$folder"
chmod 0750 "$folder"
if [ ! -e "$log" ]; then
  # Made by the web account in its own folder: nothing another account
  # planted is followed.
  runuser -u "$web_account" -- sh -c 'umask 007 && : >>"$1"' sh "$log"
fi
if [ -z "$(value_of log1)" ]; then
  set_value log1 "type=file, name=$log, level=info, rotatesize=10485760, rotate=5"
fi
echo "setup-program-log: log1=$(value_of log1)"
