#ifndef VANTREL_SSH_FORWARDING_H
#define VANTREL_SSH_FORWARDING_H

#include <cstdint>

#include "ssh/channels.h"

// Forwarded connections over the channel layer: local listeners whose
// accepted connections open "direct-tcpip" channels, dynamic listeners that
// read a SOCKS4 or SOCKS5 request first, remote forwards the server listens
// for, and outgoing connections the server asks for.
namespace ssh {

// Fills the channel layer's handler tables for the forwarding channel types;
// post_open_stream is the open-stream handler that dynamic channels share.
void forwarding_handlers_init(void** pre, void** post, void (*post_open_stream)(Channel*, fd_set*, fd_set*));

// A listener on listen_host:listen_port (null host: loopback) for connections
// to host_to_connect:port_to_connect; port 0 makes a dynamic (SOCKS) listener.
// Returns 1 when a listener was set up, else 0.
int channel_setup_local_fwd_listener(const char* listen_host, uint16_t listen_port, const char* host_to_connect,
                                     uint16_t port_to_connect, int gateway_ports);
// Asks the server to listen on listen_port and forward to host:port; 0, or
// -1 when a protocol-1 server refused.
int channel_request_remote_forwarding(const char* listen_host, uint16_t listen_port, const char* host_to_connect,
                                       uint16_t port_to_connect);
void channel_request_rforward_cancel(const char* host, uint16_t port);
// The connection for a "forwarded-tcpip" open from the server: a non-blocking
// socket connecting to the target registered for listen_port, or -1.
int channel_connect_by_listen_address(uint16_t listen_port);
// A non-blocking connect to host:port; -1 when no address could be tried.
int channel_connect_to(const char* host, uint16_t port);

// Permitted opens: every open while none is listed and all are permitted,
// else only the listed host and port pairs.
void channel_permit_all_opens();
void channel_add_permitted_opens(const char* host, int port);
void channel_clear_permitted_opens();

// Protocol 1: the peer opens a connection to a host and port (message 29),
// or asks this side to listen for it (message 28; 0, or -1 refused).
void channel_input_port_open(int type, uint32_t seq, void* context);
int channel_input_port_forward_request(int is_root, int gateway_ports);

// SOCKS request decoding of a dynamic channel: 1 decoded (target and
// target_port set, reply queued), 0 more bytes needed, -1 a bad request.
// channel_decode_socks picks the version by the first byte of the input and
// waits for at least 3 bytes; it touches no descriptor, only the channel's
// buffers, flags, target and the sets passed in.
int channel_decode_socks(Channel* channel, fd_set* readset, fd_set* writeset);
int channel_decode_socks4(Channel* channel, fd_set* readset, fd_set* writeset);
int channel_decode_socks5(Channel* channel, fd_set* readset, fd_set* writeset);

}  // namespace ssh

#endif
