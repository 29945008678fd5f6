#!/usr/bin/env bash
# Switches the graphical view on in an installation that has not chosen: its
# daemon runs beside the others and the Network tab leads to it. A setting of
# daemon-graphical the administrator made, on or off, is kept.
#
#   tools/setup-graphical-view.sh <configuration file>
set -euo pipefail
config="$1"
# shellcheck source=tools/config-values.sh
. "$(dirname "$0")/config-values.sh"
if [ -z "$(value_of daemon-graphical)" ]; then
  set_value daemon-graphical true
fi
