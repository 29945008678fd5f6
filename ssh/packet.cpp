#include "ssh/packet.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>

#include "base/cpArc4Random.h"
#include "ssh/canohost.h"
#include "ssh/cipher.h"
#include "ssh/compat.h"
#include "ssh/compress.h"
#include "ssh/crc32.h"
#include "ssh/deattack.h"
#include "ssh/getput.h"
#include "ssh/kex.h"
#include "ssh/log.h"
#include "ssh/mac.h"
#include "ssh/misc.h"
#include "ssh/runexit.h"
#include "ssh/xmalloc.h"

namespace ssh {

namespace {

struct Counters {
  uint32_t seqnr;
  uint32_t packets;
  uint64_t blocks;
};

struct QueuedPacket {
  unsigned char type;
  Buffer payload;
};

// The one connection of the process.
struct PacketState {
  int connection_in = -1;
  int connection_out = -1;
  CipherState send_context;
  CipherState receive_context;
  Buffer input, output, outgoing_packet, incoming_packet, compression_buffer;
  int compression_buffer_ready = 0;
  int packet_compression = 0;
  unsigned int remote_protocol_flags = 0;
  int initialized = 0;
  int interactive_mode = 0;
  int set_interactive_called = 0;
  uint32_t max_packet_size = 32768;
  int set_maxsize_called = 0;
  int after_authentication = 0;
  int server_side = 0;
  unsigned char extra_pad = 0;
  unsigned char ssh1_key[32];
  uint32_t ssh1_keylen = 0;
  uint32_t rekey_limit = 0;
  uint64_t max_blocks_in = 0, max_blocks_out = 0;
  Counters p_send = {0, 0, 0}, p_read = {0, 0, 0};
  uint32_t packlen = 0;
  int disconnecting = 0;
  int rekeying = 0;
  std::deque<QueuedPacket> outgoing;
  DirectionKeys* newkeys[MODE_MAX] = {nullptr, nullptr};
  char* remote_ipaddr = nullptr;
};

PacketState gPacket;

void FillRandom(unsigned char* bytes, uint32_t length) {
  uint32_t rnd = 0;
  for (uint32_t i = 0; i < length; i++) {
    if (i % 4 == 0) rnd = cp::arc4random();
    bytes[i] = rnd & 0xff;
    rnd >>= 8;
  }
}

void SetupCompressionBuffer() {
  if (gPacket.compression_buffer_ready) return;
  buffer_init(&gPacket.compression_buffer);
  gPacket.compression_buffer_ready = 1;
}

void StartDirectionCompression(int mode) {
  SetupCompressionBuffer();
  if (mode == MODE_OUT)
    buffer_compress_init_send(6);
  else
    buffer_compress_init_recv();
  gPacket.newkeys[mode]->comp.enabled = 1;
}

// The counter wrap rule shared by both directions.
void CountPacket(Counters* counters, const char* wrapText) {
  if (++counters->seqnr == 0) logit("%s", wrapText);
  if (++counters->packets == 0 && !(datafellows & COMPAT_REKEY)) fatal("XXX too many packets with same key");
}

void Send1() {
  if (gPacket.packet_compression) {
    buffer_clear(&gPacket.compression_buffer);
    buffer_consume(&gPacket.outgoing_packet, 8);
    buffer_append(&gPacket.compression_buffer, "\0\0\0\0\0\0\0\0", 8);
    buffer_compress(&gPacket.outgoing_packet, &gPacket.compression_buffer);
    buffer_clear(&gPacket.outgoing_packet);
    buffer_append(&gPacket.outgoing_packet, buffer_ptr(&gPacket.compression_buffer),
                  buffer_len(&gPacket.compression_buffer));
  }
  uint32_t len = buffer_len(&gPacket.outgoing_packet) + 4 - 8;
  uint32_t padding = 8 - len % 8;
  unsigned char* cp = static_cast<unsigned char*>(buffer_ptr(&gPacket.outgoing_packet));
  if (!gPacket.send_context.plaintext) {
    unsigned char* pad = cp + 7;
    uint32_t rnd = 0;
    for (uint32_t i = 0; i < padding; i++) {
      if (i % 4 == 0) rnd = cp::arc4random();
      pad[-static_cast<int>(i)] = rnd & 0xff;
      rnd >>= 8;
    }
  }
  buffer_consume(&gPacket.outgoing_packet, 8 - padding);
  uint32_t checksum = ssh_crc32(static_cast<unsigned char*>(buffer_ptr(&gPacket.outgoing_packet)),
                                buffer_len(&gPacket.outgoing_packet));
  unsigned char buf[4];
  put_u32(buf, checksum);
  buffer_append(&gPacket.outgoing_packet, buf, 4);
  put_u32(buf, len);
  buffer_append(&gPacket.output, buf, 4);
  uint32_t total = buffer_len(&gPacket.outgoing_packet);
  unsigned char* dest = static_cast<unsigned char*>(buffer_append_space(&gPacket.output, total));
  cipher_crypt(&gPacket.send_context, dest, static_cast<unsigned char*>(buffer_ptr(&gPacket.outgoing_packet)), total);
  buffer_clear(&gPacket.outgoing_packet);
}

void CompressOutgoing2() {
  buffer_clear(&gPacket.compression_buffer);
  buffer_consume(&gPacket.outgoing_packet, 5);
  buffer_append(&gPacket.compression_buffer, "\0\0\0\0\0", 5);
  buffer_compress(&gPacket.outgoing_packet, &gPacket.compression_buffer);
  buffer_clear(&gPacket.outgoing_packet);
  buffer_append(&gPacket.outgoing_packet, buffer_ptr(&gPacket.compression_buffer),
                buffer_len(&gPacket.compression_buffer));
}

// The padding length of a packet of len bytes, including any extra padding asked for.
unsigned char PaddingLength(uint32_t len, uint32_t block_size) {
  unsigned char padlen = block_size - (len % block_size);
  if (padlen < 4) padlen += block_size;
  if (gPacket.extra_pad) {
    gPacket.extra_pad = static_cast<unsigned char>((gPacket.extra_pad + block_size - 1) / block_size * block_size);
    uint32_t pad = gPacket.extra_pad - ((len + padlen) % gPacket.extra_pad);
    debug3("packet_send2: adding %d (len %d padlen %d extra_pad %d)", pad, len, padlen, gPacket.extra_pad);
    padlen += pad;
    gPacket.extra_pad = 0;
  }
  return padlen;
}

void Frame2() {
  const unsigned char* start = static_cast<unsigned char*>(buffer_ptr(&gPacket.outgoing_packet));
  unsigned char type = start[5];
  DirectionKeys* keys = gPacket.newkeys[MODE_OUT];
  Enc* enc = keys ? &keys->enc : nullptr;
  MacState* mac = keys ? &keys->mac : nullptr;
  if (keys && keys->comp.enabled) CompressOutgoing2();
  uint32_t block_size = enc ? enc->block_size : 8;
  uint32_t len = buffer_len(&gPacket.outgoing_packet);
  unsigned char padlen = PaddingLength(len, block_size);
  unsigned char* pad = static_cast<unsigned char*>(buffer_append_space(&gPacket.outgoing_packet, padlen));
  if (enc && !gPacket.send_context.plaintext)
    FillRandom(pad, padlen);
  else
    memset(pad, 0, padlen);
  unsigned char* cp = static_cast<unsigned char*>(buffer_ptr(&gPacket.outgoing_packet));
  uint32_t packet_length = buffer_len(&gPacket.outgoing_packet) - 4;
  put_u32(cp, packet_length);
  cp[4] = padlen;
  unsigned char* tag = nullptr;
  if (mac && mac->enabled)
    tag = mac_compute(mac, gPacket.p_send.seqnr, cp, buffer_len(&gPacket.outgoing_packet));
  uint32_t total = buffer_len(&gPacket.outgoing_packet);
  unsigned char* dest = static_cast<unsigned char*>(buffer_append_space(&gPacket.output, total));
  cipher_crypt(&gPacket.send_context, dest, cp, total);
  if (tag) buffer_append(&gPacket.output, tag, mac->mac_len);
  CountPacket(&gPacket.p_send, "outgoing seqnr wraps around");
  gPacket.p_send.blocks += (packet_length + 4) / block_size;
  buffer_clear(&gPacket.outgoing_packet);
  if (type == SSH2_MSG_NEWKEYS) set_newkeys(MODE_OUT);
  else if (type == SSH2_MSG_USERAUTH_SUCCESS && gPacket.server_side) packet_enable_delayed_compress();
}

void Send2() {
  unsigned char type = static_cast<unsigned char*>(buffer_ptr(&gPacket.outgoing_packet))[5];
  if (gPacket.rekeying && (type == 0 || type >= 50)) {
    debug("enqueue packet: %u", type);
    QueuedPacket entry;
    entry.type = type;
    entry.payload = gPacket.outgoing_packet;
    gPacket.outgoing.push_back(entry);
    buffer_init(&gPacket.outgoing_packet);
    return;
  }
  if (type == SSH2_MSG_KEXINIT) gPacket.rekeying = 1;
  Frame2();
  if (type != SSH2_MSG_NEWKEYS) return;
  gPacket.rekeying = 0;
  while (!gPacket.outgoing.empty()) {
    QueuedPacket entry = gPacket.outgoing.front();
    gPacket.outgoing.pop_front();
    debug("dequeue packet: %u", entry.type);
    buffer_free(&gPacket.outgoing_packet);
    gPacket.outgoing_packet = entry.payload;
    Frame2();
  }
}

// The first block of a packet: its length is known once it is decrypted.
bool ReadFirstBlock2(uint32_t block_size) {
  if (buffer_len(&gPacket.input) < block_size) return false;
  buffer_clear(&gPacket.incoming_packet);
  unsigned char* cp = static_cast<unsigned char*>(buffer_append_space(&gPacket.incoming_packet, block_size));
  cipher_crypt(&gPacket.receive_context, cp, static_cast<unsigned char*>(buffer_ptr(&gPacket.input)), block_size);
  gPacket.packlen = get_u32(buffer_ptr(&gPacket.incoming_packet));
  if (gPacket.packlen < 1 + 4 || gPacket.packlen > PACKET_MAX_SIZE) {
    uint32_t bad = gPacket.packlen;
    gPacket.packlen = 0;
    packet_disconnect("Bad packet length %u.", bad);
  }
  buffer_consume(&gPacket.input, block_size);
  return true;
}

void UncompressIncoming2() {
  buffer_clear(&gPacket.compression_buffer);
  buffer_uncompress(&gPacket.incoming_packet, &gPacket.compression_buffer);
  buffer_clear(&gPacket.incoming_packet);
  buffer_append(&gPacket.incoming_packet, buffer_ptr(&gPacket.compression_buffer),
                buffer_len(&gPacket.compression_buffer));
}

// One protocol-2 message of any type, or 0 when not all of it is here.
int ReadPoll2(uint32_t* seqnr) {
  DirectionKeys* keys = gPacket.newkeys[MODE_IN];
  uint32_t block_size = keys ? keys->enc.block_size : 8;
  MacState* mac = keys && keys->mac.enabled ? &keys->mac : nullptr;
  uint32_t maclen = mac ? mac->mac_len : 0;
  if (gPacket.packlen == 0 && !ReadFirstBlock2(block_size)) return 0;
  uint32_t need = 4 + gPacket.packlen - block_size;
  if (need % block_size != 0)
    fatal("padding error: need %d block %d mod %d", need, block_size, need % block_size);
  if (buffer_len(&gPacket.input) < need + maclen) return 0;
  unsigned char* cp = static_cast<unsigned char*>(buffer_append_space(&gPacket.incoming_packet, need));
  cipher_crypt(&gPacket.receive_context, cp, static_cast<unsigned char*>(buffer_ptr(&gPacket.input)), need);
  buffer_consume(&gPacket.input, need);
  if (mac) {
    unsigned char* tag = mac_compute(mac, gPacket.p_read.seqnr,
                                     static_cast<unsigned char*>(buffer_ptr(&gPacket.incoming_packet)),
                                     buffer_len(&gPacket.incoming_packet));
    if (memcmp(tag, buffer_ptr(&gPacket.input), maclen) != 0) packet_disconnect("Corrupted MAC on input.");
    buffer_consume(&gPacket.input, maclen);
  }
  if (seqnr) *seqnr = gPacket.p_read.seqnr;
  CountPacket(&gPacket.p_read, "incoming seqnr wraps around");
  gPacket.p_read.blocks += (gPacket.packlen + 4) / block_size;
  unsigned char padlen = static_cast<unsigned char*>(buffer_ptr(&gPacket.incoming_packet))[4];
  if (padlen < 4) packet_disconnect("Corrupted padlen %d on input.", padlen);
  buffer_consume(&gPacket.incoming_packet, 4 + 1);
  buffer_consume_end(&gPacket.incoming_packet, padlen);
  if (keys && keys->comp.enabled) UncompressIncoming2();
  int type = buffer_get_char(&gPacket.incoming_packet);
  if (type < SSH2_MSG_DISCONNECT || type > 191) packet_disconnect("Invalid ssh2 packet type: %d", type);
  if (type == SSH2_MSG_NEWKEYS) set_newkeys(MODE_IN);
  else if (type == SSH2_MSG_USERAUTH_SUCCESS && !gPacket.server_side) packet_enable_delayed_compress();
  gPacket.packlen = 0;
  return type;
}

void CheckCrc1(uint32_t len) {
  unsigned char* cp = static_cast<unsigned char*>(buffer_ptr(&gPacket.incoming_packet));
  uint32_t total = buffer_len(&gPacket.incoming_packet);
  uint32_t checksum = ssh_crc32(cp, total - 4);
  buffer_consume(&gPacket.incoming_packet, 8 - len % 8);
  if (len != buffer_len(&gPacket.incoming_packet))
    packet_disconnect("packet_read_poll1: len %d != buffer_len %d.", len, buffer_len(&gPacket.incoming_packet));
  cp = static_cast<unsigned char*>(buffer_ptr(&gPacket.incoming_packet)) + len - 4;
  if (checksum != get_u32(cp)) packet_disconnect("Corrupted check bytes on input.");
  buffer_consume_end(&gPacket.incoming_packet, 4);
}

int ReadPoll1() {
  if (buffer_len(&gPacket.input) < 4 + 8) return 0;
  uint32_t len = get_u32(buffer_ptr(&gPacket.input));
  if (len < 1 + 2 + 2 || len > PACKET_MAX_SIZE) packet_disconnect("Bad packet length %u.", len);
  uint32_t padded_len = (len + 8) & ~7u;
  if (buffer_len(&gPacket.input) < 4 + padded_len) return 0;
  buffer_consume(&gPacket.input, 4);
  unsigned char* in = static_cast<unsigned char*>(buffer_ptr(&gPacket.input));
  if (!gPacket.receive_context.plaintext) {
    int attack = detect_attack(in, padded_len);
    if (attack == DEATTACK_DETECTED) packet_disconnect("crc32 compensation attack: network attack detected");
    if (attack == DEATTACK_DOS_DETECTED) packet_disconnect("deattack denial of service detected");
  }
  buffer_clear(&gPacket.incoming_packet);
  unsigned char* cp = static_cast<unsigned char*>(buffer_append_space(&gPacket.incoming_packet, padded_len));
  cipher_crypt(&gPacket.receive_context, cp, in, padded_len);
  buffer_consume(&gPacket.input, padded_len);
  CheckCrc1(len);
  if (gPacket.packet_compression) {
    buffer_clear(&gPacket.compression_buffer);
    buffer_uncompress(&gPacket.incoming_packet, &gPacket.compression_buffer);
    buffer_clear(&gPacket.incoming_packet);
    buffer_append(&gPacket.incoming_packet, buffer_ptr(&gPacket.compression_buffer),
                  buffer_len(&gPacket.compression_buffer));
  }
  int type = buffer_get_char(&gPacket.incoming_packet);
  if (type < SSH_MSG_DISCONNECT || type > 254) packet_disconnect("Invalid ssh1 packet type: %d", type);
  return type;
}

// True when the message was a transport message handled here.
bool HandledTransport2(int type) {
  if (type == SSH2_MSG_IGNORE) return true;
  if (type == SSH2_MSG_UNIMPLEMENTED) {
    uint32_t seqnr = packet_get_int();
    debug("Received SSH2_MSG_UNIMPLEMENTED for %u", seqnr);
    return true;
  }
  if (type == SSH2_MSG_DEBUG) {
    packet_get_char();
    char* msg = static_cast<char*>(packet_get_string(nullptr));
    debug("Remote: %.900s", msg);
    xfree(msg);
    xfree(packet_get_string(nullptr));
    return true;
  }
  if (type == SSH2_MSG_DISCONNECT) {
    uint32_t reason = packet_get_int();
    char* msg = static_cast<char*>(packet_get_string(nullptr));
    logit("Received disconnect from %s: %u: %.400s", get_remote_ipaddr(), reason, msg);
    xfree(msg);
    cleanup_exit(255);
  }
  return false;
}

bool HandledTransport1(int type) {
  if (type == SSH_MSG_IGNORE) return true;
  if (type == SSH_MSG_DEBUG) {
    char* msg = static_cast<char*>(packet_get_string(nullptr));
    debug("Remote: %.900s", msg);
    xfree(msg);
    return true;
  }
  if (type == SSH_MSG_DISCONNECT) {
    char* msg = static_cast<char*>(packet_get_string(nullptr));
    logit("Received disconnect from %s: %.400s", get_remote_ipaddr(), msg);
    xfree(msg);
    cleanup_exit(255);
  }
  return false;
}

void FreeDirectionKeys(DirectionKeys* keys) {
  if (keys == nullptr) return;
  mac_clear(&keys->mac);
  kex_free_keys(keys);
}

// Waits for fd to become readable (read) or writable; retries interruptions.
void WaitFor(int fd, bool read) {
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    int ready = read ? select(fd + 1, &set, nullptr, nullptr, nullptr) : select(fd + 1, nullptr, &set, nullptr, nullptr);
    if (ready >= 0 || (errno != EAGAIN && errno != EINTR)) return;
  }
}

}  // namespace

