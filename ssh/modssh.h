#ifndef VANTREL_SSH_MODSSH_H
#define VANTREL_SSH_MODSSH_H

#include "devices/RunProgram.h"

// The in-process client and scp run in a forked child of the program,
// without executing any other program.
namespace ssh {

const unsigned long kInputBufSize = 1024;

// Runs a shell session for user@host in a child whose standard input,
// output and error are pumped through callback (at most 1024 bytes each
// way per pass). Returns the child's exit status (0 session ended well,
// 3 not connected, 2 not logged in, 1 other failure), -1 when a signal
// ended it, the callback's negative answer or -2 when the final wait
// failed, -2 when the fork failed, 2 when the pipes could not be set up.
int runssh(const char* host, const char* user, const char* password, RunCallback callback, void* context);
// Copies source to target with scp in a child; failed saying whether scp
// could not be started, ended with an error status or did not exit.
Result runscp(const char* source, const char* target, const char* password);
// The child's side of runssh: its exit code.
int sshchild(const char* host, const char* user, const char* password);

}  // namespace ssh

#endif
