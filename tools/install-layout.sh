#!/usr/bin/env bash
# Lays out the installation and puts the built program into it:
#   <base>/cgi-bin/vantrel   the program (its folder's parent is the base)
#   <base>/lock/             lock files and daemon sockets       webservd 0750
#   <base>/tmp/              temporary and background-page files webservd 0700
#   <base>/run/              the daemon's pid file               root 0755
#   <base>/ssh/              the devices' host keys (known_hosts) webservd 0700
#   <base>/aclfile/          files devices copy in by scp        aclfile:webservd 2770
#   <base>/tftp/             files devices fetch or upload by TFTP webservd 0750
#   <base>/tftpcontrol/      the TFTP transfer permissions         webservd 0750
#   <base>/templates/ style/ images/ script/   page templates and web content   root 0755, files 0644
#   <base>/snmp/             the MIB module snmptrap loads for traps   root 0755, files 0644
#
#   tools/install-layout.sh [base directory]   (default /usr/local/acl)
#
# Run as root after tools/setup-accounts.sh and tools/build.sh. Safe to run
# again: files in the directories stay, the program is replaced whole.
set -euo pipefail
cd "$(dirname "$0")/.."

base="${1:-/usr/local/acl}"
program=build/app/vantrel

if [ ! -x "$program" ]; then
  echo "install-layout: $program is not built (run tools/build.sh)" >&2
  exit 1
fi

# Root changes owners here, so no path may be a link planted to redirect it.
directory() {
  local path="$1" owner="$2" mode="$3"
  if [ -L "$path" ]; then
    echo "install-layout: $path is a symbolic link; refusing to use it" >&2
    exit 1
  fi
  mkdir -p "$path"
  chown "$owner" "$path"
  chmod "$mode" "$path"
}

directory "$base" root:root 0755
directory "$base/cgi-bin" root:root 0755
directory "$base/lock" webservd:webservd 0750
directory "$base/tmp" webservd:webservd 0700
directory "$base/run" root:root 0755
directory "$base/ssh" webservd:webservd 0700
directory "$base/aclfile" aclfile:webservd 2770
# The TFTP transfers and the drivers that stage them run as webservd.
directory "$base/tftp" webservd:webservd 0750
directory "$base/tftpcontrol" webservd:webservd 0750

# The page templates the program reads, the style sheets and pictures the web
# server serves beside it, and the MIB module of the traps.
# Their subfolders (the graphical view's buttons and icons) come along.
for content in templates style images script snmp; do
  while IFS= read -r -d '' folder; do
    directory "$base/$folder" root:root 0755
  done < <(find "$content" -type d -print0)
  while IFS= read -r -d '' file; do
    install -o root -g root -m 0644 "$file" "$base/$file"
  done < <(find "$content" -type f -print0)
done

# A running request keeps the old file; the new one takes its name at once.
install -o root -g root -m 0755 "$program" "$base/cgi-bin/.vantrel.new"
mv -f "$base/cgi-bin/.vantrel.new" "$base/cgi-bin/vantrel"
echo "install-layout: $base/cgi-bin/vantrel installed"
