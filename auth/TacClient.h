#ifndef VANTREL_AUTH_TACCLIENT_H
#define VANTREL_AUTH_TACCLIENT_H

#include <cstddef>

// The TACACS+ client (RFC 8907) that the "tacacs" back end uses for
// authentication and authorisation over TCP. Calls answer -1 on failure and
// leave a text for tac_strerror.

enum TacAuthenStatus {
  kTacAuthenPass = 1,
  kTacAuthenFail = 2,
  kTacAuthenGetData = 3,
  kTacAuthenGetUser = 4,
  kTacAuthenGetPass = 5,
  kTacAuthenRestart = 6,
  kTacAuthenError = 7,
  kTacAuthenFollow = 0x21,
};
enum TacAuthorStatus { kTacAuthorPassAdd = 1, kTacAuthorPassRepl = 2 };
enum TacConstants {
  kTacActionLogin = 1,
  kTacTypeAscii = 1,
  kTacServiceLogin = 1,
  kTacMethodTacacsPlus = 6,
  kTacSingleConnection = 4,  // server flag of tac_add_server, header flag on the wire
};

struct tac_handle;

// A handle without servers, not connected; null when memory runs out.
tac_handle* tac_open();
// Adds the server of one line "host[:port] secret [timeout] [single-connection]";
// an empty or null line adds nothing.
int tac_config(tac_handle* h, const char* line);
// Port 0 is 49. An empty secret sends bodies in clear; it is refused unless
// tac_allow_unencrypted was called.
int tac_add_server(tac_handle* h, const char* host, int port, const char* secret, int timeout, int flags);
void tac_allow_unencrypted(tac_handle* h, bool allow);
int tac_create_authen(tac_handle* h, int action, int type, int service);
int tac_create_author(tac_handle* h, int method, int type, int service);
int tac_set_user(tac_handle* h, const char* text);
int tac_set_msg(tac_handle* h, const char* text);
int tac_set_priv(tac_handle* h, int level);
int tac_set_av(tac_handle* h, int index, const char* text);
// The port, remote address and data fields of the next packet; a null or empty
// text (length 0 for data) clears the field. "Out of memory".
int tac_set_port(tac_handle* h, const char* text);
int tac_set_rem_addr(tac_handle* h, const char* text);
int tac_set_data(tac_handle* h, const void* data, size_t length);
// Clears all 255 request AVs.
void tac_clear_avs(tac_handle* h);
// The reply's status in the low byte and its flags in the next one, or -1.
int tac_send_authen(tac_handle* h);
// The reply's status in the low byte and its number of AVs in the next one, or -1.
int tac_send_author(tac_handle* h);
// malloc'd copies the caller frees; null when memory runs out or, for an AV,
// when there is none.
char* tac_get_msg(tac_handle* h);
char* tac_get_data(tac_handle* h, size_t* length);
char* tac_get_av(tac_handle* h, int index);
char* tac_get_av_value(tac_handle* h, const char* name);
const char* tac_strerror(tac_handle* h);
// Closes the connection and overwrites secrets and texts before freeing.
void tac_close(tac_handle* h);

// Judges one received packet (header and body) as the reply to the packet just
// sent, as tac_send_authen and tac_send_author do: 0 when it is valid and now
// the last reply, -1 with the reason otherwise. For tests and the fuzzer, which
// feed packets without a server: prepares the handle as if the first packet of
// a session had been sent.
void TacPrepareForReply(tac_handle* h, bool authorization, unsigned sessionId);
int TacTakeReply(tac_handle* h, const unsigned char* packet, size_t length);

#endif