void packet_set_connection(int fd_in, int fd_out) {
  const CipherSpec* none = cipher_by_name("none");
  if (none == nullptr) fatal("packet_set_connection: cannot load cipher 'none'");
  gPacket.connection_in = fd_in;
  gPacket.connection_out = fd_out;
  cipher_init(&gPacket.send_context, none, reinterpret_cast<const unsigned char*>(""), 0, nullptr, 0, CIPHER_ENCRYPT);
  cipher_init(&gPacket.receive_context, none, reinterpret_cast<const unsigned char*>(""), 0, nullptr, 0,
              CIPHER_DECRYPT);
  gPacket.newkeys[MODE_IN] = gPacket.newkeys[MODE_OUT] = nullptr;
  if (!gPacket.initialized) {
    gPacket.initialized = 1;
    buffer_init(&gPacket.input);
    buffer_init(&gPacket.output);
    buffer_init(&gPacket.outgoing_packet);
    buffer_init(&gPacket.incoming_packet);
    gPacket.outgoing.clear();
    gPacket.p_send = gPacket.p_read = Counters{0, 0, 0};
    gPacket.packlen = 0;
    gPacket.rekeying = 0;
    gPacket.disconnecting = 0;
    gPacket.extra_pad = 0;
  }
}

int packet_get_connection_in() { return gPacket.connection_in; }
int packet_get_connection_out() { return gPacket.connection_out; }

