#!/usr/bin/env bash
# Prints the lighttpd configuration that serves an installation on 127.0.0.1:
# the program as CGI at /cgi-bin/vantrel, run as webservd, and the pictures,
# style sheets and scripts beside it. Nothing else of the base directory is
# reachable: the document root is the empty folder <base>/www. The error log
# is written after the switch to webservd, so it lives in <base>/tmp.
# Static answers carry the same framing and sniffing refusals as the
# program's own (which writes them itself, with each page's script hashes).
# lighttpd starts a CGI process for each request from its event loop, and a
# start costs it a fork and a copy-on-write fault for each page it writes
# before the next: one process starts a burst's requests one after the other
# and answers nothing meanwhile, pictures and people's pages included. One
# worker process per processor starts them side by side. The workers share
# the 1024 connections one process took: each may run a CGI process that
# forwards its page to the status daemon, whose listening queue is sized for
# them all (status/StatusDaemon.cpp). The pid file names the workers' parent;
# stopping it stops its process group, the workers with their CGI processes.
# Every request starts the program itself: a web-service request lowers its
# own priority first thing in main, so a burst of them leaves the processors
# to people's pages. Started through nice(1) instead, each cost a second
# program's loading, a fifth more processor time (docs/performance.md).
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
workers=$(nproc)
connections=$((1024 / workers))

cat <<CONF
server.modules = ("mod_access", "mod_alias", "mod_cgi", "mod_setenv")
server.document-root = "$base/www"
server.bind = "127.0.0.1"
server.port = $port
server.max-worker = $workers
server.max-connections = $connections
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
