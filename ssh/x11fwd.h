#ifndef VANTREL_SSH_X11FWD_H
#define VANTREL_SSH_X11FWD_H

#include <sys/select.h>

#include <cstdint>

#include "ssh/buffer.h"
#include "ssh/channels.h"

// X11 and agent forwarding over the channel layer: the server is given a
// fake X11 cookie, and the first packet of every forwarded X11 connection
// must carry it before the real cookie is put in its place; agent
// connections the server opens are joined to the local agent.
namespace ssh {

// The agent channel type and the session request that asks for it, under
// the extension names the servers we meet understand.
extern const char* const kAgentChannelType;
extern const char* const kAgentForwardRequest;

typedef void ChannelHandlerFn(Channel*, fd_set*, fd_set*);

// Fills the channel layer's handler tables for X11 listeners, X11
// connections awaiting their first packet and agent listeners; accepted
// X11 connections get pre_open_stream at once.
void x11_handlers_init(ChannelHandlerFn** pre, ChannelHandlerFn** post, ChannelHandlerFn* pre_open_stream);

// The first packet of an X11 connection in buffer: 1 accepted (the real
// cookie now stands in place of the fake one), 0 more bytes needed, -1
// rejected.
int x11_check_cookie(Buffer* buffer);

// Asks the server to forward X11 on channel id, handing it a fake cookie
// for the real one (hex) of display.
void x11_request_forwarding_with_spoofing(int id, const char* display, const char* proto, const char* data);
// A connection to the local display of $DISPLAY, or -1.
int x11_connect_display();
// Listeners for X11 display numbers from offset up; 0 with the display
// number and a new id list ended by -1, or -1.
int x11_create_display_inet(int offset, int use_localhost, int single_connection, unsigned* display_numberp,
                            int** chanids);

// Protocol 1: the server's X11 open (message 27), and the refusal of an X11
// or agent open (27, 31) that was never asked for.
void x11_input_open(int type, uint32_t seq, void* context);
void deny_input_open(int type, uint32_t seq, void* context);

// Protocol-1 agent forwarding request.
void auth_request_forwarding();

// The authentication data for display: the protocol name and the cookie in
// hex, from the xauth program (untrusted: a generated cookie), else a fake.
// Both point to process-wide buffers; both stay empty without a display.
void client_x11_get_proto(const char* display, const char* xauth_path, int trusted, char** proto, char** data);

}  // namespace ssh

#endif
