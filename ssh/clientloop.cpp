#include "ssh/clientloop.h"

#include <ctype.h>
#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ssh/atomicio.h"
#include "ssh/authfd.h"
#include "ssh/channels.h"
#include "ssh/compat.h"
#include "ssh/forwarding.h"
#include "ssh/log.h"
#include "ssh/match.h"
#include "ssh/misc.h"
#include "ssh/mux.h"
#include "ssh/options.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/sshconnect.h"
#include "ssh/sshmain.h"
#include "ssh/ttymodes.h"
#include "ssh/x11fwd.h"
#include "ssh/xmalloc.h"

namespace ssh {

int session_ident = -1;
const char* const kKeepaliveRequest = "keepalive@vantrel";

namespace {

volatile sig_atomic_t loop_quit = 0;
volatile sig_atomic_t loop_signal = 0;
volatile sig_atomic_t winch_seen = 0;
int session_done = 0;
int alive_misses = 0;
int escape_byte = -2;
int escape_armed = 0;
int at_line_start = 1;
int remote_status = -1;
int rekey_wanted = 0;
int in_eof = 0;
Buffer in_buf;
Buffer out_buf;
Buffer err_buf;
unsigned long in_count = 0;
unsigned long out_count = 0;
unsigned long err_count = 0;
const uint32_t high_water = 65536;
int connection_in = -1;
int connection_out = -1;

void loop_signal_handler(int sig) {
  loop_signal = sig;
  loop_quit = 1;
}

void loop_winch_handler(int sig) {
  winch_seen = 1;
  signal(sig, loop_winch_handler);
}

void appendf(Buffer* buffer, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(Buffer* buffer, const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  buffer_append(buffer, text, static_cast<uint32_t>(strlen(text)));
}

// --- escapes ---

const char* const kEscapeHelp =
    "%c?\r\nSupported escape sequences:\r\n%c.  - terminate connection\r\n%cB  - send a BREAK to the remote "
    "system\r\n%cC  - open a command line\r\n%cR  - Request rekey (SSH protocol 2 only)\r\n%c^Z - suspend "
    "ssh\r\n%c#  - list forwarded connections\r\n%c&  - background ssh (when waiting for connections to "
    "terminate)\r\n%c?  - this message\r\n%c%c  - send the escape character by typing it twice\r\n(Note that escapes "
    "are only recognized immediately after newline.)\r\n";

// Writes what a buffer holds to fd and empties it.
void write_out(Buffer* buffer, int fd) {
  if (buffer_len(buffer) > 0) atomicio(vwrite, fd, buffer_ptr(buffer), buffer_len(buffer));
  buffer_clear(buffer);
}

// Control-Z: the local output so far goes out, the terminal is given back
// while the process is stopped, and taken again when it continues. Input
// typed before the escape stays queued for the server.
void suspend_session(Buffer* out, Buffer* err) {
  appendf(err, "%c^Z [suspend ssh]\r\n", escape_byte);
  write_out(out, fileno(stdout));
  write_out(err, fileno(stderr));
  leave_raw_mode();
  kill(getpid(), SIGTSTP);
  winch_seen = 1;
  enter_raw_mode();
}

// "&": the parent ends and the child goes on in the background until the
// forwarded connections are done; -1 when the child must stop reading.
int background_session(Buffer* in, Buffer* err) {
  leave_raw_mode();
  channel_stop_listening();
  appendf(err, "%c& [backgrounded]\n", escape_byte);
  pid_t pid = fork();
  if (pid < 0) {
    error("fork: %.100s", strerror(errno));
    return 1;
  }
  if (pid != 0) {
    // This process is itself a forked child of the program: it must not run
    // the program's exit handlers.
    fflush(nullptr);
    _exit(0);
  }
  if (compat20) {
    buffer_put_char(in, 4);
    return -1;
  }
  if (!in_eof) {
    packet_start(SSH_CMSG_STDIN_DATA);
    packet_put_string("\004", 1);
    packet_send();
    in_eof = 1;
    if (buffer_len(in) == 0) {
      packet_start(SSH_CMSG_EOF);
      packet_send();
    }
  }
  return 1;
}

void command_line_help() {
  logit("Commands:");
  logit("      -L[bind_address:]port:host:hostport    Request local forward");
  logit("      -R[bind_address:]port:host:hostport    Request remote forward");
  logit("      -KR[bind_address:]port                 Cancel remote forward");
  if (options.permit_local_command) logit("      !args                                  Execute local command");
}

// "-KR[bind_address:]port": the remote forward to cancel.
void cancel_remote_forward(char* spec) {
  char* cursor = spec;
  char* first = hpdelim(&cursor);
  char* host = nullptr;
  const char* port = first;
  if (first != nullptr && cursor != nullptr) {
    host = cleanhostname(first);
    port = cursor;
  }
  int cancel_port = a2port(port);
  if (cancel_port <= 0) {
    logit("Bad forwarding close port");
    return;
  }
  channel_request_rforward_cancel(host, static_cast<uint16_t>(cancel_port));
}

// Acts on one command line; the letters and what follows them.
void run_command_line(char* s) {
  if (*s == 'h' || *s == 'H' || *s == '?') {
    command_line_help();
    return;
  }
  if (*s == '!') {
    if (options.permit_local_command)
      ssh_local_cmd(s + 1);
    else
      logit("Invalid command.");
    return;
  }
  if (*s == 'K' && s[1] == 'L') {
    logit("Not supported.");
    return;
  }
  if ((*s != 'L' && *s != 'R' && *s != 'K') || (*s == 'K' && s[1] != 'R')) {
    logit("Invalid command.");
    return;
  }
  if (!compat20 && *s != 'L') {
    logit("Not supported for SSH protocol version 1.");
    return;
  }
  bool cancel = *s == 'K';
  s += cancel ? 2 : 1;
  while (isspace(static_cast<unsigned char>(*s))) s++;
  if (cancel)
    cancel_remote_forward(s);
  else
    parse_forward(s);
}

// "C": a command line read with the terminal given back.
void process_cmdline() {
  leave_raw_mode();
  void (*handler)(int) = signal(SIGINT, SIG_IGN);
  char* line = read_passphrase("\r\nssh> ", RP_ECHO);
  if (line != nullptr) {
    char* s = line;
    while (isspace(static_cast<unsigned char>(*s))) s++;
    if (*s == '-') s++;
    if (*s != '\0') run_command_line(s);
  }
  signal(SIGINT, handler);
  enter_raw_mode();
  if (line != nullptr) xfree(line);
}

// Acts on the byte after an armed escape; 1 when it was a command, 0 when
// it is ordinary input, -1 when the loop must stop reading.
int escape_command(Buffer* in, Buffer* out, Buffer* err, int ch) {
  int e = escape_byte;
  switch (ch) {
    case '.':
      appendf(err, "%c.\r\n", e);
      loop_quit = 1;
      return -1;
    case 0x1a:
      suspend_session(out, err);
      return 1;
    case '&':
      return background_session(in, err);
    case 'C':
      process_cmdline();
      return 1;
    case 'B':
      if (compat20) {
        appendf(err, "%cB\r\n", e);
        channel_request_start(session_ident, "break", 0);
        packet_put_int(1000);
        packet_send();
      }
      return 1;
    case 'R':
      if (compat20) {
        if (datafellows & COMPAT_REKEY)
          logit("Server does not support re-keying");
        else
          rekey_wanted = 1;
      }
      return 1;
    case '#': {
      appendf(err, "%c#\r\n", e);
      char* text = channel_open_message();
      buffer_append(err, text, static_cast<uint32_t>(strlen(text)));
      xfree(text);
      return 1;
    }
    case '?':
      appendf(err, kEscapeHelp, e, e, e, e, e, e, e, e, e, e, e);
      return 1;
  }
  if (ch != e) buffer_put_char(in, e);
  return 0;
}

// --- session requests and server-initiated messages ---

void client_input_exit_status_req(Channel* c, int id, int* success) {
  int exitval = static_cast<int>(packet_get_int());
  if (id == session_ident) {
    *success = 1;
    remote_status = exitval;
    debug("client_input_channel_req exit_status %d", exitval);
  } else if (c->ctl_fd != -1) {
    // A shared session: its client reads the status from the control descriptor.
    *success = 1;
    atomicio(vwrite, c->ctl_fd, &exitval, sizeof(exitval));
  } else {
    error("client_input_channel_req: unexpected channel %d", id);
  }
  packet_check_eom();
}

void client_input_channel_req(int, uint32_t, void*) {
  int id = static_cast<int>(packet_get_int());
  char* rtype = static_cast<char*>(packet_get_string(nullptr));
  int reply = static_cast<int>(packet_get_char());
  int success = 0;
  debug("client_input_channel_req: channel %d rtype %s reply %d", id, rtype, reply);
  Channel* c = nullptr;
  if (id == -1) {
    error("client_input_channel_req: request for channel -1");
  } else if ((c = channel_lookup(id)) == nullptr) {
    error("client_input_channel_req: channel %d: unknown channel", id);
  } else if (strcmp(rtype, "exit-status") == 0) {
    client_input_exit_status_req(c, id, &success);
  }
  if (reply) {
    packet_start(success ? SSH2_MSG_CHANNEL_SUCCESS : SSH2_MSG_CHANNEL_FAILURE);
    packet_put_int(c != nullptr ? c->peer_id : id);
    packet_send();
  }
  xfree(rtype);
}

void client_input_global_request(int, uint32_t, void*) {
  char* rtype = static_cast<char*>(packet_get_string(nullptr));
  int want_reply = static_cast<int>(packet_get_char());
  debug("client_input_global_request: rtype %s want_reply %d", rtype, want_reply);
  if (want_reply) {
    packet_start(SSH2_MSG_REQUEST_FAILURE);
    packet_send();
    packet_write_wait();
  }
  xfree(rtype);
}

void global_reply_handler(int type, uint32_t seq, void* context) {
  alive_misses = 0;
  client_global_request_reply(type, seq, context);
}

Channel* client_request_forwarded_tcpip() {
  char* listen_address = static_cast<char*>(packet_get_string(nullptr));
  uint16_t listen_port = static_cast<uint16_t>(packet_get_int());
  char* originator_address = static_cast<char*>(packet_get_string(nullptr));
  int originator_port = static_cast<int>(packet_get_int());
  packet_check_eom();
  debug("client_request_forwarded_tcpip: listen %s port %d, originator %s port %d", listen_address, listen_port,
        originator_address, originator_port);
  Channel* c = nullptr;
  int sock = channel_connect_by_listen_address(listen_port);
  if (sock >= 0)
    c = channel_new("forwarded-tcpip", SSH_CHANNEL_CONNECTING, sock, sock, -1, CHAN_TCP_WINDOW_DEFAULT,
                    CHAN_TCP_WINDOW_DEFAULT, 0, originator_address, 1);
  xfree(originator_address);
  xfree(listen_address);
  return c;
}

Channel* client_request_unwanted(const char* what) {
  error("Warning: ssh server tried %s forwarding.", what);
  error("Warning: this is probably a break-in attempt by a malicious server.");
  return nullptr;
}

Channel* client_request_x11() {
  if (!options.x11_forwarding) return client_request_unwanted("X11");
  char* originator = static_cast<char*>(packet_get_string(nullptr));
  int originator_port = 0;
  if (datafellows & COMPAT_X11_ORIGINATOR)
    debug2("buggy server: x11 request w/o originator_port");
  else
    originator_port = static_cast<int>(packet_get_int());
  packet_check_eom();
  debug("client_request_x11: request from %s %d", originator, originator_port);
  xfree(originator);
  int sock = x11_connect_display();
  if (sock < 0) return nullptr;
  Channel* c = channel_new("x11", SSH_CHANNEL_X11_OPEN, sock, sock, -1, CHAN_TCP_WINDOW_DEFAULT,
                           CHAN_X11_PACKET_DEFAULT, 0, "x11", 1);
  c->drain_on_eof = 1;
  return c;
}

Channel* client_request_agent() {
  if (!options.agent_forwarding) return client_request_unwanted("agent");
  int sock = ssh_get_authentication_socket();
  if (sock < 0) return nullptr;
  Channel* c = channel_new("authentication agent connection", SSH_CHANNEL_OPEN, sock, sock, -1,
                           CHAN_X11_WINDOW_DEFAULT, CHAN_TCP_WINDOW_DEFAULT, 0, "authentication agent connection", 1);
  c->drain_on_eof = 1;
  return c;
}

void client_input_channel_open(int, uint32_t, void*) {
  char* ctype = static_cast<char*>(packet_get_string(nullptr));
  int rchan = static_cast<int>(packet_get_int());
  uint32_t rwindow = packet_get_int();
  uint32_t rmaxpack = packet_get_int();
  debug("client_input_channel_open: ctype %s rchan %d win %d max %d", ctype, rchan, rwindow, rmaxpack);
  Channel* c = nullptr;
  if (strcmp(ctype, "forwarded-tcpip") == 0)
    c = client_request_forwarded_tcpip();
  else if (strcmp(ctype, "x11") == 0)
    c = client_request_x11();
  else if (strcmp(ctype, kAgentChannelType) == 0)
    c = client_request_agent();
  if (c != nullptr) {
    debug("confirm %s", ctype);
    c->peer_id = rchan;
    c->peer_window = rwindow;
    c->peer_max_packet = rmaxpack;
    if (c->type != SSH_CHANNEL_CONNECTING) channel_send_open_confirmation(c);
  } else {
    debug("failure %s", ctype);
    channel_send_open_failure(rchan, SSH2_OPEN_ADMINISTRATIVELY_PROHIBITED, "open failed");
  }
  xfree(ctype);
}

// --- protocol 1: the session's own messages ---

void proto1_output_data(Buffer* buffer) {
  uint32_t len;
  char* data = static_cast<char*>(packet_get_string(&len));
  packet_check_eom();
  buffer_append(buffer, data, len);
  memset(data, 0, len);
  xfree(data);
}

void proto1_stdout_data(int, uint32_t, void*) { proto1_output_data(&out_buf); }
void proto1_stderr_data(int, uint32_t, void*) { proto1_output_data(&err_buf); }

void client_input_exit_status(int, uint32_t, void*) {
  remote_status = static_cast<int>(packet_get_int());
  debug("client_input_exit_status %d", remote_status);
  packet_check_eom();
  packet_start(SSH_CMSG_EXIT_CONFIRMATION);
  packet_send();
  packet_write_wait();
  loop_quit = 1;
}

void proto1_agent_open(int, uint32_t, void*) {
  int remote_id = static_cast<int>(packet_get_int());
  packet_check_eom();
  int sock = ssh_get_authentication_socket();
  if (sock < 0) {
    channel_send_open_failure(remote_id, SSH2_OPEN_CONNECT_FAILED, "");
    return;
  }
  Channel* c = channel_new("", SSH_CHANNEL_OPEN, sock, sock, -1, 0, 0, 0, "authentication agent connection", 1);
  c->drain_on_eof = 1;
  c->peer_id = remote_id;
  debug("Forwarding authentication connection.");
  channel_send_open_confirmation(c);
}

void init_dispatch_proto1() {
  dispatch_init(nullptr);
  dispatch_set(SSH_SMSG_STDOUT_DATA, &proto1_stdout_data);
  dispatch_set(SSH_SMSG_STDERR_DATA, &proto1_stderr_data);
  dispatch_set(SSH_SMSG_EXITSTATUS, &client_input_exit_status);
  dispatch_set(SSH_MSG_CHANNEL_OPEN_CONFIRMATION, &channel_input_open_confirmation);
  dispatch_set(SSH_MSG_CHANNEL_OPEN_FAILURE, &channel_input_open_failure);
  dispatch_set(SSH_MSG_CHANNEL_DATA, &channel_input_data);
  dispatch_set(SSH_MSG_CHANNEL_INPUT_EOF, compat13 ? &channel_input_close : &channel_input_ieof);
  dispatch_set(SSH_MSG_CHANNEL_OUTPUT_CLOSE, compat13 ? &channel_input_close_confirmation : &channel_input_oclose);
  dispatch_set(SSH_MSG_PORT_OPEN, &channel_input_port_open);
  dispatch_set(SSH_SMSG_AGENT_OPEN, options.agent_forwarding ? &proto1_agent_open : &deny_input_open);
  dispatch_set(SSH_SMSG_X11_OPEN, options.x11_forwarding ? &x11_input_open : &deny_input_open);
}

void init_dispatch() {
  if (!compat20) {
    init_dispatch_proto1();
    return;
  }
  dispatch_init(&dispatch_protocol_error);
  dispatch_set(SSH2_MSG_CHANNEL_CLOSE, &channel_input_oclose);
  dispatch_set(SSH2_MSG_CHANNEL_DATA, &channel_input_data);
  dispatch_set(SSH2_MSG_CHANNEL_EOF, &channel_input_ieof);
  dispatch_set(SSH2_MSG_CHANNEL_EXTENDED_DATA, &channel_input_extended_data);
  dispatch_set(SSH2_MSG_CHANNEL_OPEN, &client_input_channel_open);
  dispatch_set(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, &channel_input_open_confirmation);
  dispatch_set(SSH2_MSG_CHANNEL_OPEN_FAILURE, &channel_input_open_failure);
  dispatch_set(SSH2_MSG_CHANNEL_REQUEST, &client_input_channel_req);
  dispatch_set(SSH2_MSG_CHANNEL_WINDOW_ADJUST, &channel_input_window_adjust);
  dispatch_set(SSH2_MSG_GLOBAL_REQUEST, &client_input_global_request);
  dispatch_set(SSH2_MSG_KEXINIT, &kex_input_kexinit);
  dispatch_set(SSH2_MSG_REQUEST_FAILURE, &global_reply_handler);
  dispatch_set(SSH2_MSG_REQUEST_SUCCESS, &global_reply_handler);
}

int session_escape_filter(Channel* c, char* buf, int len) {
  return handle_escapes(&c->input, &c->output, &c->extended, buf, len);
}

void session_channel_closed(int id, void*) {
  channel_cancel_cleanup(id);
  session_done = 1;
  leave_raw_mode();
}

// --- the loop ---

void keepalive() {
  if (++alive_misses > options.alive_count_max) {
    logit("Timeout, server not responding.");
    cleanup_exit(255);
  }
  packet_start(SSH2_MSG_GLOBAL_REQUEST);
  packet_put_cstring(kKeepaliveRequest);
  packet_put_char(1);
  packet_send();
}

// Protocol 1 back-pressure: the connection is read only while the local
// output keeps up, standard input only while the packets go out.
void proto1_select_sets(fd_set* readset, fd_set* writeset) {
  if (buffer_len(&out_buf) < high_water && buffer_len(&err_buf) < high_water &&
      channel_not_very_much_buffered_data())
    FD_SET(connection_in, readset);
  if (!in_eof && packet_not_very_much_data_to_write()) FD_SET(fileno(stdin), readset);
  if (buffer_len(&out_buf) > 0) FD_SET(fileno(stdout), writeset);
  if (buffer_len(&err_buf) > 0) FD_SET(fileno(stderr), writeset);
}

void send_stdin_eof() {
  packet_start(SSH_CMSG_EOF);
  packet_send();
}

// Protocol 1: buffered standard input goes out in packets, then its end.
void proto1_send_input() {
  while (buffer_len(&in_buf) > 0 && packet_not_very_much_data_to_write()) {
    uint32_t len = buffer_len(&in_buf);
    if (len > packet_get_maxsize()) len = packet_get_maxsize();
    packet_start(SSH_CMSG_STDIN_DATA);
    packet_put_string(buffer_ptr(&in_buf), len);
    packet_send();
    buffer_consume(&in_buf, len);
    in_count += len;
    if (in_eof && buffer_len(&in_buf) == 0) send_stdin_eof();
  }
}

void proto1_process_input(fd_set* readset) {
  char buf[8192];
  if (!FD_ISSET(fileno(stdin), readset)) return;
  ssize_t len = read(fileno(stdin), buf, sizeof(buf));
  if (len < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (len < 0) appendf(&err_buf, "read: %.100s\r\n", strerror(errno));
  if (len <= 0) {
    in_eof = 1;
    if (buffer_len(&in_buf) == 0) send_stdin_eof();
  } else if (escape_byte == -2) {
    buffer_append(&in_buf, buf, static_cast<uint32_t>(len));
  } else {
    handle_escapes(&in_buf, &out_buf, &err_buf, buf, static_cast<int>(len));
  }
}

// One write of a local output buffer when its descriptor is writable; false
// when the write failed (not merely interrupted or blocked).
bool flush_once(Buffer* buffer, int fd, unsigned long* count, fd_set* writeset) {
  if (!FD_ISSET(fd, writeset) || buffer_len(buffer) == 0) return true;
  ssize_t len = write(fd, buffer_ptr(buffer), buffer_len(buffer));
  if (len <= 0) return len < 0 && (errno == EINTR || errno == EAGAIN);
  buffer_consume(buffer, static_cast<uint32_t>(len));
  *count += static_cast<unsigned long>(len);
  return true;
}

void flush_local_output(fd_set* writeset) {
  if (!flush_once(&out_buf, fileno(stdout), &out_count, writeset)) {
    appendf(&err_buf, "write stdout: %.50s\r\n", strerror(errno));
    loop_quit = 1;
    return;
  }
  if (!flush_once(&err_buf, fileno(stderr), &err_count, writeset)) loop_quit = 1;
}

// Protocol 1 looks at standard input once before the loop, so an input
// already at its end (or an escape typed first) is known at once.
void proto1_first_byte() {
  set_nonblock(fileno(stdin));
  char ch;
  ssize_t len = read(fileno(stdin), &ch, 1);
  if (len == 0) {
    debug("Sending eof.");
    in_eof = 1;
    send_stdin_eof();
  } else if (len > 0 && static_cast<unsigned char>(ch) == escape_byte) {
    escape_armed = 1;
  } else if (len > 0) {
    buffer_put_char(&in_buf, ch);
  }
  unset_nonblock(fileno(stdin));
}

void wait_until_can_do_something(fd_set** readsetp, fd_set** writesetp, int* maxfdp, unsigned* nallocp,
                                 int rekeying) {
  channel_prepare_select(readsetp, writesetp, maxfdp, nallocp, rekeying);
  if (!compat20) {
    proto1_select_sets(*readsetp, *writesetp);
  } else if (session_done && !channel_still_open() && !packet_have_data_to_write()) {
    memset(*readsetp, 0, *nallocp);
    memset(*writesetp, 0, *nallocp);
    return;
  } else {
    FD_SET(connection_in, *readsetp);
  }
  if (packet_have_data_to_write()) FD_SET(connection_out, *writesetp);
  if (control_fd != -1) FD_SET(control_fd, *readsetp);
  struct timeval tv = {options.alive_interval, 0};
  struct timeval* tvp = compat20 && options.alive_interval > 0 ? &tv : nullptr;
  int ret = select(*maxfdp + 1, *readsetp, *writesetp, nullptr, tvp);
  if (ret < 0) {
    memset(*readsetp, 0, *nallocp);
    memset(*writesetp, 0, *nallocp);
    if (errno == EINTR) return;
    appendf(&err_buf, "select: %s\r\n", strerror(errno));
    loop_quit = 1;
  } else if (ret == 0) {
    keepalive();
  }
}

void client_process_net_input(fd_set* readset) {
  char buf[8192];
  if (!FD_ISSET(connection_in, readset)) return;
  ssize_t len = read(connection_in, buf, sizeof(buf));
  if (len == 0) {
    appendf(&err_buf, "Connection to %.300s closed by remote host.\r\n", host);
    loop_quit = 1;
    if (remote_status == -1) remote_status = 0;
    return;
  }
  if (len < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (len < 0) {
    appendf(&err_buf, "Read from remote host %.300s: %.100s\r\n", host, strerror(errno));
    loop_quit = 1;
    return;
  }
  packet_process_incoming(buf, static_cast<uint32_t>(len));
}

bool rekeying_in_progress() { return xxx_kex != nullptr && !xxx_kex->done; }

void client_check_window_change() {
  if (!winch_seen) return;
  winch_seen = 0;
  debug2("client_check_window_change: changed");
  if (compat20) {
    channel_send_window_changes();
    return;
  }
  struct winsize ws;
  if (ioctl(fileno(stdin), TIOCGWINSZ, &ws) < 0) return;
  packet_start(SSH_CMSG_WINDOW_SIZE);
  packet_put_int(ws.ws_row);
  packet_put_int(ws.ws_col);
  packet_put_int(ws.ws_xpixel);
  packet_put_int(ws.ws_ypixel);
  packet_send();
}

void loop_setup(int have_pty, int escape_char, int channel_id) {
  loop_quit = loop_signal = winch_seen = 0;
  session_done = alive_misses = rekey_wanted = 0;
  remote_status = -1;
  in_eof = 0;
  in_count = out_count = err_count = 0;
  client_escape_reset(escape_char);
  connection_in = packet_get_connection_in();
  connection_out = packet_get_connection_out();
  if (!compat20)
    for (int fd : {fileno(stdin), fileno(stdout), fileno(stderr)})
      if (!isatty(fd)) set_nonblock(fd);
  buffer_init(&in_buf);
  buffer_init(&out_buf);
  buffer_init(&err_buf);
  init_dispatch();
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
    if (signal(sig, SIG_IGN) != SIG_IGN) signal(sig, loop_signal_handler);
  signal(SIGWINCH, loop_winch_handler);
  if (have_pty) enter_raw_mode();
  if (!compat20) {
    proto1_first_byte();
    return;
  }
  session_ident = channel_id;
  if (escape_byte != -2) channel_register_filter(session_ident, &session_escape_filter, nullptr);
  if (session_ident != -1) channel_register_cleanup(session_ident, &session_channel_closed, 0);
}

void loop_round(fd_set** readset, fd_set** writeset, int* max_fd, unsigned* nalloc) {
  int rekeying = rekeying_in_progress();
  if (rekeying) {
    debug("rekeying in progress");
  } else {
    if (!compat20) proto1_send_input();
    if (packet_not_very_much_data_to_write()) channel_output_poll();
    client_check_window_change();
    if (loop_quit) return;
  }
  wait_until_can_do_something(readset, writeset, max_fd, nalloc, rekeying);
  if (loop_quit) return;
  if (!rekeying) {
    channel_after_select(*readset, *writeset);
    if (compat20 && (rekey_wanted || packet_need_rekeying())) {
      debug("need rekeying");
      xxx_kex->done = 0;
      kex_send_kexinit(xxx_kex);
      rekey_wanted = 0;
    }
  }
  client_process_net_input(*readset);
  client_process_control(*readset);
  if (loop_quit) return;
  if (!compat20) {
    proto1_process_input(*readset);
    flush_local_output(*writeset);
  }
  if (FD_ISSET(connection_out, *writeset)) packet_write_poll();
}

void flush_buffer(Buffer* buffer, int fd, unsigned long* count, const char* failure) {
  while (buffer_len(buffer) > 0) {
    ssize_t len = write(fd, buffer_ptr(buffer), buffer_len(buffer));
    if (len <= 0) {
      error("%s", failure);
      break;
    }
    buffer_consume(buffer, static_cast<uint32_t>(len));
    *count += static_cast<unsigned long>(len);
  }
}

void loop_finish(int have_pty) {
  signal(SIGWINCH, SIG_DFL);
  channel_free_all();
  if (have_pty) leave_raw_mode();
  for (int fd : {fileno(stdin), fileno(stdout), fileno(stderr)})
    if (!isatty(fd)) unset_nonblock(fd);
  if (loop_signal) fatal("Killed by signal %d.", static_cast<int>(loop_signal));
  if (have_pty && options.log_level != SYSLOG_LEVEL_QUIET)
    appendf(&err_buf, "Connection to %.64s closed.\r\n", host);
  flush_buffer(&out_buf, fileno(stdout), &out_count, "Write failed flushing stdout buffer.");
  flush_buffer(&err_buf, fileno(stderr), &err_count, "Write failed flushing stderr buffer.");
  buffer_free(&in_buf);
  buffer_free(&out_buf);
  buffer_free(&err_buf);
}

}  // namespace

int client_loop_quit() { return loop_quit; }
void client_loop_request_quit() { loop_quit = 1; }

void client_escape_reset(int escape_char) {
  escape_byte = escape_char;
  escape_armed = 0;
  at_line_start = 1;
}

int handle_escapes(Buffer* in, Buffer* out, Buffer* err, const char* buf, int len) {
  int bytes = 0;
  for (int i = 0; i < len; i++) {
    int ch = static_cast<unsigned char>(buf[i]);
    if (escape_armed) {
      escape_armed = 0;
      int done = escape_command(in, out, err, ch);
      if (done < 0) return -1;
      if (done > 0) continue;
      if (ch != escape_byte) bytes++;
    } else if (at_line_start && ch == escape_byte) {
      escape_armed = 1;
      continue;
    }
    at_line_start = (ch == '\r' || ch == '\n');
    buffer_put_char(in, ch);
    bytes++;
  }
  return bytes;
}

int client_loop(int have_pty, int escape_char, int channel_id) {
  debug("Entering interactive session.");
  double start_time = now_seconds();
  loop_setup(have_pty, escape_char, channel_id);
  fd_set* readset = nullptr;
  fd_set* writeset = nullptr;
  int max_fd = connection_in > connection_out ? connection_in : connection_out;
  if (control_fd > max_fd) max_fd = control_fd;
  if (!compat20)
    for (int fd : {fileno(stdin), fileno(stdout), fileno(stderr)})
      if (fd > max_fd) max_fd = fd;
  unsigned nalloc = 0;
  while (!loop_quit) {
    dispatch_run(DISPATCH_NONBLOCK, &loop_quit, xxx_kex);
    if (session_done && !channel_still_open()) break;
    loop_round(&readset, &writeset, &max_fd, &nalloc);
  }
  if (readset != nullptr) xfree(readset);
  if (writeset != nullptr) xfree(writeset);
  loop_finish(have_pty);
  double total_time = now_seconds() - start_time;
  debug("Transferred: stdin %lu, stdout %lu, stderr %lu bytes in %.1f seconds", in_count, out_count, err_count,
        total_time);
  if (total_time > 0)
    debug("Bytes per second: stdin %.1f, stdout %.1f, stderr %.1f", in_count / total_time, out_count / total_time,
          err_count / total_time);
  debug("Exit status %d", remote_status);
  return remote_status;
}

void client_session2_setup(int id, int want_tty, int want_subsystem, const char* term, struct termios* tio, int in_fd,
                           Buffer* command, char** env, DispatchFn* reply_handler) {
  debug2("%s: id %d", "client_session2_setup", id);
  Channel* c = channel_lookup(id);
  if (c == nullptr) fatal("client_session2_setup: channel %d: unknown channel", id);
  if (want_tty) {
    struct winsize ws;
    if (ioctl(in_fd, TIOCGWINSZ, &ws) < 0) memset(&ws, 0, sizeof(ws));
    channel_request_start(id, "pty-req", 0);
    packet_put_cstring(term != nullptr ? term : "");
    packet_put_int(ws.ws_col);
    packet_put_int(ws.ws_row);
    packet_put_int(ws.ws_xpixel);
    packet_put_int(ws.ws_ypixel);
    struct termios saved = get_saved_tio();
    tty_make_modes(-1, tio != nullptr ? tio : &saved);
    packet_send();
    c->tty_requested = 1;
  }
  if (options.send_env_count != 0 && env != nullptr) {
    debug("Sending environment.");
    for (int i = 0; env[i] != nullptr; i++) {
      char* name = xstrdup(env[i]);
      char* val = strchr(name, '=');
      if (val != nullptr) {
        *val++ = '\0';
        int matched = 0;
        for (int j = 0; j < options.send_env_count && !matched; j++) matched = match_pattern(name, options.send_env[j]);
        if (matched) {
          debug("Sending env %s = %s", name, val);
          channel_request_start(id, "env", 0);
          packet_put_cstring(name);
          packet_put_cstring(val);
          packet_send();
        } else {
          debug3("Ignored env %s", name);
        }
      }
      xfree(name);
    }
  }
  uint32_t len = buffer_len(command);
  if (len > 0) {
    if (len > 900) len = 900;
    if (want_subsystem) {
      debug("Sending subsystem: %.*s", len, static_cast<char*>(buffer_ptr(command)));
      channel_request_start(id, "subsystem", reply_handler != nullptr);
      if (reply_handler != nullptr) {
        dispatch_set(SSH2_MSG_CHANNEL_SUCCESS, reply_handler);
        dispatch_set(SSH2_MSG_CHANNEL_FAILURE, reply_handler);
      }
    } else {
      debug("Sending command: %.*s", len, static_cast<char*>(buffer_ptr(command)));
      channel_request_start(id, "exec", 0);
    }
    packet_put_string(buffer_ptr(command), buffer_len(command));
    packet_send();
  } else {
    channel_request_start(id, "shell", 0);
    packet_send();
  }
}

}  // namespace ssh