void packet_set_nonblocking() {
  set_nonblock(gPacket.connection_in);
  if (gPacket.connection_out != gPacket.connection_in) set_nonblock(gPacket.connection_out);
}

int packet_connection_is_on_socket() {
  if (gPacket.connection_in == gPacket.connection_out) return 1;
  struct sockaddr_storage from, to;
  socklen_t fromlen = sizeof(from), tolen = sizeof(to);
  memset(&from, 0, sizeof(from));
  memset(&to, 0, sizeof(to));
  if (getpeername(gPacket.connection_in, reinterpret_cast<sockaddr*>(&from), &fromlen) < 0) return 0;
  if (getpeername(gPacket.connection_out, reinterpret_cast<sockaddr*>(&to), &tolen) < 0) return 0;
  if (fromlen != tolen || memcmp(&from, &to, fromlen) != 0) return 0;
  return from.ss_family == AF_INET || from.ss_family == AF_INET6;
}

int packet_connection_is_ipv4() {
  struct sockaddr_storage to;
  socklen_t tolen = sizeof(to);
  memset(&to, 0, sizeof(to));
  if (getsockname(gPacket.connection_out, reinterpret_cast<sockaddr*>(&to), &tolen) < 0) return 0;
  return to.ss_family == AF_INET;
}

