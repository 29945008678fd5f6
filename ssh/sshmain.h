#ifndef VANTREL_SSH_SSHMAIN_H
#define VANTREL_SSH_SSHMAIN_H

#include <sys/socket.h>

#include <cstdint>

#include "ssh/buffer.h"

// One whole client run in one call: connect, check the host key, log in,
// run the command (or a shell) and report how far the run came.
namespace ssh {

extern char* host;
extern struct sockaddr_storage hostaddr;
extern Buffer command;
extern int tty_flag;

// 1 when the remote session ended with status 0, else 0. *outConnected is 1
// once the TCP connection stood, *outLoggedIn once the user was logged in.
int sshmain(const char* host, const char* user, const char* password, const char* command, int* outConnected,
            int* outLoggedIn);

// The port a run connects to; 0 (the default) takes the services entry
// "ssh", else 22. Test benches point runs at their own server with it.
void sshmain_set_port(uint16_t port);
// Called once the user is logged in, before the session opens: the seam for
// forwarding listeners and connection sharing set up by the caller.
typedef void SessionSetupHook();
void sshmain_set_session_hook(SessionSetupHook* hook);

// The protocol-1 session of a logged-in run: the pseudo-terminal when no
// command was given, the command or a shell, then the session loop; the
// remote exit status.
int ssh_session();

// Replies to global requests, in the order the requests were sent.
void client_global_request_reply(int type, uint32_t seq, void* context);
[[noreturn]] void parse_forward(const char* spec);
int ssh_local_cmd(const char* args);

}  // namespace ssh

#endif
