#include "status/StatusDaemon.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "base/WebUser.h"
#include "base/cpLog.h"
#include "base/cpProcess.h"
#include "records/LoginState.h"
#include "records/StatusNotices.h"
#include "status/DaemonStatusSource.h"
#include "status/StatusClient.h"

namespace {

// The web server runs a CGI process for each of its connections, its workers
// together at most 1024 of them (tools/lighttpd-conf.sh), and any of them
// may forward its page at once: each finds room in the queue of the
// listening socket instead of blocking in connect, and is answered, busy if
// need be, in turn.
const int kWebServerConnections = 1024;

// A daemon started with standard input, output or error closed would give
// those numbers to its sockets, and a forwarded page, whose output is taken
// from standard output, would write into them.
void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

// Root and the daemon's own account may always connect; the web server's CGI
// processes are the usual clients.
void SetupServer(StatusServer& server) {
  server.SetMaxFrameLength(StatusFrameLimit());
  server.SetListenBacklog(kWebServerConnections);
  if (!WebUser().empty() && !server.AllowPeerAccount(WebUser()))
    cpWarning("status daemon: no account %s to let in", WebUser().c_str());
  server.GetAutoMods().SetCommandService([&server](int waitMillis) { server.ServeCommands(waitMillis); });
}

}  // namespace

int StatusDaemon() { return RunStatusDaemon(StatusDaemonOptions()); }

int RunStatusDaemon(const StatusDaemonOptions& options) {
  PortProcTitle("vantrel daemon status");
  OpenStandardDescriptors();
  if (options.switchToWebUser && IsRoot() && !SetWebUser()) {
    cpLogError("status daemon not started: cannot act as the account %s", WebUser().c_str());
    return 0;
  }
  // The daemon waits for its children by id (the automatic changes' and the
  // page workers'); a SIGCHLD ignored by whoever started it would reap them
  // unseen, and a stopped page would go unanswered.
  signal(SIGCHLD, SIG_DFL);
  StatusServer server(options.clock);
  SetupServer(server);
  OverrideLogin("status");
  DaemonStatusSource source(server);
  ScopedStatusSource installed(source);
  server.Run(StatusSocketPath(), StatusServer::kMaxConnections);
  return 0;
}