void packet_close() {
  if (!gPacket.initialized) return;
  gPacket.initialized = 0;
  if (gPacket.connection_in == gPacket.connection_out) {
    shutdown(gPacket.connection_out, SHUT_RDWR);
    close(gPacket.connection_out);
  } else {
    close(gPacket.connection_in);
    close(gPacket.connection_out);
  }
  buffer_free(&gPacket.input);
  buffer_free(&gPacket.output);
  buffer_free(&gPacket.outgoing_packet);
  buffer_free(&gPacket.incoming_packet);
  for (QueuedPacket& entry : gPacket.outgoing) buffer_free(&entry.payload);
  gPacket.outgoing.clear();
  if (gPacket.compression_buffer_ready) {
    buffer_free(&gPacket.compression_buffer);
    buffer_compress_uninit();
    gPacket.compression_buffer_ready = 0;
  }
  gPacket.packet_compression = 0;
  for (int mode = 0; mode < MODE_MAX; mode++) {
    FreeDirectionKeys(gPacket.newkeys[mode]);
    gPacket.newkeys[mode] = nullptr;
  }
  cipher_cleanup(&gPacket.send_context);
  cipher_cleanup(&gPacket.receive_context);
  if (gPacket.remote_ipaddr) xfree(gPacket.remote_ipaddr);
  gPacket.remote_ipaddr = nullptr;
  gPacket.after_authentication = 0;
  gPacket.max_blocks_in = gPacket.max_blocks_out = 0;
}

