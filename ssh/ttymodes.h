#ifndef VANTREL_SSH_TTYMODES_H
#define VANTREL_SSH_TTYMODES_H

#include <termios.h>

// The terminal settings sent with a pseudo-terminal request, read back from
// one, and the raw mode of the local terminal during a session.
namespace ssh {

// Appends the encoded modes of tio (of descriptor fd when tio is null) to the
// packet being built.
void tty_make_modes(int fd, const struct termios* tio);
// Reads encoded modes from the received packet and applies them to fd.
void tty_parse_modes(int fd, int* length);

void enter_raw_mode();
void leave_raw_mode();
struct termios get_saved_tio();

// Baud rates and the terminal interface's speed codes.
int baud_from_speed(speed_t speed);
speed_t speed_from_baud(int baud);

}  // namespace ssh

#endif
