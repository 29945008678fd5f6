#!/usr/bin/env bash
# Installs what vantrel needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
tools/build.sh
tools/setup-database.sh
tools/setup-secrets.sh
build/app/vantrel version