void packet_set_protocol_flags(unsigned int flags) { gPacket.remote_protocol_flags = flags; }
unsigned int packet_get_protocol_flags() { return gPacket.remote_protocol_flags; }

void packet_start(unsigned char type) {
  unsigned char header[9] = {0};
  int length = compat20 ? 6 : 9;
  header[length - 1] = type;
  buffer_clear(&gPacket.outgoing_packet);
  buffer_append(&gPacket.outgoing_packet, header, length);
}

void packet_put_char(int ch) { buffer_put_char(&gPacket.outgoing_packet, ch); }
void packet_put_int(uint32_t value) { buffer_put_int(&gPacket.outgoing_packet, value); }
void packet_put_string(const void* data, uint32_t len) { buffer_put_string(&gPacket.outgoing_packet, data, len); }
void packet_put_cstring(const char* text) { buffer_put_cstring(&gPacket.outgoing_packet, text); }
void packet_put_raw(const void* data, uint32_t len) { buffer_append(&gPacket.outgoing_packet, data, len); }
void packet_put_bignum(const BIGNUM* value) { buffer_put_bignum(&gPacket.outgoing_packet, value); }
void packet_put_bignum2(const BIGNUM* value) { buffer_put_bignum2(&gPacket.outgoing_packet, value); }

