#ifndef VANTREL_SSH_PACKET_H
#define VANTREL_SSH_PACKET_H

#include <openssl/bn.h>

#include <cstdint>

#include "ssh/buffer.h"

// The transport framing of the client: messages become protocol-2 binary
// packets (RFC 4253 section 6) or protocol-1 packets, encrypted, MACed and
// queued for the socket, and bytes read back become messages. One connection
// per process, so the state is process-wide and the calls take no handle.
namespace ssh {

// Protocol-2 message numbers of the transport and user authentication.
enum {
  SSH2_MSG_DISCONNECT = 1,
  SSH2_MSG_IGNORE = 2,
  SSH2_MSG_UNIMPLEMENTED = 3,
  SSH2_MSG_DEBUG = 4,
  SSH2_MSG_SERVICE_REQUEST = 5,
  SSH2_MSG_SERVICE_ACCEPT = 6,
  SSH2_MSG_KEXINIT = 20,
  SSH2_MSG_NEWKEYS = 21,
  SSH2_MSG_KEXDH_INIT = 30,
  SSH2_MSG_KEXDH_REPLY = 31,
  SSH2_MSG_KEX_DH_GEX_REQUEST_OLD = 30,
  SSH2_MSG_KEX_DH_GEX_GROUP = 31,
  SSH2_MSG_KEX_DH_GEX_INIT = 32,
  SSH2_MSG_KEX_DH_GEX_REPLY = 33,
  SSH2_MSG_KEX_DH_GEX_REQUEST = 34,
  SSH2_MSG_USERAUTH_REQUEST = 50,
  SSH2_MSG_USERAUTH_FAILURE = 51,
  SSH2_MSG_USERAUTH_SUCCESS = 52,
  SSH2_MSG_USERAUTH_BANNER = 53,
  SSH2_MSG_USERAUTH_INFO_REQUEST = 60,
  SSH2_MSG_USERAUTH_INFO_RESPONSE = 61,
  SSH2_MSG_CHANNEL_DATA = 94,
};
const int SSH2_DISCONNECT_PROTOCOL_ERROR = 2;

// Protocol-1 message numbers used by the layer.
enum {
  SSH_MSG_DISCONNECT = 1,
  SSH_SMSG_SUCCESS = 14,
  SSH_SMSG_FAILURE = 15,
  SSH_CMSG_EOF = 19,
  SSH_MSG_IGNORE = 32,
  SSH_CMSG_EXIT_CONFIRMATION = 33,
  SSH_MSG_DEBUG = 36,
};

const uint32_t PACKET_MAX_SIZE = 256 * 1024;

void packet_set_connection(int fd_in, int fd_out);
int packet_get_connection_in();
int packet_get_connection_out();
void packet_set_nonblocking();
int packet_connection_is_on_socket();
int packet_connection_is_ipv4();
void packet_close();
void packet_set_protocol_flags(unsigned int flags);
unsigned int packet_get_protocol_flags();

void packet_start(unsigned char type);
void packet_put_char(int ch);
void packet_put_int(uint32_t value);
void packet_put_string(const void* data, uint32_t len);
void packet_put_cstring(const char* text);
void packet_put_raw(const void* data, uint32_t len);
void packet_put_bignum(const BIGNUM* value);
void packet_put_bignum2(const BIGNUM* value);
void packet_send();
void packet_add_padding(unsigned char granule);
void packet_send_ignore(int nbytes);
void packet_send_debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void packet_write_poll();
void packet_write_wait();
int packet_have_data_to_write();
int packet_not_very_much_data_to_write();

void packet_process_incoming(const char* bytes, uint32_t len);
int packet_read_poll_seqnr(uint32_t* seqnr);
int packet_read_poll();
int packet_read_seqnr(uint32_t* seqnr);
int packet_read();
void packet_read_expect(int type);
unsigned int packet_get_char();
uint32_t packet_get_int();
void packet_get_bignum(BIGNUM* value);
void packet_get_bignum2(BIGNUM* value);
void* packet_get_string(uint32_t* length);
void* packet_get_raw(uint32_t* length);
int packet_remaining();
// Logs and disconnects when the incoming payload still holds bytes.
void packet_check_eom_at(const char* file, int line);
#define packet_check_eom() ::ssh::packet_check_eom_at(__FILE__, __LINE__)

void set_newkeys(int mode);
void packet_start_compression(int level);
void packet_enable_delayed_compress();
void packet_set_encryption_key(const unsigned char* key, uint32_t keylen, int number);
uint32_t packet_get_encryption_key(unsigned char* key);
int packet_get_ssh1_cipher();
int packet_set_maxsize(uint32_t size);
uint32_t packet_get_maxsize();
void packet_set_rekey_limit(uint32_t bytes);
int packet_need_rekeying();
void packet_set_interactive(int interactive);
int packet_is_interactive();
void packet_set_server();
void packet_set_authenticated();
// The block limit of one direction after the last key installation (0 none).
uint64_t packet_get_max_blocks(int mode);
void packet_get_state(int mode, uint32_t* seqnr, uint64_t* blocks, uint32_t* packets);
void packet_set_state(int mode, uint32_t seqnr, uint64_t blocks, uint32_t packets);

[[noreturn]] void packet_disconnect(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The peer's numeric address, cached for the connection.
const char* get_remote_ipaddr();

}  // namespace ssh

#endif
