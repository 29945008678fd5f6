#ifndef VANTREL_SSH_CLIENTLOOP_H
#define VANTREL_SSH_CLIENTLOOP_H

#include <termios.h>

#include "ssh/buffer.h"
#include "ssh/kex.h"

// The interactive part of a client run: bytes between the local standard
// descriptors and the session channel until the session ends, the requests
// that set up the session, and the server's own opens and requests.
namespace ssh {

// Protocol-1 session messages.
enum {
  SSH_CMSG_REQUEST_PTY = 10,
  SSH_CMSG_WINDOW_SIZE = 11,
  SSH_CMSG_EXEC_SHELL = 12,
  SSH_CMSG_EXEC_CMD = 13,
  SSH_CMSG_STDIN_DATA = 16,
  SSH_SMSG_STDOUT_DATA = 17,
  SSH_SMSG_STDERR_DATA = 18,
  SSH_SMSG_EXITSTATUS = 20,
  SSH_CMSG_REQUEST_COMPRESSION = 37,
};

// The protocol-2 session channel, -1 until the main flow opens one.
extern int session_ident;

// Runs the session; returns the remote exit status (-1 when none came and
// the connection did not end by itself).
int client_loop(int have_pty, int escape_char, int channel_id);

void client_session2_setup(int id, int want_tty, int want_subsystem, const char* term, struct termios* tio, int in_fd,
                           Buffer* command, char** env, DispatchFn* reply_handler);

// Escape handling of local input: the number of bytes added to in, or -1
// when the loop must stop reading.
int handle_escapes(Buffer* in, Buffer* out, Buffer* err, const char* bytes, int length);
// The escape state for a session with escape character escape_char (-2 none).
void client_escape_reset(int escape_char);
// Set once the "." escape or a terminating signal asked the loop to end.
int client_loop_quit();
// Asks the loop to end at its next check (a terminate command of sharing).
void client_loop_request_quit();

// The name of the keepalive global request.
extern const char* const kKeepaliveRequest;

}  // namespace ssh

#endif
