#ifndef VANTREL_SSH_SCP_H
#define VANTREL_SSH_SCP_H

#include <sys/time.h>
#include <sys/types.h>

// File copies with the scp protocol, where the remote end is reached through
// the in-process client running in a forked child.
namespace ssh {

// "scp" [options] source... target. 0 when no error was counted, 1 otherwise,
// 255 after a fatal error. In the -f and -t modes it ends the process.
int scpmain(int argc, char** argv);

// One record line of the sending side, its newline removed: "C" (file) and
// "D" (directory) with mode, size and name, "T" with the times of the next
// file or directory.
struct ScpRecord {
  char type;
  mode_t mode;
  off_t size;
  const char* name;         // points into the line
  struct timeval times[2];  // access, modification
};
// Decodes a "C", "D" or "T" line into record: null when it is well formed,
// else the reason that the protocol error names ("bad mode", ...).
const char* scp_parse_record(char* line, ScpRecord* record);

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
