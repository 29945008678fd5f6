#!/usr/bin/env bash
# The device test bench: Debian's sshd answering on 127.0.0.2 and up, port 22,
# each address a device whose command line is the emulator devemu, plus the
# accounts the devices and the file-transfer account log in with. It only
# runs inside a network and mount namespace of its own (the test fixture
# makes them; "shell" makes them for a person): the accounts are private
# copies of the password files in a copy of /etc mounted over it there, and
# root's and webservd's homes move into the bench folder.
#
#   device-bench.sh prepare DIR DEVEMU SCENARIOS   lay out DIR (empty) from
#                                                  SCENARIOS/bench.conf
#   device-bench.sh accounts DIR                   add or replace accounts: lines
#                                                  "NAME PASSWORD" on standard input
#   device-bench.sh authorize DIR NAME             add a public key (standard
#                                                  input) to NAME's keys
#   device-bench.sh serve DIR                      run sshd in the foreground
#   device-bench.sh shell DEVEMU SCENARIOS         a shell inside a fresh bench
#
# Run as root.
set -euo pipefail

die() {
  echo "device-bench: $*" >&2
  exit 1
}

# Never touch the host's password files or its port 22.
require_own_namespaces() {
  local ns
  for ns in mnt net; do
    if [ "$(readlink /proc/self/ns/$ns)" = "$(readlink /proc/1/ns/$ns)" ]; then
      die "not inside a $ns namespace of its own"
    fi
  done
}

