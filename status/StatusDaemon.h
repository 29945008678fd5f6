#ifndef VANTREL_STATUS_STATUSDAEMON_H
#define VANTREL_STATUS_STATUSDAEMON_H

#include "status/StatusServer.h"

struct StatusDaemonOptions {
  // A daemon started as root serves as the web-server account; tests that
  // reach a database only root may enter stay root.
  bool switchToWebUser = true;
  StatusServer::Clock clock = nullptr;
};

// The whole life of the status daemon process: builds the server, serves the
// socket until the lifetime rule ends the loop, and answers 0. The
// supervisor's child runs it and exits with the answer.
int StatusDaemon();
int RunStatusDaemon(const StatusDaemonOptions& options);

#endif
