#!/usr/bin/env bash
# Device logins by key go through an ssh-agent that the web account starts
# once an operator gives the key's passphrase on the login page. An account
# without a key would ask for that passphrase for ever and never show the
# login form, so while the configuration does not say, the agent is switched
# off ("daemon-sshagent=false") for a web account that has no key; a key
# added later needs the setting removed or set to true.
#
#   tools/setup-ssh-agent.sh [configuration file]   (default /usr/local/acl/vantrel.conf)
#
# Safe to run again: a setting already in the configuration is kept.
set -euo pipefail

config="${1:-/usr/local/acl/vantrel.conf}"
# shellcheck source=tools/config-values.sh
. "$(dirname "$0")/config-values.sh"

if [ -n "$(value_of daemon-sshagent)" ]; then
  echo "setup-ssh-agent: daemon-sshagent=$(value_of daemon-sshagent) kept"
  exit 0
fi
home=$(getent passwd "$web_account" | cut -d: -f6)
for key in id_rsa id_ecdsa id_ecdsa_sk id_ed25519 id_ed25519_sk id_dsa; do
  if [ -n "$home" ] && [ -f "$home/.ssh/$key" ]; then
    echo "setup-ssh-agent: $web_account has $home/.ssh/$key; the login page asks for its passphrase"
    exit 0
  fi
done
set_value daemon-sshagent false
echo "setup-ssh-agent: $web_account has no ssh key; daemon-sshagent=false in $config"