void packet_send() {
  if (compat20)
    Send2();
  else
    Send1();
}

void packet_add_padding(unsigned char granule) { gPacket.extra_pad = granule; }

void packet_send_ignore(int nbytes) {
  packet_start(static_cast<unsigned char>(compat20 ? int{SSH2_MSG_IGNORE} : int{SSH_MSG_IGNORE}));
  packet_put_int(nbytes);
  uint32_t rnd = 0;
  for (int i = 0; i < nbytes; i++) {
    if (i % 4 == 0) rnd = cp::arc4random();
    packet_put_char(rnd & 0xff);
    rnd >>= 8;
  }
}

void packet_send_debug(const char* fmt, ...) {
  if (compat20 && (datafellows & COMPAT_DEBUG_MESSAGES)) return;
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  if (compat20) {
    packet_start(SSH2_MSG_DEBUG);
    packet_put_char(0);
    packet_put_cstring(buf);
    packet_put_cstring("");
  } else {
    packet_start(SSH_MSG_DEBUG);
    packet_put_cstring(buf);
  }
  packet_send();
  packet_write_wait();
}

void packet_write_poll() {
  uint32_t len = buffer_len(&gPacket.output);
  if (len == 0) return;
  ssize_t written = write(gPacket.connection_out, buffer_ptr(&gPacket.output), len);
  if (written < 0) {
    if (errno == EAGAIN || errno == EINTR || errno == EWOULDBLOCK) return;
    fatal("Write failed: %.100s", strerror(errno));
  }
  buffer_consume(&gPacket.output, static_cast<uint32_t>(written));
}

void packet_write_wait() {
  packet_write_poll();
  while (packet_have_data_to_write()) {
    WaitFor(gPacket.connection_out, false);
    packet_write_poll();
  }
}

int packet_have_data_to_write() { return buffer_len(&gPacket.output) != 0; }

int packet_not_very_much_data_to_write() {
  return buffer_len(&gPacket.output) < (gPacket.interactive_mode ? 16384u : 128u * 1024u);
}

void packet_process_incoming(const char* bytes, uint32_t len) { buffer_append(&gPacket.input, bytes, len); }

int packet_read_poll_seqnr(uint32_t* seqnr) {
  for (;;) {
    int type = compat20 ? ReadPoll2(seqnr) : ReadPoll1();
    if (type == 0) return 0;
    if (compat20 ? HandledTransport2(type) : HandledTransport1(type)) continue;
    return type;
  }
}

int packet_read_poll() { return packet_read_poll_seqnr(nullptr); }

int packet_read_seqnr(uint32_t* seqnr) {
  packet_write_wait();
  for (;;) {
    int type = packet_read_poll_seqnr(seqnr);
    if (!compat20 && (type == SSH_SMSG_SUCCESS || type == SSH_SMSG_FAILURE || type == SSH_CMSG_EOF ||
                      type == SSH_CMSG_EXIT_CONFIRMATION))
      packet_check_eom();
    if (type != 0) return type;
    WaitFor(gPacket.connection_in, true);
    char buf[8192];
    ssize_t len = read(gPacket.connection_in, buf, sizeof(buf));
    if (len == 0) {
      logit("Connection closed by %.200s", get_remote_ipaddr());
      cleanup_exit(255);
    }
    if (len < 0) {
      if (errno == EAGAIN || errno == EINTR || errno == EWOULDBLOCK) continue;
      fatal("Read from socket failed: %.100s", strerror(errno));
    }
    packet_process_incoming(buf, static_cast<uint32_t>(len));
  }
}

