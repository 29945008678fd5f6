#ifndef VANTREL_SSH_CHANNELS_H
#define VANTREL_SSH_CHANNELS_H

#include <sys/select.h>

#include <cstdint>

#include "ssh/buffer.h"

// The client's data streams over one connection: a table of channels, the
// descriptor sets of the session loop, the moves between local descriptors
// and channel buffers within the peer's window, and the close protocol.
namespace ssh {

enum {
  SSH_CHANNEL_X11_LISTENER = 1,
  SSH_CHANNEL_PORT_LISTENER = 2,
  SSH_CHANNEL_OPENING = 3,
  SSH_CHANNEL_OPEN = 4,
  SSH_CHANNEL_CLOSED = 5,
  SSH_CHANNEL_AUTH_SOCKET = 6,
  SSH_CHANNEL_X11_OPEN = 7,
  SSH_CHANNEL_INPUT_DRAINING = 8,
  SSH_CHANNEL_OUTPUT_DRAINING = 9,
  SSH_CHANNEL_LARVAL = 10,
  SSH_CHANNEL_RPORT_LISTENER = 11,
  SSH_CHANNEL_CONNECTING = 12,
  SSH_CHANNEL_DYNAMIC = 13,
  SSH_CHANNEL_ZOMBIE = 14,
  SSH_CHANNEL_MAX_TYPE = 15
};

enum { CHAN_INPUT_OPEN, CHAN_INPUT_WAIT_DRAIN, CHAN_INPUT_WAIT_OCLOSE, CHAN_INPUT_CLOSED };
enum { CHAN_OUTPUT_OPEN, CHAN_OUTPUT_WAIT_DRAIN, CHAN_OUTPUT_WAIT_IEOF, CHAN_OUTPUT_CLOSED };

const int CHAN_CLOSE_SENT = 0x01;
const int CHAN_CLOSE_RCVD = 0x02;
const int CHAN_EOF_SENT = 0x04;
const int CHAN_EOF_RCVD = 0x08;
const int CHAN_SOCKS5_NEGOTIATED = 0x1000;

enum { CHAN_EXTENDED_IGNORE, CHAN_EXTENDED_READ, CHAN_EXTENDED_WRITE };

const uint32_t CHAN_SES_WINDOW_DEFAULT = 2 * 1024 * 1024;
const uint32_t CHAN_SES_PACKET_DEFAULT = 32 * 1024;
const uint32_t CHAN_TCP_WINDOW_DEFAULT = 2 * 1024 * 1024;
const uint32_t CHAN_TCP_PACKET_DEFAULT = 32 * 1024;
const uint32_t CHAN_X11_WINDOW_DEFAULT = 64 * 1024;
const uint32_t CHAN_X11_PACKET_DEFAULT = 16 * 1024;
const int CHAN_READ_CHUNK = 16 * 1024;

// Protocol-2 connection messages (RFC 4254).
enum {
  SSH2_MSG_GLOBAL_REQUEST = 80,
  SSH2_MSG_REQUEST_SUCCESS = 81,
  SSH2_MSG_REQUEST_FAILURE = 82,
  SSH2_MSG_CHANNEL_OPEN = 90,
  SSH2_MSG_CHANNEL_OPEN_CONFIRMATION = 91,
  SSH2_MSG_CHANNEL_OPEN_FAILURE = 92,
  SSH2_MSG_CHANNEL_WINDOW_ADJUST = 93,
  SSH2_MSG_CHANNEL_EXTENDED_DATA = 95,
  SSH2_MSG_CHANNEL_EOF = 96,
  SSH2_MSG_CHANNEL_CLOSE = 97,
  SSH2_MSG_CHANNEL_REQUEST = 98,
  SSH2_MSG_CHANNEL_SUCCESS = 99,
  SSH2_MSG_CHANNEL_FAILURE = 100,
};
// Protocol-1 channel messages.
enum {
  SSH_MSG_CHANNEL_OPEN_CONFIRMATION = 21,
  SSH_MSG_CHANNEL_OPEN_FAILURE = 22,
  SSH_MSG_CHANNEL_DATA = 23,
  SSH_MSG_CHANNEL_INPUT_EOF = 24,
  SSH_MSG_CHANNEL_OUTPUT_CLOSE = 25,
  SSH_SMSG_X11_OPEN = 27,
  SSH_CMSG_PORT_FORWARD_REQUEST = 28,
  SSH_MSG_PORT_OPEN = 29,
  SSH_CMSG_AGENT_REQUEST_FORWARDING = 30,
  SSH_SMSG_AGENT_OPEN = 31,
  SSH_CMSG_X11_REQUEST_FORWARDING = 34,
};
const int SSH2_OPEN_ADMINISTRATIVELY_PROHIBITED = 1;
const int SSH2_OPEN_CONNECT_FAILED = 2;
const int SSH2_EXTENDED_DATA_STDERR = 1;

struct Channel;
typedef void ChannelCallback(int id, void* context);
typedef int ChannelInputFilter(Channel* channel, char* bytes, int length);
typedef unsigned char* ChannelOutputFilter(Channel* channel, unsigned char** data, uint32_t* length);

struct Channel {
  int type;
  int id;
  int peer_id;
  unsigned istate;
  unsigned ostate;
  int flags;
  int rfd;
  int wfd;
  int efd;
  int sock;
  int ctl_fd;
  int rfd_is_tty;
  int wfd_is_tty;
  int tty_requested;
  int drain_on_eof;
  int delayed;
  Buffer input;
  Buffer output;
  Buffer extended;
  char target[256];
  int listen_port;
  int target_port;
  char* peer_name;
  uint32_t peer_window;
  uint32_t peer_max_packet;
  uint32_t local_window;
  uint32_t local_window_max;
  uint32_t consumed;
  uint32_t max_packet;
  int ext_usage;
  int single_connection;
  const char* ctype;
  ChannelCallback* on_open;
  void* on_open_ctx;
  ChannelCallback* on_detach;
  int close_on_detach;
  ChannelInputFilter* input_filter;
  ChannelOutputFilter* output_filter;
  int keep_boundaries;
};

Channel* channel_new(const char* ctype, int type, int rfd, int wfd, int efd, uint32_t window, uint32_t maxpack,
                     int extusage, const char* remote_name, int nonblock);
void channel_set_fds(int id, int rfd, int wfd, int efd, int extusage, int nonblock, uint32_t window_max);
Channel* channel_by_id(int id);
Channel* channel_lookup(int id);
void channel_free(Channel* channel);
void channel_free_all();
void channel_close_all();
void channel_stop_listening();
int channel_close_fd(int* fd);
// How many slots the table holds now (grows by ten), the record in a slot
// (null when empty, without a log line) and the highest descriptor in use.
int channel_table_size();
Channel* channel_slot(int index);
int channel_max_fd();

char* channel_open_message();
int channel_still_open();
int channel_find_open();
int channel_not_very_much_buffered_data();

void channel_send_open(int id);
// Answers the peer's open of c: confirmed, or refused with reason and text
// (protocol 1 carries neither).
void channel_send_open_confirmation(const Channel* c);
void channel_send_open_failure(int peer_id, int reason, const char* text);
void channel_request_start(int id, const char* service, int wantconfirm);
void channel_register_confirm(int id, ChannelCallback* callback, void* context);
void channel_register_cleanup(int id, ChannelCallback* callback, int do_close);
void channel_cancel_cleanup(int id);
void channel_register_filter(int id, ChannelInputFilter* input_filter, ChannelOutputFilter* output_filter);
void channel_send_window_changes();
void channel_set_af(int family);
int channel_address_family();

void channel_prepare_select(fd_set** readsetp, fd_set** writesetp, int* maxfdp, unsigned* nallocp, int rekeying);
void channel_after_select(fd_set* readset, fd_set* writeset);
void channel_output_poll();

// Incoming message handlers, registered by the session loop.
void channel_input_data(int type, uint32_t seq, void* context);
void channel_input_extended_data(int type, uint32_t seq, void* context);
void channel_input_ieof(int type, uint32_t seq, void* context);
void channel_input_oclose(int type, uint32_t seq, void* context);
void channel_input_open_confirmation(int type, uint32_t seq, void* context);
// Protocol 1.3: the peer's close, and its confirmation of ours.
void channel_input_close(int type, uint32_t seq, void* context);
void channel_input_close_confirmation(int type, uint32_t seq, void* context);
void channel_input_open_failure(int type, uint32_t seq, void* context);
void channel_input_window_adjust(int type, uint32_t seq, void* context);

// The close protocol of the two halves.
void chan_read_failed(Channel* channel);
void chan_ibuf_empty(Channel* channel);
void chan_obuf_empty(Channel* channel);
void chan_write_failed(Channel* channel);
void chan_rcvd_ieof(Channel* channel);
void chan_rcvd_oclose(Channel* channel);
void chan_mark_dead(Channel* channel);
int chan_is_dead(Channel* channel, int do_send);

}  // namespace ssh

#endif
