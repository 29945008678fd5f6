#!/usr/bin/env bash
# Prints the lighttpd configuration that serves an installation on 127.0.0.1:
# the program as CGI at /cgi-bin/vantrel, run as webservd, and the pictures,
# style sheets and scripts beside it. Nothing else of the base directory is
# reachable: the document root is the empty folder <base>/www. The error log
# is written after the switch to webservd, so it lives in <base>/tmp.
# Static answers carry the same framing and sniffing refusals as the
# program's own (which writes them itself, with each page's script hashes).
# Each connection may run a CGI process that forwards its page to the status
# daemon, whose listening queue is sized for server.max-connections of them
# (status/StatusDaemon.cpp).
#
#   tools/lighttpd-conf.sh <base directory> <port>
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <base directory> <port>" >&2
  exit 2
fi
base="${1%/}"
port="$2"
case "$port" in
  '' | *[!0-9]*) echo "lighttpd-conf: port $port is not a number" >&2; exit 2 ;;
esac

cat <<CONF
server.modules = ("mod_access", "mod_alias", "mod_cgi", "mod_setenv")
server.document-root = "$base/www"
server.bind = "127.0.0.1"
server.port = $port
server.max-connections = 1024
server.username = "webservd"
server.groupname = "webservd"
server.pid-file = "$base/run/lighttpd.pid"
server.errorlog = "$base/tmp/lighttpd-error.log"
alias.url = ("/cgi-bin/" => "$base/cgi-bin/", "/images/" => "$base/images/", "/style/" => "$base/style/", "/script/" => "$base/script/")
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }
else {
  setenv.add-response-header = (
    "Content-Security-Policy" => "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'",
    "X-Frame-Options" => "DENY",
    "X-Content-Type-Options" => "nosniff"
  )
}
mimetype.assign = (".js" => "text/javascript", ".css" => "text/css", ".png" => "image/png", ".gif" => "image/gif", ".html" => "text/html")
CONF