int packet_read() { return packet_read_seqnr(nullptr); }

void packet_read_expect(int expected_type) {
  int type = packet_read();
  if (type != expected_type)
    packet_disconnect("Protocol error: expected packet type %d, got %d", expected_type, type);
}

unsigned int packet_get_char() { return static_cast<unsigned char>(buffer_get_char(&gPacket.incoming_packet)); }
uint32_t packet_get_int() { return buffer_get_int(&gPacket.incoming_packet); }
void packet_get_bignum(BIGNUM* value) { buffer_get_bignum(&gPacket.incoming_packet, value); }
void packet_get_bignum2(BIGNUM* value) { buffer_get_bignum2(&gPacket.incoming_packet, value); }
void* packet_get_string(uint32_t* length) { return buffer_get_string(&gPacket.incoming_packet, length); }

void* packet_get_raw(uint32_t* length) {
  if (length) *length = buffer_len(&gPacket.incoming_packet);
  return buffer_ptr(&gPacket.incoming_packet);
}

int packet_remaining() { return static_cast<int>(buffer_len(&gPacket.incoming_packet)); }

void packet_check_eom_at(const char* file, int line) {
  int remaining = packet_remaining();
  if (remaining > 0) {
    const char* base = strrchr(file, '/');
    logit("Packet integrity error (%d bytes remaining) at %s:%d", remaining, base ? base + 1 : file, line);
    packet_disconnect("Packet integrity error.");
  }
}

void set_newkeys(int mode) {
  debug2("set_newkeys: mode %d", mode);
  CipherState* cc = mode == MODE_OUT ? &gPacket.send_context : &gPacket.receive_context;
  Counters* counters = mode == MODE_OUT ? &gPacket.p_send : &gPacket.p_read;
  counters->packets = 0;
  counters->blocks = 0;
  if (gPacket.newkeys[mode] != nullptr) {
    debug("set_newkeys: rekeying");
    cipher_cleanup(cc);
    FreeDirectionKeys(gPacket.newkeys[mode]);
  }
  gPacket.newkeys[mode] = kex_get_newkeys(mode);
  if (gPacket.newkeys[mode] == nullptr) fatal("newkeys: no keys for mode %d", mode);
  DirectionKeys* keys = gPacket.newkeys[mode];
  if (mac_init(&keys->mac) == 0) keys->mac.enabled = 1;
  cipher_init(cc, keys->enc.cipher, keys->enc.key, keys->enc.key_len, keys->enc.iv, keys->enc.block_size,
              mode == MODE_OUT ? CIPHER_ENCRYPT : CIPHER_DECRYPT);
  Comp* comp = &keys->comp;
  if ((comp->type == COMP_ZLIB || (comp->type == COMP_DELAYED && gPacket.after_authentication)) && !comp->enabled)
    StartDirectionCompression(mode);
  uint64_t block_size = keys->enc.block_size;
  uint64_t max_blocks = block_size >= 16 ? (1ULL << (block_size * 2)) : (1ULL << 30) / block_size;
  if (gPacket.rekey_limit && gPacket.rekey_limit / block_size < max_blocks) max_blocks = gPacket.rekey_limit / block_size;
  (mode == MODE_OUT ? gPacket.max_blocks_out : gPacket.max_blocks_in) = max_blocks;
}

void packet_enable_delayed_compress() {
  gPacket.after_authentication = 1;
  for (int mode = 0; mode < MODE_MAX; mode++) {
    DirectionKeys* keys = gPacket.newkeys[mode];
    if (keys == nullptr) continue;
    if (keys->comp.type == COMP_DELAYED && !keys->comp.enabled) StartDirectionCompression(mode);
  }
}

void packet_start_compression(int level) {
  if (gPacket.packet_compression && !compat20) fatal("Compression already enabled.");
  gPacket.packet_compression = 1;
  SetupCompressionBuffer();
  buffer_compress_init_send(level);
  buffer_compress_init_recv();
}

void packet_set_encryption_key(const unsigned char* key, uint32_t keylen, int number) {
  const CipherSpec* cipher = cipher_by_number(number);
  if (cipher == nullptr) fatal("packet_set_encryption_key: unknown cipher number %d", number);
  if (keylen < 20) fatal("packet_set_encryption_key: keylen too small: %d", keylen);
  if (keylen > sizeof(gPacket.ssh1_key)) fatal("packet_set_encryption_key: keylen too big: %d", keylen);
  memcpy(gPacket.ssh1_key, key, keylen);
  gPacket.ssh1_keylen = keylen;
  cipher_init(&gPacket.send_context, cipher, key, keylen, nullptr, 0, CIPHER_ENCRYPT);
  cipher_init(&gPacket.receive_context, cipher, key, keylen, nullptr, 0, CIPHER_DECRYPT);
}

