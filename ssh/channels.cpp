/*
 * Keeps the table of SSH channels and takes each channel from opening to close, for protocol 1 and
 * protocol 2. channel_new places a channel in a slot whose index becomes its id, and later calls
 * reach it by that id or by walking the table. A channel runs two state machines side by side,
 * input (local descriptor to peer) and output (peer to local descriptor), which the chan_
 * functions advance when a read or write fails, a buffer empties, or the peer sends EOF or close.
 * Once both are closed, chan_is_dead settles the final close message and reports whether the
 * channel is finished; it frees nothing itself, which is left to channel_free. The table and the
 * highest descriptor number are plain globals, so calls must come from one thread.
 */
#include "ssh/channels.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ssh/compat.h"
#include "ssh/log.h"
#include "ssh/misc.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/xmalloc.h"

namespace ssh {

namespace {

// A null entry is a free slot. The array may move when free_slot grows it, so hold on to a Channel
// pointer or an id, not to the address of a slot.
Channel** gChannels = nullptr;
unsigned gChannelsAlloc = 0;
// Highest rfd, wfd or efd in use. It is raised as descriptors are attached and recomputed only
// when the descriptor holding the maximum is closed.
int gChannelMaxFd = 0;
int gAddressFamily = AF_UNSPEC;


// Indexed by istate, so the order must follow the numeric order of the CHAN_INPUT_ constants, with
// CHAN_INPUT_CLOSED last. The output table below has the same tie to ostate.
const char* const kInputStates[] = {"open", "drain", "wait_oclose", "closed"};
const char* const kOutputStates[] = {"open", "drain", "wait_ieof", "closed"};

// Accepts -1 for an unused descriptor, since the maximum never drops below 0.
void raise_max_fd(int fd) {
  if (fd > gChannelMaxFd) gChannelMaxFd = fd;
}

void recompute_max_fd() {
  gChannelMaxFd = 0;
  for (unsigned i = 0; i < gChannelsAlloc; i++) {
    Channel* c = gChannels[i];
    if (c == nullptr) continue;
    raise_max_fd(c->rfd);
    raise_max_fd(c->wfd);
    raise_max_fd(c->efd);
  }
}

// Checks both the old and the new state before either indexes the name table. It checks the range
// only; whether a transition makes sense is up to the calling function.
void chan_set_istate(Channel* c, unsigned next) {
  if (c->istate > CHAN_INPUT_CLOSED || next > CHAN_INPUT_CLOSED)
    fatal("chan_set_istate: bad state %d -> %d", c->istate, next);
  debug2("channel %d: input %s -> %s", c->id, kInputStates[c->istate], kInputStates[next]);
  c->istate = next;
}

void chan_set_ostate(Channel* c, unsigned next) {
  if (c->ostate > CHAN_OUTPUT_CLOSED || next > CHAN_OUTPUT_CLOSED)
    fatal("chan_set_ostate: bad state %d -> %d", c->ostate, next);
  debug2("channel %d: output %s -> %s", c->id, kOutputStates[c->ostate], kOutputStates[next]);
  c->ostate = next;
}

// Overwrites the descriptor fields without closing what was there, so the channel must not own
// open descriptors at this point.
void channel_attach_fds(Channel* c, int rfd, int wfd, int efd, int ext_usage, int nonblock) {
  raise_max_fd(rfd);
  raise_max_fd(wfd);
  raise_max_fd(efd);
  c->rfd = rfd;
  c->wfd = wfd;
  // Equal descriptors mean one two-way socket. With rfd = wfd = 7, sock becomes 7 and the halves
  // are ended with shutdown(); with 5 and 6, sock is -1 and each half is ended by closing its own
  // descriptor.
  c->sock = (rfd == wfd) ? rfd : -1;
  c->ctl_fd = -1;
  c->efd = efd;
  c->ext_usage = ext_usage;
  // rfd_is_tty is set only when nonblock is also requested, so a terminal attached in blocking
  // mode leaves it 0. wfd_is_tty below does not depend on nonblock.
  if (nonblock && isatty(c->rfd)) {
    debug2("channel %d: rfd %d isatty", c->id, c->rfd);
    c->rfd_is_tty = 1;
    if (!isatty(c->wfd)) error("channel %d: wfd %d is not a tty?", c->id, c->wfd);
  } else {
    c->rfd_is_tty = 0;
  }
  c->wfd_is_tty = isatty(c->wfd);
  if (nonblock) {
    for (int fd : {rfd, wfd, efd})
      if (fd != -1) set_nonblock(fd);
  }
}

// Returns the lowest free index, so the id of a freed channel is soon reused and a stale id may
// name a different channel. When the table is full it grows by 10: with 10 slots taken it becomes
// 20 and slot 10 is returned.
int free_slot() {
  for (unsigned i = 0; i < gChannelsAlloc; i++)
    if (gChannels[i] == nullptr) return static_cast<int>(i);
  // Tested before growing, so a table of exactly 10000 still grows once to 10010, and the next
  // time it is full the process ends.
  if (gChannelsAlloc > 10000) fatal("channel_new: internal error: channels_alloc %d too big.", gChannelsAlloc);
  unsigned grown = gChannelsAlloc + 10;
  gChannels = static_cast<Channel**>(xrealloc(gChannels, grown, sizeof(Channel*)));
  // xrealloc leaves the new tail uninitialised, and every walk over the table relies on null
  // marking a free slot.
  for (unsigned i = gChannelsAlloc; i < grown; i++) gChannels[i] = nullptr;
  int found = static_cast<int>(gChannelsAlloc);
  gChannelsAlloc = grown;
  if (found > 0) debug2("channel: expanding %d", grown);
  return found;
}

void close_descriptors(Channel* c) {
  debug3("channel %d: close_fds r %d w %d e %d c %d", c->id, c->rfd, c->wfd, c->efd, c->ctl_fd);
  // A socket shared by rfd and wfd is closed once, through sock.
  if (c->sock != -1) {
    // Clearing the aliases first also matters for the maximum: when closing sock triggers
    // recompute_max_fd, the shared number must no longer appear in rfd or wfd.
    if (c->rfd == c->sock) c->rfd = -1;
    if (c->wfd == c->sock) c->wfd = -1;
  }
  channel_close_fd(&c->sock);
  channel_close_fd(&c->ctl_fd);
  channel_close_fd(&c->rfd);
  channel_close_fd(&c->wfd);
  channel_close_fd(&c->efd);
}

// The extended output still owes bytes to efd after the peer's EOF.
bool extended_output_active(Channel* c) {
  return compat20 && c->ext_usage == CHAN_EXTENDED_WRITE && c->efd != -1 &&
         (!(c->flags & (CHAN_EOF_RCVD | CHAN_CLOSE_RCVD)) || buffer_len(&c->extended) > 0);
}

// The caller must move istate on after this call, not before, because EOF is accepted only in the
// wait-drain state.
void chan_send_eof2(Channel* c) {
  debug2("channel %d: send eof", c->id);
  if (c->istate != CHAN_INPUT_WAIT_DRAIN) {
    error("channel %d: cannot send eof for istate %d", c->id, c->istate);
    return;
  }
  packet_start(SSH2_MSG_CHANNEL_EOF);
  packet_put_int(c->peer_id);
  packet_send();
  c->flags |= CHAN_EOF_SENT;
}

// Close is the last message for a channel, so both halves must be closed already. CHAN_CLOSE_SENT
// ensures it goes out once.
void chan_send_close2(Channel* c) {
  debug2("channel %d: send close", c->id);
  if (c->ostate != CHAN_OUTPUT_CLOSED || c->istate != CHAN_INPUT_CLOSED) {
    error("channel %d: cannot send close for istate/ostate %d/%d", c->id, c->istate, c->ostate);
  } else if (c->flags & CHAN_CLOSE_SENT) {
    error("channel %d: already sent close", c->id);
  } else {
    packet_start(SSH2_MSG_CHANNEL_CLOSE);
    packet_put_int(c->peer_id);
    packet_send();
    c->flags |= CHAN_CLOSE_SENT;
  }
}

// Protocol 1: the input half ends (input EOF) and the output half closes.
void chan_send_ieof1(Channel* c) {
  debug2("channel %d: send ieof", c->id);
  if (c->istate != CHAN_INPUT_OPEN && c->istate != CHAN_INPUT_WAIT_DRAIN) {
    error("channel %d: cannot send ieof for istate %d", c->id, c->istate);
    return;
  }
  packet_start(SSH_MSG_CHANNEL_INPUT_EOF);
  packet_put_int(c->peer_id);
  packet_send();
}

// Discards pending output, since this message tells the peer that no more of its data will be
// consumed. Callers change ostate afterwards, because the check here expects a state in which
// output has not yet ended.
void chan_send_oclose1(Channel* c) {
  debug2("channel %d: send oclose", c->id);
  if (c->ostate != CHAN_OUTPUT_OPEN && c->ostate != CHAN_OUTPUT_WAIT_DRAIN) {
    error("channel %d: cannot send oclose for ostate %d", c->id, c->ostate);
    return;
  }
  buffer_clear(&c->output);
  packet_start(SSH_MSG_CHANNEL_OUTPUT_CLOSE);
  packet_put_int(c->peer_id);
  packet_send();
}

void chan_shutdown_read(Channel* c) {
  // A larval channel gets its real descriptors later, through channel_set_fds, so there is nothing
  // to shut down yet.
  if (compat20 && c->type == SSH_CHANNEL_LARVAL) return;
  debug2("channel %d: close_read", c->id);
  // On a shared socket only the read half may end; closing rfd would also cut off output still
  // being written. ENOTCONN just means the connection is already gone, so it is not reported.
  if (c->sock != -1) {
    if (shutdown(c->sock, SHUT_RD) < 0 && errno != ENOTCONN)
      error("channel %d: chan_shutdown_read: shutdown() failed for fd%d [i%d o%d]: %.100s", c->id, c->sock, c->istate,
            c->ostate, strerror(errno));
  } else if (channel_close_fd(&c->rfd) < 0) {
    logit("channel %d: chan_shutdown_read: close() failed for fd%d: %.100s", c->id, c->rfd, strerror(errno));
  }
}

void chan_shutdown_write(Channel* c) {
  // Runs before the larval check, so unsent output is dropped for every channel type.
  buffer_clear(&c->output);
  if (compat20 && c->type == SSH_CHANNEL_LARVAL) return;
  debug2("channel %d: close_write", c->id);
  if (c->sock != -1) {
    if (shutdown(c->sock, SHUT_WR) < 0)
      debug2("channel %d: chan_shutdown_write: shutdown() failed for fd%d: %.100s", c->id, c->sock, strerror(errno));
  } else if (channel_close_fd(&c->wfd) < 0) {
    logit("channel %d: chan_shutdown_write: close() failed for fd%d: %.100s", c->id, c->wfd, strerror(errno));
  }
}

}  // namespace

// --- the table ---

Channel* channel_new(const char* ctype, int type, int rfd, int wfd, int efd, uint32_t window, uint32_t maxpack,
                     int extusage, const char* remote_name, int nonblock) {
  // The channel starts with both halves open whatever its type. ctype is stored as a pointer and
  // must outlive the channel, while remote_name is duplicated and released by channel_free.
  int found = free_slot();
  Channel* c = static_cast<Channel*>(xcalloc(1, sizeof(Channel)));
  gChannels[found] = c;
  buffer_init(&c->input);
  buffer_init(&c->output);
  buffer_init(&c->extended);
  c->ostate = CHAN_OUTPUT_OPEN;
  c->istate = CHAN_INPUT_OPEN;
  c->flags = 0;
  c->id = found;
  c->type = type;
  c->ctype = ctype;
  c->local_window = window;
  c->local_window_max = window;
  c->consumed = 0;
  c->max_packet = maxpack;
  // Negative means the peer has not yet given its number for this channel; channel_find_open skips
  // such channels.
  c->peer_id = -1;
  c->peer_name = xstrdup(remote_name);
  c->rfd = c->wfd = c->efd = c->sock = c->ctl_fd = -1;
  channel_attach_fds(c, rfd, wfd, efd, extusage, nonblock);
  debug("channel %d: new [%s]", found, remote_name);
  return c;
}

int channel_table_size() { return static_cast<int>(gChannelsAlloc); }
// Does no range check: index must be at least 0 and below channel_table_size(). The result is null
// for a free slot.
Channel* channel_slot(int index) { return gChannels[index]; }
int channel_max_fd() { return gChannelMaxFd; }

// Finds a channel of any type, including listeners and zombies. Use channel_lookup for ids that
// should name only channels open to general requests.
Channel* channel_by_id(int id) {
  if (id < 0 || static_cast<unsigned>(id) >= gChannelsAlloc) {
    logit("channel_by_id: %d: bad id", id);
    return nullptr;
  }
  Channel* c = gChannels[id];
  if (c == nullptr) logit("channel_by_id: %d: bad id: channel free", id);
  return c;
}

Channel* channel_lookup(int id) {
  Channel* c = channel_by_id(id);
  if (c == nullptr) return nullptr;
  // Types not listed, such as listeners, closed channels and zombies, fall through to the log line
  // and are reported as not found.
  switch (c->type) {
    case SSH_CHANNEL_X11_OPEN:
    case SSH_CHANNEL_LARVAL:
    case SSH_CHANNEL_CONNECTING:
    case SSH_CHANNEL_DYNAMIC:
    case SSH_CHANNEL_OPENING:
    case SSH_CHANNEL_OPEN:
    case SSH_CHANNEL_INPUT_DRAINING:
    case SSH_CHANNEL_OUTPUT_DRAINING:
      return c;
  }
  logit("Non-public channel %d, type %d.", id, c->type);
  return nullptr;
}

// Returns the result of close(), or 0 if the descriptor was already -1, so repeated calls on the
// same field are harmless.
int channel_close_fd(int* fd) {
  int result = 0;
  int closed = *fd;
  if (closed != -1) {
    result = close(closed);
    *fd = -1;
    // The field must already be -1 here, or the recomputation would count the closed descriptor
    // again. If 5, 7 and 9 are in use, closing 9 lowers the maximum to 7, while closing 5 needs no
    // scan.
    if (closed == gChannelMaxFd) recompute_max_fd();
  }
  return result;
}

// Destroys the channel and frees its slot; the caller's pointer is invalid afterwards. The
// on_detach callback is not invoked here. The count and the status text still include this
// channel, because its slot is cleared only near the end.
void channel_free(Channel* c) {
  unsigned count = 0;
  for (unsigned i = 0; i < gChannelsAlloc; i++)
    if (gChannels[i] != nullptr) count++;
  debug("channel %d: free: %s, nchannels %u", c->id, c->peer_name ? c->peer_name : "???", count);
  if (log_level() >= SYSLOG_LEVEL_DEBUG3) {
    char* status = channel_open_message();
    debug3("channel %d: status: %s", c->id, status);
    xfree(status);
  }
  // shutdown() ends the connection itself, even if another process holds a copy of the socket,
  // which close() alone would not do.
  if (c->sock != -1) shutdown(c->sock, SHUT_RDWR);
  if (c->ctl_fd != -1) shutdown(c->ctl_fd, SHUT_RDWR);
  close_descriptors(c);
  buffer_free(&c->input);
  buffer_free(&c->output);
  buffer_free(&c->extended);
  if (c->peer_name != nullptr) xfree(c->peer_name);
  gChannels[c->id] = nullptr;
  xfree(c);
}

void channel_free_all() {
  for (unsigned i = 0; i < gChannelsAlloc; i++)
    if (gChannels[i] != nullptr) channel_free(gChannels[i]);
}

// Closes descriptors but keeps the channels in the table. Unlike channel_free it does not call
// shutdown(), so a socket also held by another process keeps working there.
void channel_close_all() {
  for (unsigned i = 0; i < gChannelsAlloc; i++)
    if (gChannels[i] != nullptr) close_descriptors(gChannels[i]);
}

void channel_stop_listening() {
  for (unsigned i = 0; i < gChannelsAlloc; i++) {
    Channel* c = gChannels[i];
    if (c == nullptr) continue;
    switch (c->type) {
      case SSH_CHANNEL_AUTH_SOCKET:
      case SSH_CHANNEL_PORT_LISTENER:
      case SSH_CHANNEL_RPORT_LISTENER:
      case SSH_CHANNEL_X11_LISTENER:
        channel_close_fd(&c->sock);
        channel_free(c);
        break;
    }
  }
}

// Builds a text list of the channels that carry or are setting up a connection. The caller owns
// the returned string and must release it with xfree.
char* channel_open_message() {
  Buffer buffer;
  buffer_init(&buffer);
  char line[1024];
  snprintf(line, sizeof(line), "The following connections are open:\r\n");
  buffer_append(&buffer, line, strlen(line));
  for (unsigned i = 0; i < gChannelsAlloc; i++) {
    Channel* c = gChannels[i];
    if (c == nullptr) continue;
    switch (c->type) {
      case SSH_CHANNEL_X11_LISTENER:
      case SSH_CHANNEL_PORT_LISTENER:
      case SSH_CHANNEL_RPORT_LISTENER:
      case SSH_CHANNEL_CLOSED:
      case SSH_CHANNEL_AUTH_SOCKET:
      case SSH_CHANNEL_ZOMBIE:
        continue;
      case SSH_CHANNEL_LARVAL:
      case SSH_CHANNEL_OPENING:
      case SSH_CHANNEL_CONNECTING:
      case SSH_CHANNEL_DYNAMIC:
      case SSH_CHANNEL_OPEN:
      case SSH_CHANNEL_X11_OPEN:
      case SSH_CHANNEL_INPUT_DRAINING:
      case SSH_CHANNEL_OUTPUT_DRAINING:
        // The name is cut to 300 characters so that the numbers after it still fit in the
        // 1024-byte line.
        snprintf(line, sizeof(line), "  #%d %.300s (t%d r%d i%d/%d o%d/%d fd %d/%d cfd %d)\r\n", c->id, c->peer_name,
                 c->type, c->peer_id, c->istate, buffer_len(&c->input), c->ostate, buffer_len(&c->output), c->rfd,
                 c->wfd, c->ctl_fd);
        buffer_append(&buffer, line, strlen(line));
        continue;
      // An unknown type is fatal here and in the two switches below, so a new channel type has to
      // be added to all three.
      default:
        fatal("channel_open_message: bad channel type %d", c->type);
    }
  }
  // The buffer holds raw bytes without a terminator, and xstrdup needs one.
  buffer_append(&buffer, "\0", 1);
  char* text = xstrdup(static_cast<char*>(buffer_ptr(&buffer)));
  buffer_free(&buffer);
  return text;
}

// Returns 1 at the first channel that counts as an open session or forward. Channels still
// connecting or larval do not count, so the result can be 0 while they exist.
int channel_still_open() {
  for (unsigned i = 0; i < gChannelsAlloc; i++) {
    Channel* c = gChannels[i];
    if (c == nullptr) continue;
    switch (c->type) {
      case SSH_CHANNEL_X11_LISTENER:
      case SSH_CHANNEL_PORT_LISTENER:
      case SSH_CHANNEL_RPORT_LISTENER:
      case SSH_CHANNEL_CLOSED:
      case SSH_CHANNEL_AUTH_SOCKET:
      case SSH_CHANNEL_DYNAMIC:
      case SSH_CHANNEL_CONNECTING:
      case SSH_CHANNEL_ZOMBIE:
        continue;
      case SSH_CHANNEL_LARVAL:
        if (!compat20) fatal("cannot happen: SSH_CHANNEL_LARVAL");
        continue;
      case SSH_CHANNEL_OPENING:
      case SSH_CHANNEL_OPEN:
      case SSH_CHANNEL_X11_OPEN:
        return 1;
      case SSH_CHANNEL_INPUT_DRAINING:
      case SSH_CHANNEL_OUTPUT_DRAINING:
        // The draining types belong to the protocol variant flagged by compat13; meeting one
        // without it means the table is corrupt.
        if (!compat13) fatal("cannot happen: OUT_DRAIN");
        return 1;
      default:
        fatal("channel_still_open: bad channel type %d", c->type);
    }
  }
  return 0;
}

// Returns the id of the first channel the peer also knows about, or -1. The selection differs from
// channel_still_open: larval and auth-socket channels qualify here, while opening ones do not.
int channel_find_open() {
  for (unsigned i = 0; i < gChannelsAlloc; i++) {
    Channel* c = gChannels[i];
    if (c == nullptr || c->peer_id < 0) continue;
    switch (c->type) {
      case SSH_CHANNEL_OPEN:
      case SSH_CHANNEL_AUTH_SOCKET:
      case SSH_CHANNEL_X11_OPEN:
      case SSH_CHANNEL_LARVAL:
        return static_cast<int>(i);
      case SSH_CHANNEL_INPUT_DRAINING:
      case SSH_CHANNEL_OUTPUT_DRAINING:
        if (!compat13) fatal("cannot happen: OUT_DRAIN");
        return static_cast<int>(i);
      case SSH_CHANNEL_CLOSED:
      case SSH_CHANNEL_ZOMBIE:
      case SSH_CHANNEL_X11_LISTENER:
      case SSH_CHANNEL_PORT_LISTENER:
      case SSH_CHANNEL_RPORT_LISTENER:
      case SSH_CHANNEL_OPENING:
      case SSH_CHANNEL_CONNECTING:
      case SSH_CHANNEL_DYNAMIC:
        continue;
      default:
        fatal("channel_find_open: bad channel type %d", c->type);
    }
  }
  return -1;
}

// The limit applies to each open channel, not to their sum: several channels holding exactly
// PACKET_MAX_SIZE bytes still give 1, while a single one with one byte more gives 0.
int channel_not_very_much_buffered_data() {
  uint32_t maxsize = PACKET_MAX_SIZE;
  for (unsigned i = 0; i < gChannelsAlloc; i++) {
    Channel* c = gChannels[i];
    if (c != nullptr && c->type == SSH_CHANNEL_OPEN && buffer_len(&c->output) > maxsize) {
      debug2("channel %d: big output buffer %u > %u", c->id, buffer_len(&c->output), maxsize);
      return 0;
    }
  }
  return 1;
}

// --- opening and requests ---

void channel_send_open(int id) {
  Channel* c = channel_lookup(id);
  if (c == nullptr) {
    logit("channel_send_open: %d: bad id", id);
    return;
  }
  debug2("channel %d: send open", id);
  packet_start(SSH2_MSG_CHANNEL_OPEN);
  packet_put_cstring(c->ctype);
  packet_put_int(c->id);
  packet_put_int(c->local_window);
  packet_put_int(c->max_packet);
  packet_send();
}

void channel_send_open_confirmation(const Channel* c) {
  packet_start(static_cast<unsigned char>(compat20 ? int{SSH2_MSG_CHANNEL_OPEN_CONFIRMATION}
                                                   : int{SSH_MSG_CHANNEL_OPEN_CONFIRMATION}));
  // The recipient's number comes first, then ours, so that both sides can address each other from
  // here on. Protocol 1 has no flow-control window, hence the shorter message.
  packet_put_int(c->peer_id);
  packet_put_int(c->id);
  if (compat20) {
    packet_put_int(c->local_window);
    packet_put_int(c->max_packet);
  }
  packet_send();
}

// Takes the peer's number instead of a Channel, so a request can be refused without a table entry.
// Protocol 1 carries no reason, so reason and text are dropped there.
void channel_send_open_failure(int peer_id, int reason, const char* text) {
  if (!compat20) {
    packet_start(SSH_MSG_CHANNEL_OPEN_FAILURE);
    packet_put_int(peer_id);
    packet_send();
    return;
  }
  packet_start(SSH2_MSG_CHANNEL_OPEN_FAILURE);
  packet_put_int(peer_id);
  packet_put_int(reason);
  // Peers flagged with COMPAT_OPEN_FAILURE get the message without its two trailing strings.
  if (!(datafellows & COMPAT_OPEN_FAILURE)) {
    packet_put_cstring(text);
    packet_put_cstring("");
  }
  packet_send();
}

// Leaves the packet open: the caller appends any request-specific fields and then calls
// packet_send. For an unknown id no packet is started, so the caller must be sure the id is valid
// before appending.
void channel_request_start(int id, const char* service, int wantconfirm) {
  Channel* c = channel_lookup(id);
  if (c == nullptr) {
    logit("channel_request_start: %d: unknown channel id", id);
    return;
  }
  debug2("channel %d: request %s confirm %d", id, service, wantconfirm);
  packet_start(SSH2_MSG_CHANNEL_REQUEST);
  packet_put_int(c->peer_id);
  packet_put_cstring(service);
  packet_put_char(wantconfirm);
}

// Replaces any callback registered earlier. The lookup accepts public channel types only, whereas
// the cleanup functions below work on any occupied slot.
void channel_register_confirm(int id, ChannelCallback* callback, void* context) {
  Channel* c = channel_lookup(id);
  if (c == nullptr) {
    logit("channel_register_comfirm: %d: bad id", id);
    return;
  }
  c->on_open = callback;
  c->on_open_ctx = context;
}

void channel_register_cleanup(int id, ChannelCallback* callback, int do_close) {
  Channel* c = channel_by_id(id);
  if (c == nullptr) {
    logit("channel_register_cleanup: %d: bad id", id);
    return;
  }
  c->on_detach = callback;
  c->close_on_detach = do_close;
}

void channel_cancel_cleanup(int id) {
  Channel* c = channel_by_id(id);
  if (c == nullptr) {
    logit("channel_cancel_cleanup: %d: bad id", id);
    return;
  }
  c->on_detach = nullptr;
  c->close_on_detach = 0;
}

void channel_register_filter(int id, ChannelInputFilter* input_filter, ChannelOutputFilter* output_filter) {
  Channel* c = channel_lookup(id);
  if (c == nullptr) {
    logit("channel_register_filter: %d: bad id", id);
    return;
  }
  c->input_filter = input_filter;
  c->output_filter = output_filter;
}

// Turns a larval channel into an open one once its descriptors exist. Any other type, or an
// unknown id, ends the process.
void channel_set_fds(int id, int rfd, int wfd, int efd, int extusage, int nonblock, uint32_t window_max) {
  Channel* c = channel_lookup(id);
  if (c == nullptr || c->type != SSH_CHANNEL_LARVAL) fatal("channel_activate for non-larval channel %d.", id);
  channel_attach_fds(c, rfd, wfd, efd, extusage, nonblock);
  c->type = SSH_CHANNEL_OPEN;
  c->local_window = c->local_window_max = window_max;
  // The peer adds this amount to the window it already has, so both sides agree only if the
  // channel was announced with a window of 0.
  packet_start(SSH2_MSG_CHANNEL_WINDOW_ADJUST);
  packet_put_int(c->peer_id);
  packet_put_int(c->local_window);
  packet_send();
}

void channel_send_window_changes() {
  for (unsigned i = 0; i < gChannelsAlloc; i++) {
    Channel* c = gChannels[i];
    struct winsize ws;
    // An open channel always passes channel_lookup, so channel_request_start is sure to have begun
    // a packet for the fields added below.
    if (c == nullptr || !c->tty_requested || c->type != SSH_CHANNEL_OPEN) continue;
    if (ioctl(c->rfd, TIOCGWINSZ, &ws) < 0) continue;
    channel_request_start(static_cast<int>(i), "window-change", 0);
    packet_put_int(ws.ws_col);
    packet_put_int(ws.ws_row);
    packet_put_int(ws.ws_xpixel);
    packet_put_int(ws.ws_ypixel);
    packet_send();
  }
}

void channel_set_af(int family) { gAddressFamily = family; }
int channel_address_family() { return gAddressFamily; }

// --- the close protocol (protocol 2) ---

void chan_read_failed(Channel* c) {
  debug2("channel %d: read failed", c->id);
  if (c->istate == CHAN_INPUT_OPEN) {
    chan_shutdown_read(c);
    chan_set_istate(c, CHAN_INPUT_WAIT_DRAIN);
  } else {
    error("channel %d: chan_read_failed for istate %d", c->id, c->istate);
  }
}

void chan_ibuf_empty(Channel* c) {
  debug2("channel %d: ibuf empty", c->id);
  if (buffer_len(&c->input)) {
    error("channel %d: chan_ibuf_empty for non empty buffer", c->id);
    return;
  }
  // Protocol 1 must still wait for the peer's output close, so input is not closed yet. Protocol 2
  // has no such reply and goes straight to closed. In both cases the message precedes the state
  // change, since the senders check istate.
  if (c->istate == CHAN_INPUT_WAIT_DRAIN && !compat20) {
    chan_send_ieof1(c);
    chan_set_istate(c, CHAN_INPUT_WAIT_OCLOSE);
  } else if (c->istate == CHAN_INPUT_WAIT_DRAIN) {
    // No EOF may follow a close message on the same channel.
    if (!(c->flags & CHAN_CLOSE_SENT)) chan_send_eof2(c);
    chan_set_istate(c, CHAN_INPUT_CLOSED);
  } else {
    error("channel %d: chan_ibuf_empty for istate %d", c->id, c->istate);
  }
}

// Completes the output half after the last byte is written. It checks only the output buffer, so a
// caller with extended data pending must hold off, as chan_rcvd_ieof does.
void chan_obuf_empty(Channel* c) {
  debug2("channel %d: obuf empty", c->id);
  if (buffer_len(&c->output)) {
    error("channel %d: chan_obuf_empty for non empty buffer", c->id);
    return;
  }
  if (c->ostate == CHAN_OUTPUT_WAIT_DRAIN) {
    chan_shutdown_write(c);
    if (!compat20) chan_send_oclose1(c);
    chan_set_ostate(c, CHAN_OUTPUT_CLOSED);
  } else {
    error("channel %d: internal error: obuf_empty for ostate %d", c->id, c->ostate);
  }
}

// In protocol 2 the peer is told nothing at this point; the close message goes out through
// chan_is_dead once the input half has closed as well.
void chan_write_failed(Channel* c) {
  debug2("channel %d: write failed", c->id);
  if (c->ostate == CHAN_OUTPUT_OPEN || c->ostate == CHAN_OUTPUT_WAIT_DRAIN) {
    // Protocol 1 still waits for the peer's input EOF when the output was open.
    bool wait_ieof = !compat20 && c->ostate == CHAN_OUTPUT_OPEN;
    chan_shutdown_write(c);
    if (!compat20) chan_send_oclose1(c);
    chan_set_ostate(c, wait_ieof ? CHAN_OUTPUT_WAIT_IEOF : CHAN_OUTPUT_CLOSED);
  } else {
    error("channel %d: chan_write_failed for ostate %d", c->id, c->ostate);
  }
}

namespace {

// From open, output drains first and chan_obuf_empty closes it. From wait_ieof, chan_write_failed
// has already sent the output close, so nothing is left to do but close.
void chan_rcvd_ieof1(Channel* c) {
  debug2("channel %d: rcvd ieof", c->id);
  if (c->ostate == CHAN_OUTPUT_OPEN)
    chan_set_ostate(c, CHAN_OUTPUT_WAIT_DRAIN);
  else if (c->ostate == CHAN_OUTPUT_WAIT_IEOF)
    chan_set_ostate(c, CHAN_OUTPUT_CLOSED);
  else
    error("channel %d: protocol error: rcvd_ieof for ostate %d", c->id, c->ostate);
}

void chan_rcvd_oclose1(Channel* c) {
  debug2("channel %d: rcvd oclose", c->id);
  switch (c->istate) {
    // Input EOF was already sent by chan_ibuf_empty. The other two cases still owe it, and give up
    // on input not yet sent because the peer no longer accepts it.
    case CHAN_INPUT_WAIT_OCLOSE:
      chan_set_istate(c, CHAN_INPUT_CLOSED);
      break;
    case CHAN_INPUT_OPEN:
      chan_shutdown_read(c);
      chan_send_ieof1(c);
      chan_set_istate(c, CHAN_INPUT_CLOSED);
      break;
    case CHAN_INPUT_WAIT_DRAIN:
      chan_send_ieof1(c);
      chan_set_istate(c, CHAN_INPUT_CLOSED);
      break;
    default:
      error("channel %d: protocol error: rcvd_oclose for istate %d", c->id, c->istate);
  }
}

}  // namespace

void chan_rcvd_ieof(Channel* c) {
  if (!compat20) {
    chan_rcvd_ieof1(c);
    return;
  }
  debug2("channel %d: rcvd eof", c->id);
  // Set before the test below, because extended_output_active reads the flag: without it, an open
  // efd in write mode would count as active even with nothing buffered.
  c->flags |= CHAN_EOF_RCVD;
  if (c->ostate == CHAN_OUTPUT_OPEN) chan_set_ostate(c, CHAN_OUTPUT_WAIT_DRAIN);
  // With nothing left to write, output closes in this same call, going from open through drain to
  // closed. With 200 bytes pending it stays in drain until they are written.
  if (c->ostate == CHAN_OUTPUT_WAIT_DRAIN && buffer_len(&c->output) == 0 && !extended_output_active(c))
    chan_obuf_empty(c);
}

void chan_rcvd_oclose(Channel* c) {
  if (!compat20) {
    chan_rcvd_oclose1(c);
    return;
  }
  debug2("channel %d: rcvd close", c->id);
  if (c->type != SSH_CHANNEL_LARVAL) {
    if (c->flags & CHAN_CLOSE_RCVD) error("channel %d: protocol error: close rcvd twice", c->id);
    c->flags |= CHAN_CLOSE_RCVD;
  }
  if (c->type == SSH_CHANNEL_LARVAL) {
    chan_set_ostate(c, CHAN_OUTPUT_CLOSED);
    chan_set_istate(c, CHAN_INPUT_CLOSED);
    return;
  }
  // Output already received is still delivered locally, so this half drains instead of closing at
  // once.
  if (c->ostate == CHAN_OUTPUT_OPEN) chan_set_ostate(c, CHAN_OUTPUT_WAIT_DRAIN);
  // The peer's close ends input immediately, even with unsent data in the buffer. From open no EOF
  // is sent; from drain it is sent while istate still permits it.
  switch (c->istate) {
    case CHAN_INPUT_OPEN:
      chan_shutdown_read(c);
      chan_set_istate(c, CHAN_INPUT_CLOSED);
      break;
    case CHAN_INPUT_WAIT_DRAIN:
      chan_send_eof2(c);
      chan_set_istate(c, CHAN_INPUT_CLOSED);
      break;
  }
}

// Changes the type only. Descriptors, buffers and the slot remain until channel_free.
void chan_mark_dead(Channel* c) { c->type = SSH_CHANNEL_ZOMBIE; }

// Returns 1 when the channel can be discarded. With do_send nonzero it may send the close message
// as a side effect; with 0 it only reports, and also answers 1 if our own close is all that is
// lacking.
int chan_is_dead(Channel* c, int do_send) {
  if (c->type == SSH_CHANNEL_ZOMBIE) {
    debug2("channel %d: zombie", c->id);
    return 1;
  }
  if (c->istate != CHAN_INPUT_CLOSED || c->ostate != CHAN_OUTPUT_CLOSED) return 0;
  if (!compat20) {
    debug2("channel %d: is dead", c->id);
    return 1;
  }
  // For peers flagged with COMPAT_EXTENDED_DATA, the close waits until buffered extended data has
  // been written to efd.
  if ((datafellows & COMPAT_EXTENDED_DATA) && c->ext_usage == CHAN_EXTENDED_WRITE && c->efd != -1 &&
      buffer_len(&c->extended) > 0) {
    debug2("channel %d: active efd: %d len %d", c->id, c->efd, buffer_len(&c->extended));
    return 0;
  }
  if (!(c->flags & CHAN_CLOSE_SENT)) {
    if (do_send) {
      chan_send_close2(c);
    } else if (c->flags & CHAN_CLOSE_RCVD) {
      debug2("channel %d: almost dead", c->id);
      return 1;
    }
  }
  // Protocol 2 needs a close in both directions. If ours was just sent and the peer's has not
  // arrived, the result is 0 and a later call finds the channel dead.
  if ((c->flags & CHAN_CLOSE_SENT) && (c->flags & CHAN_CLOSE_RCVD)) {
    debug2("channel %d: is dead", c->id);
    return 1;
  }
  return 0;
}

}  // namespace ssh
