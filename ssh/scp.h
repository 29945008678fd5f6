#ifndef VANTREL_SSH_SCP_H
#define VANTREL_SSH_SCP_H

#include <sys/types.h>

// File copies with the scp protocol, where the remote end is reached through
// the in-process client running in a forked child.
namespace ssh {

// "scp" [options] source... target. 0 when no error was counted, 1 otherwise,
// 255 after a fatal error. In the -f and -t modes it ends the process.
int scpmain(int argc, char** argv);

int okname(const char* user);
// A record name the receiving side accepts: one path component other than
// "." and "..", and, when expected is set (a copy of a named file), a name
// that pattern matches, so the sender cannot pick another local file.
int sink_name_ok(const char* name, const char* expected);
void run_err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void bwlimit(int amount);
// The remote scp command for a path: prefix, a blank and the path quoted
// for the remote shell (a leading "~" or "~user" stays open to expansion).
char* remote_scp_command(const char* prefix, const char* path);

// The bandwidth limit in bits per second (0 none) and the limiter state, for tests.
extern int limit_rate;
void bwlimit_reset();

}  // namespace ssh

#endif
