#!/usr/bin/env bash
# Installs what vantrel needs, builds it, installs it under /usr/local/acl with
# its accounts, database, secrets and tables, starts (or restarts) the
# database's connection pooler, its daemon and the web server, makes the
# first administrator and says how to log in.
# Safe to run again: nothing that exists is reset.
set -euo pipefail
cd "$(dirname "$0")"
base=/usr/local/acl
config="$base/vantrel.conf"
tools/install-deps.sh
tools/build.sh
tools/setup-accounts.sh "$base"
tools/install-layout.sh "$base"
tools/setup-database.sh "$config"
tools/start-pooler.sh "$base"
# Web requests run the program as webservd: setup-secrets leaves the
# configuration to root and the webservd group.
tools/setup-secrets.sh "$config"
tools/setup-transfer-account.sh "$config"
tools/setup-ssh-agent.sh "$config"
tools/setup-graphical-view.sh "$config"
tools/setup-program-log.sh "$config" "$base"
# The transfer-account, agent, graphical-view and log steps write the configuration too: end as root:webservd 0640.
chown root:webservd "$config"
chmod 0640 "$config"
tools/setup-schema.sh "$base"
tools/start-daemon.sh "$base"
tools/start-webserver.sh "$base"
tools/create-first-admin.sh "$base"
tools/show-status.sh "$base"
