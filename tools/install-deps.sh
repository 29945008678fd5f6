#!/usr/bin/env bash
# Installs the Debian packages listed in tools/packages.txt that are missing.
# Safe to run again: it asks apt only when something is not installed yet.
set -euo pipefail
cd "$(dirname "$0")"

mapfile -t wanted < <(grep -v '^\s*#' packages.txt | grep -v '^\s*$')
# Names that installed packages provide count as present (Node.js from another
# source brings its own npm, and Debian's npm would conflict with it).
provided=$(dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null | sed -n 's/^install ok installed|//p' |
  tr ',' '\n' | sed 's/ *(.*//; s/^ *//')
missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' &&
    ! grep -qx "$package" <<<"$provided"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser tests drive Debian's chromium through playwright-core, at the
# version the lock file pins; installed again only when the lock changed.
browser=../tests/web/browser
stamp="$browser/node_modules/.installed-lock.json"
if ! cmp -s "$browser/package-lock.json" "$stamp"; then
  (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$browser/package-lock.json" "$stamp"
fi