uint32_t packet_get_encryption_key(unsigned char* key) {
  if (key != nullptr) memcpy(key, gPacket.ssh1_key, gPacket.ssh1_keylen);
  return gPacket.ssh1_keylen;
}

int packet_get_ssh1_cipher() { return cipher_get_number(gPacket.receive_context.cipher); }

int packet_set_maxsize(uint32_t size) {
  if (gPacket.set_maxsize_called) {
    logit("packet_set_maxsize: called twice: old %d new %d", gPacket.max_packet_size, size);
    return -1;
  }
  if (size < 4 * 1024 || size > 1024 * 1024) {
    logit("packet_set_maxsize: bad size %d", size);
    return -1;
  }
  gPacket.set_maxsize_called = 1;
  debug("packet_set_maxsize: setting to %d", size);
  gPacket.max_packet_size = size;
  return static_cast<int>(size);
}

uint32_t packet_get_maxsize() { return gPacket.max_packet_size; }

void packet_set_rekey_limit(uint32_t bytes) { gPacket.rekey_limit = bytes; }

int packet_need_rekeying() {
  if (datafellows & COMPAT_REKEY) return 0;
  return gPacket.p_send.packets > (1U << 31) || gPacket.p_read.packets > (1U << 31) ||
         (gPacket.max_blocks_out && gPacket.p_send.blocks > gPacket.max_blocks_out) ||
         (gPacket.max_blocks_in && gPacket.p_read.blocks > gPacket.max_blocks_in);
}

void packet_set_interactive(int interactive) {
  if (gPacket.set_interactive_called) return;
  gPacket.set_interactive_called = 1;
  gPacket.interactive_mode = interactive;
  if (!packet_connection_is_on_socket()) return;
  set_nodelay(gPacket.connection_in);
  if (!packet_connection_is_ipv4()) return;
  int tos = interactive ? IPTOS_LOWDELAY : IPTOS_THROUGHPUT;
  if (setsockopt(gPacket.connection_in, IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) < 0)
    error("setsockopt IP_TOS %d: %.100s:", tos, strerror(errno));
}

int packet_is_interactive() { return gPacket.interactive_mode; }
void packet_set_server() { gPacket.server_side = 1; }
void packet_set_authenticated() { gPacket.after_authentication = 1; }

uint64_t packet_get_max_blocks(int mode) { return mode == MODE_OUT ? gPacket.max_blocks_out : gPacket.max_blocks_in; }

void packet_get_state(int mode, uint32_t* seqnr, uint64_t* blocks, uint32_t* packets) {
  const Counters& counters = mode == MODE_OUT ? gPacket.p_send : gPacket.p_read;
  *seqnr = counters.seqnr;
  *blocks = counters.blocks;
  *packets = counters.packets;
}

void packet_set_state(int mode, uint32_t seqnr, uint64_t blocks, uint32_t packets) {
  Counters& counters = mode == MODE_OUT ? gPacket.p_send : gPacket.p_read;
  counters = Counters{seqnr, packets, blocks};
}

void packet_disconnect(const char* fmt, ...) {
  if (gPacket.disconnecting) fatal("packet_disconnect called recursively.");
  gPacket.disconnecting = 1;
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  logit("Disconnecting: %.100s", buf);
  if (compat20) {
    packet_start(SSH2_MSG_DISCONNECT);
    packet_put_int(SSH2_DISCONNECT_PROTOCOL_ERROR);
    packet_put_cstring(buf);
    packet_put_cstring("");
  } else {
    packet_start(SSH_MSG_DISCONNECT);
    packet_put_cstring(buf);
  }
  packet_send();
  packet_write_wait();
  packet_close();
  gPacket.disconnecting = 0;
  cleanup_exit(255);
}

const char* get_remote_ipaddr() {
  if (gPacket.remote_ipaddr == nullptr) {
    if (gPacket.initialized && packet_connection_is_on_socket())
      gPacket.remote_ipaddr = get_peer_ipaddr(gPacket.connection_in);
    else
      gPacket.remote_ipaddr = xstrdup("UNKNOWN");
  }
  return gPacket.remote_ipaddr;
}

}  // namespace ssh
