// The channel layer's side of the session loop: the descriptor sets before
// select, the reads and writes after it, buffered input turned into data
// messages within the peer's window, and the incoming channel messages.
#include <errno.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "ssh/channels.h"
#include "ssh/compat.h"
#include "ssh/forwarding.h"
#include "ssh/log.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/x11fwd.h"
#include "ssh/xmalloc.h"

namespace ssh {

namespace {

typedef void ChannelHandler(Channel* channel, fd_set* readset, fd_set* writeset);
ChannelHandler* gPre[SSH_CHANNEL_MAX_TYPE];
ChannelHandler* gPost[SSH_CHANNEL_MAX_TYPE];

#define channel_check_eom() packet_check_eom_at("channels", __LINE__)

void pre_open_stream(Channel* c, fd_set* readset, fd_set* writeset) {
  uint32_t limit = compat20 ? c->peer_window : PACKET_MAX_SIZE;
  if (c->istate == CHAN_INPUT_OPEN && limit > 0 && buffer_len(&c->input) < limit &&
      buffer_check_alloc(&c->input, CHAN_READ_CHUNK))
    FD_SET(c->rfd, readset);
  if (c->ostate == CHAN_OUTPUT_OPEN || c->ostate == CHAN_OUTPUT_WAIT_DRAIN) {
    if (buffer_len(&c->output) > 0) {
      FD_SET(c->wfd, writeset);
    } else if (c->ostate == CHAN_OUTPUT_WAIT_DRAIN) {
      bool efd_active = compat20 && c->ext_usage == CHAN_EXTENDED_WRITE && c->efd != -1 &&
                        (!(c->flags & (CHAN_EOF_RCVD | CHAN_CLOSE_RCVD)) || buffer_len(&c->extended) > 0);
      if (efd_active)
        debug2("channel %d: obuf_empty delayed efd %d/(%d)", c->id, c->efd, buffer_len(&c->extended));
      else
        chan_obuf_empty(c);
    }
  }
  if (compat20 && c->efd != -1) {
    if (c->ext_usage == CHAN_EXTENDED_WRITE && buffer_len(&c->extended) > 0)
      FD_SET(c->efd, writeset);
    else if (c->ext_usage == CHAN_EXTENDED_READ && !(c->flags & CHAN_EOF_SENT) &&
             buffer_len(&c->extended) < c->peer_window)
      FD_SET(c->efd, readset);
  }
  if (compat20 && c->ctl_fd != -1 && c->istate == CHAN_INPUT_OPEN && c->ostate == CHAN_OUTPUT_OPEN)
    FD_SET(c->ctl_fd, readset);
}

// Protocol 1.3 carries the close in the channel type: drain the input, then close.
void start_input_drain_v13(Channel* c) {
  buffer_clear(&c->output);
  c->type = SSH_CHANNEL_INPUT_DRAINING;
  debug2("channel %d: input draining.", c->id);
}

void read_failed_or_closed(Channel* c) {
  if (c->type != SSH_CHANNEL_OPEN) {
    debug2("channel %d: not open", c->id);
    chan_mark_dead(c);
  } else if (compat13) {
    start_input_drain_v13(c);
  } else {
    chan_read_failed(c);
  }
}

void write_failed_or_closed(Channel* c) {
  if (c->type != SSH_CHANNEL_OPEN) {
    debug2("channel %d: not open", c->id);
    chan_mark_dead(c);
  } else if (compat13) {
    start_input_drain_v13(c);
  } else {
    chan_write_failed(c);
  }
}

int channel_handle_rfd(Channel* c, fd_set* readset) {
  char buf[CHAN_READ_CHUNK];
  bool forced = c->rfd_is_tty && c->close_on_detach && c->istate != CHAN_INPUT_CLOSED;
  if (c->rfd == -1 || (!forced && !FD_ISSET(c->rfd, readset))) return 1;
  errno = 0;
  ssize_t len = read(c->rfd, buf, sizeof(buf));
  if (len < 0 && (errno == EINTR || (errno == EAGAIN && !forced))) return 1;
  if (len <= 0) {
    debug2("channel %d: read<=0 rfd %d len %d", c->id, c->rfd, static_cast<int>(len));
    read_failed_or_closed(c);
    return -1;
  }
  if (c->input_filter != nullptr) {
    if (c->input_filter(c, buf, static_cast<int>(len)) == -1) {
      debug2("channel %d: filter stops", c->id);
      chan_read_failed(c);
    }
  } else if (c->keep_boundaries) {
    buffer_put_string(&c->input, buf, static_cast<uint32_t>(len));
  } else {
    buffer_append(&c->input, buf, static_cast<uint32_t>(len));
  }
  return 1;
}

// A terminal in canonical mode without echo (a password prompt): tell the
// peer that bytes went by, so traffic analysis cannot tell typing from echo.
void simulate_echo(Channel* c, const unsigned char* data, ssize_t len) {
  struct termios tio;
  if (!compat20 || !c->rfd_is_tty || len <= 0 || data[0] == '\r') return;
  if (tcgetattr(c->wfd, &tio) == 0 && !(tio.c_lflag & ECHO) && (tio.c_lflag & ICANON)) {
    packet_send_ignore(static_cast<int>(4 + len));
    packet_send();
  }
}

int channel_handle_wfd(Channel* c, fd_set* writeset) {
  if (c->wfd == -1 || !FD_ISSET(c->wfd, writeset) || buffer_len(&c->output) == 0) return 1;
  unsigned char* data = static_cast<unsigned char*>(buffer_ptr(&c->output));
  uint32_t dlen = buffer_len(&c->output);
  if (c->output_filter != nullptr) {
    data = c->output_filter(c, &data, &dlen);
    if (data == nullptr) {
      debug2("channel %d: filter stops", c->id);
      write_failed_or_closed(c);
      return -1;
    }
  } else if (c->keep_boundaries) {
    data = static_cast<unsigned char*>(buffer_get_string(&c->output, &dlen));
    if (compat20) c->consumed += dlen + 4;
    ssize_t len = write(c->wfd, data, dlen);
    xfree(data);
    if (len < 0 && errno != EINTR && errno != EAGAIN) {
      write_failed_or_closed(c);
      return -1;
    }
    return 1;
  }
  ssize_t len = write(c->wfd, data, dlen);
  if (len < 0 && (errno == EINTR || errno == EAGAIN)) return 1;
  if (len <= 0) {
    write_failed_or_closed(c);
    return -1;
  }
  simulate_echo(c, data, len);
  buffer_consume(&c->output, static_cast<uint32_t>(len));
  if (compat20 && len > 0) c->consumed += static_cast<uint32_t>(len);
  return 1;
}

void channel_handle_efd(Channel* c, fd_set* readset, fd_set* writeset) {
  char buf[CHAN_READ_CHUNK];
  if (c->efd == -1) return;
  if (c->ext_usage == CHAN_EXTENDED_WRITE && FD_ISSET(c->efd, writeset) && buffer_len(&c->extended) > 0) {
    ssize_t len = write(c->efd, buffer_ptr(&c->extended), buffer_len(&c->extended));
    debug2("channel %d: written %d to efd %d", c->id, static_cast<int>(len), c->efd);
    if (len < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (len <= 0) {
      debug2("channel %d: closing write-efd %d", c->id, c->efd);
      channel_close_fd(&c->efd);
    } else {
      buffer_consume(&c->extended, static_cast<uint32_t>(len));
      c->consumed += static_cast<uint32_t>(len);
    }
  } else if (c->ext_usage == CHAN_EXTENDED_READ && (c->close_on_detach || FD_ISSET(c->efd, readset))) {
    ssize_t len = read(c->efd, buf, sizeof(buf));
    debug2("channel %d: read %d from efd %d", c->id, static_cast<int>(len), c->efd);
    if (len < 0 && (errno == EINTR || (errno == EAGAIN && !c->close_on_detach))) return;
    if (len <= 0) {
      debug2("channel %d: closing read-efd %d", c->id, c->efd);
      channel_close_fd(&c->efd);
    } else {
      buffer_append(&c->extended, buf, static_cast<uint32_t>(len));
    }
  }
}

void channel_handle_ctl(Channel* c, fd_set* readset) {
  char buf[16];
  if (c->ctl_fd == -1 || !FD_ISSET(c->ctl_fd, readset)) return;
  ssize_t len = read(c->ctl_fd, buf, sizeof(buf));
  if (len < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (len > 0) fatal("%s: unexpected data on ctl fd", "channel_handle_ctl");
  debug2("channel %d: ctl read<=0", c->id);
  if (c->type != SSH_CHANNEL_OPEN) {
    debug2("channel %d: not open", c->id);
    chan_mark_dead(c);
    return;
  }
  chan_read_failed(c);
  chan_write_failed(c);
}

void channel_check_window(Channel* c) {
  if (c->type != SSH_CHANNEL_OPEN || (c->flags & (CHAN_CLOSE_SENT | CHAN_CLOSE_RCVD))) return;
  bool due = c->local_window_max - c->local_window > 3 * c->max_packet || c->local_window < c->local_window_max / 2;
  if (!due || c->consumed == 0) return;
  packet_start(SSH2_MSG_CHANNEL_WINDOW_ADJUST);
  packet_put_int(c->peer_id);
  packet_put_int(c->consumed);
  packet_send();
  debug2("channel %d: window %d sent adjust %d", c->id, c->local_window, c->consumed);
  c->local_window += c->consumed;
  c->consumed = 0;
}

void post_open_stream(Channel* c, fd_set* readset, fd_set* writeset) {
  if (c->delayed) return;
  channel_handle_rfd(c, readset);
  channel_handle_wfd(c, writeset);
  if (!compat20) return;
  channel_handle_efd(c, readset, writeset);
  channel_handle_ctl(c, readset);
  channel_check_window(c);
}

void pre_open_v13(Channel* c, fd_set* readset, fd_set* writeset) {
  if (buffer_len(&c->input) < packet_get_maxsize()) FD_SET(c->sock, readset);
  if (buffer_len(&c->output) > 0) FD_SET(c->sock, writeset);
}

void pre_input_drain_v13(Channel* c, fd_set*, fd_set*) {
  if (buffer_len(&c->input) != 0) return;
  packet_start(SSH_MSG_CHANNEL_INPUT_EOF);
  packet_put_int(c->peer_id);
  packet_send();
  c->type = SSH_CHANNEL_CLOSED;
  debug2("channel %d: closing after input drain.", c->id);
}

void pre_output_drain_v13(Channel* c, fd_set*, fd_set* writeset) {
  if (buffer_len(&c->output) == 0)
    chan_mark_dead(c);
  else
    FD_SET(c->sock, writeset);
}

void post_output_drain_v13(Channel* c, fd_set*, fd_set* writeset) {
  if (!FD_ISSET(c->sock, writeset) || buffer_len(&c->output) == 0) return;
  ssize_t len = write(c->sock, buffer_ptr(&c->output), buffer_len(&c->output));
  if (len <= 0)
    buffer_clear(&c->output);
  else
    buffer_consume(&c->output, static_cast<uint32_t>(len));
}

// The protocol whose handlers the tables hold: 2, 13 or 15; 0 before the first fill.
int gHandlersProtocol = 0;

int current_protocol() { return compat20 ? 2 : compat13 ? 13 : 15; }

// Fills the tables for the protocol the peer speaks.
void handlers_init() {
  for (int i = 0; i < SSH_CHANNEL_MAX_TYPE; i++) gPre[i] = gPost[i] = nullptr;
  forwarding_handlers_init(reinterpret_cast<void**>(gPre), reinterpret_cast<void**>(gPost), &post_open_stream);
  if (compat13) {
    gPre[SSH_CHANNEL_OPEN] = &pre_open_v13;
    gPre[SSH_CHANNEL_INPUT_DRAINING] = &pre_input_drain_v13;
    gPre[SSH_CHANNEL_OUTPUT_DRAINING] = &pre_output_drain_v13;
    gPost[SSH_CHANNEL_OUTPUT_DRAINING] = &post_output_drain_v13;
    x11_handlers_init(gPre, gPost, &pre_open_v13);
  } else {
    gPre[SSH_CHANNEL_OPEN] = &pre_open_stream;
    x11_handlers_init(gPre, gPost, &pre_open_stream);
  }
  gPost[SSH_CHANNEL_OPEN] = &post_open_stream;
  if (!compat20) gPre[SSH_CHANNEL_RPORT_LISTENER] = gPost[SSH_CHANNEL_RPORT_LISTENER] = nullptr;
  gHandlersProtocol = current_protocol();
}

void collect(Channel* c) {
  if (c->on_detach != nullptr) {
    if (!chan_is_dead(c, c->close_on_detach)) return;
    debug2("channel %d: gc: notify user", c->id);
    c->on_detach(c->id, nullptr);
    if (c->on_detach != nullptr) return;
    debug2("channel %d: gc: user detached", c->id);
  }
  if (!chan_is_dead(c, 1)) return;
  debug2("channel %d: garbage collecting", c->id);
  channel_free(c);
}

void run_handlers(ChannelHandler** table, fd_set* readset, fd_set* writeset) {
  // Handlers may open channels, so the size is read again on every step.
  for (int i = 0; i < channel_table_size(); i++) {
    Channel* c = channel_slot(i);
    if (c == nullptr) continue;
    if (table[c->type] != nullptr) table[c->type](c, readset, writeset);
    collect(c);
  }
}

Channel* channel_for_message(const char* unknown_text) {
  int id = static_cast<int>(packet_get_int());
  Channel* c = channel_lookup(id);
  if (c == nullptr && unknown_text != nullptr) packet_disconnect(unknown_text, id);
  return c;
}

}  // namespace

void channel_prepare_select(fd_set** readsetp, fd_set** writesetp, int* maxfdp, unsigned* nallocp, int rekeying) {
  int n = *maxfdp > channel_max_fd() ? *maxfdp : channel_max_fd();
  unsigned words = static_cast<unsigned>((n + 32) / 32);
  if (words > UINT_MAX / 4) fatal("channel_prepare_select: max_fd (%d) is too large", n);
  unsigned bytes = words * 4;
  // fd_set is a fixed record on this platform, so the sets never get smaller than one.
  if (bytes < sizeof(fd_set)) bytes = sizeof(fd_set);
  if (*readsetp == nullptr || bytes > *nallocp) {
    *readsetp = static_cast<fd_set*>(xrealloc(*readsetp, 1, bytes));
    *writesetp = static_cast<fd_set*>(xrealloc(*writesetp, 1, bytes));
    *nallocp = bytes;
  }
  *maxfdp = n;
  memset(*readsetp, 0, *nallocp);
  memset(*writesetp, 0, *nallocp);
  if (gHandlersProtocol != current_protocol()) handlers_init();
  if (!rekeying) run_handlers(gPre, *readsetp, *writesetp);
}

void channel_after_select(fd_set* readset, fd_set* writeset) {
  if (gHandlersProtocol != current_protocol()) handlers_init();
  run_handlers(gPost, readset, writeset);
}

namespace {

// Protocol 1 has no windows: interactive sessions send small packets, bulk
// data half the largest packet at a time.
void send_input_data1(Channel* c, uint32_t len) {
  if (packet_is_interactive()) {
    if (len > 1024) len = 512;
  } else if (len > packet_get_maxsize() / 2) {
    len = packet_get_maxsize() / 2;
  }
  if (len == 0) return;
  packet_start(SSH_MSG_CHANNEL_DATA);
  packet_put_int(c->peer_id);
  packet_put_string(buffer_ptr(&c->input), len);
  packet_send();
  buffer_consume(&c->input, len);
  c->peer_window -= len;
}

void send_input_data(Channel* c) {
  uint32_t len = buffer_len(&c->input);
  if (c->keep_boundaries) {
    uint32_t slen;
    void* data = buffer_get_string(&c->input, &slen);
    packet_start(SSH2_MSG_CHANNEL_DATA);
    packet_put_int(c->peer_id);
    packet_put_string(data, slen);
    packet_send();
    c->peer_window -= slen + 4;
    xfree(data);
    return;
  }
  if (!compat20) {
    send_input_data1(c, len);
    return;
  }
  if (len > c->peer_window) len = c->peer_window;
  if (len > c->peer_max_packet) len = c->peer_max_packet;
  if (len == 0) return;
  packet_start(SSH2_MSG_CHANNEL_DATA);
  packet_put_int(c->peer_id);
  packet_put_string(buffer_ptr(&c->input), len);
  packet_send();
  buffer_consume(&c->input, len);
  c->peer_window -= len;
}

void send_extended_data(Channel* c) {
  debug2("channel %d: rwin %u elen %u euse %d", c->id, c->peer_window, buffer_len(&c->extended), c->ext_usage);
  uint32_t len = buffer_len(&c->extended);
  if (len > c->peer_window) len = c->peer_window;
  if (len > c->peer_max_packet) len = c->peer_max_packet;
  packet_start(SSH2_MSG_CHANNEL_EXTENDED_DATA);
  packet_put_int(c->peer_id);
  packet_put_int(SSH2_EXTENDED_DATA_STDERR);
  packet_put_string(buffer_ptr(&c->extended), len);
  packet_send();
  buffer_consume(&c->extended, len);
  c->peer_window -= len;
  debug2("channel %d: sent ext data %d", c->id, len);
}

}  // namespace

void channel_output_poll() {
  for (int i = 0; i < channel_table_size(); i++) {
    Channel* c = channel_slot(i);
    if (c == nullptr || (c->type != SSH_CHANNEL_OPEN && !(compat13 && c->type == SSH_CHANNEL_INPUT_DRAINING)))
      continue;
    if (compat20 && (c->flags & (CHAN_CLOSE_SENT | CHAN_CLOSE_RCVD))) {
      debug3("channel %d: will not send data after close", c->id);
      continue;
    }
    if ((c->istate == CHAN_INPUT_OPEN || c->istate == CHAN_INPUT_WAIT_DRAIN) && buffer_len(&c->input) > 0) {
      send_input_data(c);
    } else if (c->istate == CHAN_INPUT_WAIT_DRAIN) {
      if (compat13) fatal("cannot happen: istate == INPUT_WAIT_DRAIN for proto 1.3");
      if (compat20 && c->ext_usage == CHAN_EXTENDED_READ && (c->efd != -1 || buffer_len(&c->extended) > 0))
        debug2("channel %d: ibuf_empty delayed efd %d/(%d)", c->id, c->efd, buffer_len(&c->extended));
      else
        chan_ibuf_empty(c);
    }
    if (compat20 && !(c->flags & CHAN_EOF_SENT) && c->peer_window > 0 && buffer_len(&c->extended) > 0 &&
        c->ext_usage == CHAN_EXTENDED_READ)
      send_extended_data(c);
  }
}

// --- incoming messages ---

void channel_input_data(int, uint32_t, void*) {
  Channel* c = channel_for_message("Received data for nonexistent channel %d.");
  if (c->type != SSH_CHANNEL_OPEN && c->type != SSH_CHANNEL_X11_OPEN) return;
  uint32_t data_len;
  char* data = static_cast<char*>(packet_get_string(&data_len));
  if (!compat13 && c->ostate != CHAN_OUTPUT_OPEN) {
    if (compat20) {
      c->local_window -= data_len;
      c->consumed += data_len;
    }
    xfree(data);
    return;
  }
  if (compat20) {
    if (data_len > c->max_packet)
      logit("channel %d: rcvd big packet %d, maxpack %d", c->id, data_len, c->max_packet);
    if (data_len > c->local_window) {
      logit("channel %d: rcvd too much data %d, win %d", c->id, data_len, c->local_window);
      xfree(data);
      return;
    }
    c->local_window -= data_len;
  }
  channel_check_eom();
  if (c->keep_boundaries)
    buffer_put_string(&c->output, data, data_len);
  else
    buffer_append(&c->output, data, data_len);
  xfree(data);
}

void channel_input_extended_data(int, uint32_t, void*) {
  Channel* c = channel_for_message("Received extended_data for bad channel %d.");
  if (c->type != SSH_CHANNEL_OPEN) {
    logit("channel %d: ext data for non open", c->id);
    return;
  }
  if (c->flags & CHAN_EOF_RCVD) {
    if (!(datafellows & COMPAT_EXTENDED_DATA)) packet_disconnect("Received extended_data after EOF on channel %d.", c->id);
    debug("channel %d: accepting ext data after eof", c->id);
  }
  uint32_t tcode = packet_get_int();
  if (c->efd == -1 || c->ext_usage != CHAN_EXTENDED_WRITE || tcode != SSH2_EXTENDED_DATA_STDERR) {
    logit("channel %d: bad ext data", c->id);
    return;
  }
  uint32_t data_len;
  char* data = static_cast<char*>(packet_get_string(&data_len));
  channel_check_eom();
  if (data_len > c->local_window) {
    logit("channel %d: rcvd too much extended_data %d, win %d", c->id, data_len, c->local_window);
    xfree(data);
    return;
  }
  debug2("channel %d: rcvd ext data %d", c->id, data_len);
  c->local_window -= data_len;
  buffer_append(&c->extended, data, data_len);
  xfree(data);
}

void channel_input_ieof(int, uint32_t, void*) {
  int id = static_cast<int>(packet_get_int());
  channel_check_eom();
  Channel* c = channel_lookup(id);
  if (c == nullptr) packet_disconnect("Received ieof for nonexistent channel %d.", id);
  chan_rcvd_ieof(c);
  // An X11 or agent connection under protocol 1 has no more to say once the peer is done.
  if (!compat20 && c->drain_on_eof && c->istate == CHAN_INPUT_OPEN) {
    debug("channel %d: FORCE input drain", c->id);
    c->istate = CHAN_INPUT_WAIT_DRAIN;
    if (buffer_len(&c->input) == 0) chan_ibuf_empty(c);
  }
}

void channel_input_close(int, uint32_t, void*) {
  int id = static_cast<int>(packet_get_int());
  channel_check_eom();
  Channel* c = channel_lookup(id);
  if (c == nullptr) packet_disconnect("Received close for nonexistent channel %d.", id);
  packet_start(SSH_MSG_CHANNEL_OUTPUT_CLOSE);
  packet_put_int(c->peer_id);
  packet_send();
  if (c->type != SSH_CHANNEL_CLOSED) {
    buffer_clear(&c->input);
    c->type = SSH_CHANNEL_OUTPUT_DRAINING;
  }
}

void channel_input_close_confirmation(int, uint32_t, void*) {
  int id = static_cast<int>(packet_get_int());
  channel_check_eom();
  // The closed type is not addressable by other messages, so the plain lookup.
  Channel* c = channel_by_id(id);
  if (c == nullptr) packet_disconnect("Received close confirmation for out-of-range channel %d.", id);
  if (c->type != SSH_CHANNEL_CLOSED)
    packet_disconnect("Received close confirmation for non-closed channel %d (type %d).", id, c->type);
  channel_free(c);
}

void channel_input_oclose(int, uint32_t, void*) {
  int id = static_cast<int>(packet_get_int());
  channel_check_eom();
  Channel* c = channel_lookup(id);
  if (c == nullptr) packet_disconnect("Received oclose for nonexistent channel %d.", id);
  chan_rcvd_oclose(c);
}

void channel_input_open_confirmation(int, uint32_t, void*) {
  int id = static_cast<int>(packet_get_int());
  Channel* c = channel_lookup(id);
  if (c == nullptr || c->type != SSH_CHANNEL_OPENING)
    packet_disconnect("Received open confirmation for non-opening channel %d.", id);
  c->peer_id = static_cast<int>(packet_get_int());
  c->type = SSH_CHANNEL_OPEN;
  if (compat20) {
    c->peer_window = packet_get_int();
    c->peer_max_packet = packet_get_int();
    if (c->on_open != nullptr) {
      debug2("callback start");
      c->on_open(c->id, c->on_open_ctx);
      debug2("callback done");
    }
    debug2("channel %d: open confirm rwindow %u rmax %u", c->id, c->peer_window, c->peer_max_packet);
  }
  channel_check_eom();
}

namespace {
const char* reason2txt(int reason) {
  switch (reason) {
    case 1: return "administratively prohibited";
    case 2: return "connect failed";
    case 3: return "unknown channel type";
    case 4: return "resource shortage";
  }
  return "unknown reason";
}
}  // namespace

void channel_input_open_failure(int, uint32_t, void*) {
  int id = static_cast<int>(packet_get_int());
  Channel* c = channel_lookup(id);
  if (c == nullptr || c->type != SSH_CHANNEL_OPENING)
    packet_disconnect("Received open failure for non-opening channel %d.", id);
  if (compat20) {
    int reason = static_cast<int>(packet_get_int());
    char* msg = nullptr;
    if (!(datafellows & COMPAT_OPEN_FAILURE)) {
      msg = static_cast<char*>(packet_get_string(nullptr));
      xfree(packet_get_string(nullptr));
    }
    logit("channel %d: open failed: %s%s%s", id, reason2txt(reason), msg ? ": " : "", msg ? msg : "");
    if (msg != nullptr) xfree(msg);
  }
  channel_check_eom();
  channel_free(c);
}

void channel_input_window_adjust(int, uint32_t, void*) {
  if (!compat20) return;
  int id = static_cast<int>(packet_get_int());
  Channel* c = channel_lookup(id);
  if (c == nullptr) {
    logit("Received window adjust for non-open channel %d.", id);
    return;
  }
  uint32_t adjust = packet_get_int();
  channel_check_eom();
  debug2("channel %d: rcvd adjust %u", id, adjust);
  c->peer_window += adjust;
}

}  // namespace ssh