# Adds or replaces accounts: lines "NAME PASSWORD" on standard input (the
# password is the rest of the line). Each gets a home in the bench and
# /bin/sh; an account that exists keeps its ids. Files are rewritten in
# place, keeping the inodes the bind mounts show.
add_accounts() {
  local dir="$1" names=() passwords=() line hashes
  while IFS= read -r line; do
    names+=("${line%% *}")
    passwords+=("${line#* }")
  done
  [ ${#names[@]} -gt 0 ] || return 0
  hashes="$(printf '%s\n' "${passwords[@]}" | openssl passwd -6 -stdin)"
  paste -d ' ' <(printf '%s\n' "${names[@]}") <(printf '%s\n' "$hashes") | awk -v dir="$dir" \
    -v passwdfile="$dir/etc/passwd" -v shadowfile="$dir/etc/shadow" -v groupfile="$dir/etc/group" '
    BEGIN {
      FS = ":"; OFS = ":"
      while ((getline line < passwdfile) > 0) {
        split(line, f, ":"); plines[++pc] = line; pname[pc] = f[1]; uid[f[1]] = f[3]; gid[f[1]] = f[4]
        if (f[3] >= 62000 && f[3] < 63000 && f[3] > top) top = f[3]
      }
      while ((getline line < shadowfile) > 0) { split(line, f, ":"); slines[++sc] = line; sname[sc] = f[1] }
      while ((getline line < groupfile) > 0) { split(line, f, ":"); glines[++gc] = line; gname[gc] = f[1] }
      if (!top) top = 61999
    }
    { split($0, w, " "); name = w[1]; hash[name] = w[2]; order[++ac] = name
      if (!(name in uid) || uid[name] == 0) { uid[name] = gid[name] = ++top; newgroup[name] = 1 } }
    END {
      for (i = 1; i <= pc; i++) if (!(pname[i] in hash)) print plines[i] > (passwdfile ".new")
      for (i = 1; i <= sc; i++) if (!(sname[i] in hash)) print slines[i] > (shadowfile ".new")
      for (i = 1; i <= gc; i++) if (!(gname[i] in newgroup)) print glines[i] > (groupfile ".new")
      for (i = 1; i <= ac; i++) {
        n = order[i]
        print n, "x", uid[n], gid[n], "", dir "/home/" n, "/bin/sh" > (passwdfile ".new")
        print n, hash[n], "19000", "0", "99999", "7", "", "", "" > (shadowfile ".new")
        if (n in newgroup) print n, "x", gid[n], "" > (groupfile ".new")
        print uid[n] ":" gid[n] " " dir "/home/" n
      }
    }' | while read -r id home; do
    mkdir -p "$home"
    chown "$id" "$home"
  done
  local file
  for file in passwd shadow group; do
    cat "$dir/etc/$file.new" >"$dir/etc/$file"
    rm -f "$dir/etc/$file.new"
  done
}

# Moves root's and webservd's homes into the bench (a fresh HOME every run).
move_homes() {
  local dir="$1"
  mkdir -p "$dir/home/root" "$dir/home/webservd"
  chown webservd: "$dir/home/webservd"
  awk -F: -v OFS=: -v dir="$dir" '$1 == "root" || $1 == "webservd" { $6 = dir "/home/" $1 } { print }' \
    "$dir/etc/passwd" >"$dir/etc/passwd.new"
  cat "$dir/etc/passwd.new" >"$dir/etc/passwd"
  rm -f "$dir/etc/passwd.new"
}

cmd_authorize() {
  local dir="$1" name="$2"
  cat >>"$dir/keys/$name"
  chmod 644 "$dir/keys/$name"
}

write_sshd_config() {
  local dir="$1" devemu="$2" scenarios="$3"
  awk -v dir="$dir" -v devemu="$devemu" -v scenarios="$scenarios" '
    $1 == "device" { address[++n] = $2; family[n] = $3 }
    END {
      print "Port 22"
      print "ListenAddress 127.0.0.1"
      for (i = 1; i <= n; i++) print "ListenAddress " address[i]
      print "HostKey " dir "/hostkeys/ssh_host_ed25519_key"
      print "PidFile none\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no"
      print "PubkeyAuthentication yes\nPermitRootLogin prohibit-password"
      print "AuthorizedKeysFile " dir "/keys/%u"
      print "StrictModes no\nPrintMotd no\nPrintLastLog no\nUseDNS no\nMaxStartups 100\nMaxSessions 100"
      print "LogLevel ERROR\nSubsystem sftp internal-sftp"
      for (i = 1; i <= n; i++) {
        d = dir "/devices/" address[i]
        print "Match LocalAddress " address[i]
        print "  ForceCommand " devemu " --family " family[i] " --scenarios " scenarios \
          " --override " d "/scenario.scn --received " d "/received"
      }
    }' "$scenarios/bench.conf" >"$dir/sshd_config"
  mkdir -p $(awk -v dir="$dir" '$1 == "device" { print dir "/devices/" $2 }' "$scenarios/bench.conf")
  chmod 1777 "$dir"/devices/*
}

# The program's base folder as the installation lays it out: lock/, tmp/ and
# ssh/ belong to the web account, run/ to root.
make_base() {
  local base="$1/base" sub
  mkdir -p "$base/cgi-bin" "$base/run"
  for sub in lock tmp ssh; do
    mkdir -p "$base/$sub"
    chown webservd: "$base/$sub"
  done
  chmod 0700 "$base/ssh"
}

cmd_prepare() {
  local dir="$1" devemu="$2" scenarios="$3" file
  require_own_namespaces
  [ -x "$devemu" ] || die "no emulator at $devemu"
  mkdir -p "$dir/etc" "$dir/home" "$dir/keys" "$dir/hostkeys" /run/sshd
  chmod 755 "$dir" "$dir/home"
  # A copy of the whole of /etc over it, not of single files: a host tool that
  # renames a new /etc/shadow into place would detach a file's bind mount in
  # every namespace, and the bench would fall back to the host's accounts.
  # A file a host tool removes while it is copied is no loss; the account
  # files must be there.
  cp -a /etc/. "$dir/etc/" 2>/dev/null || true
  for file in passwd shadow group; do
    [ -f "$dir/etc/$file" ] || die "could not copy /etc/$file"
  done
  mount --bind "$dir/etc" /etc
  move_homes "$dir"
  ssh-keygen -q -t ed25519 -N '' -C bench -f "$dir/hostkeys/ssh_host_ed25519_key"
  ssh-keygen -q -t ed25519 -N '' -C other -f "$dir/hostkeys/other_ed25519_key"
  awk '$1 == "account" { print $2, $3 }' "$scenarios/bench.conf" | add_accounts "$dir"
  touch "$dir/keys/root"
  write_sshd_config "$dir" "$devemu" "$scenarios"
  make_base "$dir"
}

cmd_serve() {
  require_own_namespaces
  exec /usr/sbin/sshd -D -e -f "$1/sshd_config"
}

cmd_shell() {
  local devemu scenarios
  devemu="$(realpath "$1")"
  scenarios="$(realpath "$2")"
  if [ "${DEVICE_BENCH_INSIDE:-}" != 1 ]; then
    DEVICE_BENCH_INSIDE=1 exec unshare --net --mount --propagation private "$0" shell "$devemu" "$scenarios"
  fi
  ip link set lo up
  local dir
  dir="$(mktemp -d /tmp/vantrel-bench.XXXXXX)"
  cmd_prepare "$dir" "$devemu" "$scenarios"
  "$0" serve "$dir" &
  echo "device bench in $dir: try  ssh admin@127.0.0.2  (password cisco)"
  HOME="$dir/home/root" bash -i || true
  kill %1 2>/dev/null || true
  wait
  rm -rf "$dir"
}

[ "$(id -u)" = 0 ] || die "run as root"
command="${1:-}"
shift || true
case "$command" in
  prepare) [ $# -eq 3 ] || die "prepare DIR DEVEMU SCENARIOS"; cmd_prepare "$@" ;;
  accounts) [ $# -eq 1 ] || die "accounts DIR"; add_accounts "$@" ;;
  authorize) [ $# -eq 2 ] || die "authorize DIR NAME"; cmd_authorize "$@" ;;
  serve) [ $# -eq 1 ] || die "serve DIR"; cmd_serve "$@" ;;
  shell) [ $# -eq 2 ] || die "shell DEVEMU SCENARIOS"; cmd_shell "$@" ;;
  *) die "usage: device-bench.sh prepare|accounts|authorize|serve|shell ..." ;;
esac
