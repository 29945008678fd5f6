#ifndef VANTREL_SSH_MUX_H
#define VANTREL_SSH_MUX_H

#include <sys/select.h>

#include <termios.h>

#include "ssh/buffer.h"

// Connection sharing: other local processes of the same user (or root)
// ask a running client over its control socket for sessions of their own
// on its connection, handing over their standard descriptors.
namespace ssh {

// The listening control socket of the run; -1 when none.
extern int control_fd;

enum { SSHMUX_COMMAND_OPEN = 1, SSHMUX_COMMAND_ALIVE_CHECK = 2, SSHMUX_COMMAND_TERMINATE = 3 };
const int SSHMUX_VER = 1;
const unsigned SSHMUX_FLAG_TTY = 1;
const unsigned SSHMUX_FLAG_SUBSYS = 1 << 1;
const unsigned SSHMUX_FLAG_X11_FWD = 1 << 2;
const unsigned SSHMUX_FLAG_AGENT_FWD = 1 << 3;

struct ControlSession {
  int want_tty;
  int want_subsystem;
  int want_x11;
  int want_agent;
  Buffer command;
  char* term;
  struct termios tio;
  char** env;
};

// Serves one pending connection of the control socket.
void client_process_control(fd_set* readset);
void client_extra_session2_setup(int id, void* context);
void client_subsystem_reply(int type, unsigned seq, void* context);

}  // namespace ssh

#endif
