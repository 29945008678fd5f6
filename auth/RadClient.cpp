/*
 * Builds, signs, sends and verifies RADIUS packets over UDP for both ends of the protocol. A
 * client adds servers, creates a request, puts attributes into it and sends it; the servers are
 * then tried in turn until one gives a reply that verifies, whose attributes are read one by one.
 * A server handle receives a request, creates a response and sends it back. Everything between
 * these calls is kept in the RadHandle, so their order matters: creating a packet resets what was
 * put into the one before. Signing waits until sending, because it covers the whole packet and
 * depends on the secret of the peer.
 */
#include "auth/RadClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "auth/AuthPeer.h"
#include "auth/RadInternal.h"
#include "auth/SecretFile.h"
#include "base/cpHmacMd5.h"
#include "base/cpMd5Internal.h"

namespace {

constexpr int kMaxServers = 10;
constexpr size_t kPacketSize = 4096;
constexpr size_t kHeaderSize = 20;
constexpr size_t kAuthenticatorSize = 16;
// An attribute's length byte counts its type and length bytes as well: 255 - 2 = 253.
constexpr size_t kMaxValue = 253;
// PutPassword cuts longer passwords to this size. It is a multiple of 16, so padding never
// outgrows the buffer.
constexpr size_t kMaxPassword = 128;
constexpr int kDefaultPort = 1812;
constexpr int kDefaultAcctPort = 1813;
// The length takes bytes 2 and 3 and the authenticator bytes 4 to 19, so attributes begin at
// kHeaderSize, 20.
constexpr size_t kPosCode = 0, kPosIdent = 1, kPosLength = 2, kPosAuthenticator = 4;

// In a server handle an entry stands for a client instead: FindClient looks at its address and
// RequestSigned uses its secret.
struct RadServer {
  sockaddr_in address;
  std::string secret;
  int timeout = 0;
  int maxTries = 0;
  // Counts the sends of the current request; PickServer leaves the server out once it reaches
  // maxTries.
  int tries = 0;
  int deadTime = 0;       // seconds a server without a valid answer is passed over
  time_t deadUntil = 0;
  in_addr bindTo = {0};   // INADDR_ANY: the handle's
};

enum class RadKind { kAuth, kAcct, kServer };

}  // namespace

// The two packet buffers swap roles with the kind of handle. For a client, request is what it
// sends and response the verified reply; for a server, response holds the request received and
// request the answer being built.
struct RadHandle {
  RadServer servers[kMaxServers];
  int serverCount = 0;
  int serverInUse = 0;
  int fd = -1;
  unsigned ident = 0;

  unsigned char request[kPacketSize];
  size_t requestLength = 0;
  bool requestCreated = false;
  // Kept apart from the packet because each server has its own secret: HidePassword starts from
  // this copy at every send. It is wiped by rad_create_request and rad_close.
  unsigned char password[kMaxPassword];  // in clear until the request is sent
  size_t passwordLength = 0;             // padded; 0 when none
  size_t passwordPos = 0;                // of the attribute's value in the packet
  size_t authenticatorPos = 0;           // of the Message-Authenticator's value; 0 when none
  bool hasChap = false;
  bool hasEap = false;

  unsigned char response[kPacketSize];
  size_t responseLength = 0;
  // The read position of rad_get_attr, set behind the header whenever a packet is accepted.
  size_t responsePos = 0;

  char error[128] = "";

  RadKind kind = RadKind::kAuth;
  in_addr bindTo = {0};   // rad_bind_to
  in_addr boundTo = {0};  // what the open socket is bound to
  // Server side: where the request received came from.
  sockaddr_in requestFrom = {};
  bool requestReceived = false;
  unsigned char receivedAuthenticator[kAuthenticatorSize] = {0};
};

namespace {

// The returned -1 lets callers report and leave in one statement. Functions with other return
// types call it for the message alone.
int Fail(RadHandle* h, const char* format, const char* detail = "") {
  SetClientError(h->error, sizeof h->error, format, detail);
  return -1;
}

// Numbers in the packet have the high byte first: 0x01 0x2C is 256 + 44 = 300.
uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void Write16(unsigned char* p, size_t value) {
  p[0] = static_cast<unsigned char>(value >> 8);
  p[1] = static_cast<unsigned char>(value);
}

// The parts are hashed in order as if they were one text. The context has taken in a secret, so it
// is wiped afterwards.
void Md5Over(unsigned char digest[16], std::initializer_list<std::pair<const unsigned char*, size_t>> parts) {
  md5_ctxt context;
  md5_init(&context);
  for (const auto& part : parts) md5_loop(&context, part.first, static_cast<unsigned>(part.second));
  md5_pad(&context);
  md5_result(digest, &context);
  OPENSSL_cleanse(&context, sizeof context);
}

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

int DefaultPort(RadKind kind) {
  bool acct = kind == RadKind::kAcct;
  servent* service = getservbyname(acct ? "radacct" : "radius", "udp");
  // The services database goes before the built-in number; its port is in network byte order and
  // is converted here, and rad_add_server_ex converts it back.
  if (service != nullptr) return ntohs(static_cast<uint16_t>(service->s_port));
  return acct ? kDefaultAcctPort : kDefaultPort;
}

int Denied(RadHandle* h) { return Fail(h, "denied function call"); }

// RFC 2865 5.2: each 16-byte block is XORed with the MD5 of the secret and the
// previous hidden block (the Request Authenticator for the first).
void HidePassword(RadHandle* h, const std::string& secret) {
  unsigned char* out = h->request + h->passwordPos;
  const unsigned char* chain = h->request + kPosAuthenticator;
  // A 20-byte password is padded to 32 and takes two rounds: the first pad comes from the secret
  // and the authenticator, the second from the secret and the 16 hidden bytes just written.
  for (size_t block = 0; block < h->passwordLength; block += 16) {
    unsigned char pad[16];
    Md5Over(pad, {{Bytes(secret), secret.size()}, {chain, 16}});
    for (size_t i = 0; i < 16; ++i) out[block + i] = h->password[block + i] ^ pad[i];
    chain = out + block;
    // Together with the hidden bytes in the packet, the pad would give the password back.
    OPENSSL_cleanse(pad, sizeof pad);
  }
}

// HMAC-MD5 of the packet whose Message-Authenticator value (at pos) counts as
// zero and whose authenticator field is authenticator.
void MessageAuthenticator(unsigned char mac[16], const unsigned char* packet, size_t length, size_t pos,
                          const unsigned char* authenticator, const std::string& secret) {
  // Zeros are hashed in place of the stored value, so a code left there by an earlier send, or the
  // one a received packet carries, does not count.
  static const unsigned char kZero[16] = {0};
  cpHmacMd5 hmac;
  hmac.Init(secret.data(), static_cast<int>(secret.size()));
  hmac.Update(packet, kPosAuthenticator);
  hmac.Update(authenticator, kAuthenticatorSize);
  // The attributes before the value, including its own type and length bytes, come first and those
  // behind it last. Thus pos must lie behind the header, with 16 bytes from there inside length.
  hmac.Update(packet + kHeaderSize, static_cast<int>(pos - kHeaderSize));
  hmac.Update(kZero, 16);
  hmac.Update(packet + pos + 16, static_cast<int>(length - pos - 16));
  hmac.Finish();
  memcpy(mac, hmac.data(), 16);
}

// The value position of the first Message-Authenticator of a response, 0 when
// it has none, -1 when the attributes do not walk or it is not 16 bytes.
long FindMessageAuthenticator(const unsigned char* packet, size_t length) {
  for (size_t pos = kHeaderSize; pos < length;) {
    // The first test keeps the read of the length byte inside the packet. A length below 2 could
    // not be right, and 0 would keep the loop in place for ever.
    if (pos + 2 > length || packet[pos + 1] < 2 || pos + packet[pos + 1] > length) return -1;
    // 18 is the type byte, the length byte and the 16 bytes of the value.
    if (packet[pos] == kRadMessageAuthenticator) return packet[pos + 1] == 18 ? static_cast<long>(pos + 2) : -1;
    pos += packet[pos + 1];
  }
  return 0;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so the time does not tell how much
// of a digest was right.
bool SameBytes(const unsigned char* a, const unsigned char* b, size_t n) { return CRYPTO_memcmp(a, b, n) == 0; }

bool FromServer(const sockaddr_in& from, const sockaddr_in& server) {
  // Both sides are in network byte order, so they compare without conversion. A reply must come
  // from the very port the request went to.
  return from.sin_family == AF_INET && from.sin_addr.s_addr == server.sin_addr.s_addr &&
         from.sin_port == server.sin_port;
}

// The signed parts a response must carry: its Response Authenticator and, when
// present, its Message-Authenticator.
bool SignedBySecret(const unsigned char* packet, size_t length, const unsigned char* requestAuthenticator,
                    const std::string& secret) {
  unsigned char expected[16];
  // The request's authenticator is hashed where the reply has its own, which ties the reply to
  // this one request.
  Md5Over(expected, {{packet, kPosAuthenticator},
                     {requestAuthenticator, kAuthenticatorSize},
                     {packet + kHeaderSize, length - kHeaderSize},
                     {Bytes(secret), secret.size()}});
  if (!SameBytes(expected, packet + kPosAuthenticator, 16)) return false;
  // RFC 2869 gives accounting no Message-Authenticator; one there is left unchecked.
  if (packet[kPosCode] == kRadAccountingResponse) return true;
  long pos = FindMessageAuthenticator(packet, length);
  // Zero means that there is no such attribute and the check above decides; -1 means attributes
  // that cannot be walked, and the reply is refused.
  if (pos <= 0) return pos == 0;
  MessageAuthenticator(expected, packet, length, static_cast<size_t>(pos), requestAuthenticator, secret);
  return SameBytes(expected, packet + pos, 16);
}

}  // namespace

namespace {

RadHandle* OpenHandle(RadKind kind) {
  // Lack of memory gives a null handle instead of an exception, so callers must test for it.
  auto* h = new (std::nothrow) RadHandle;
  if (h == nullptr) return nullptr;
  h->kind = kind;
  unsigned char ident;
  // The identifier need not be secret, but it comes from the same source as the authenticators.
  h->ident = SystemRandomBytes(&ident, 1) ? ident : 0;
  return h;
}

}  // namespace

RadHandle* rad_auth_open() { return OpenHandle(RadKind::kAuth); }
RadHandle* rad_open() { return OpenHandle(RadKind::kAuth); }
RadHandle* rad_acct_open() { return OpenHandle(RadKind::kAcct); }

RadHandle* rad_server_open(int fd) {
  RadHandle* h = OpenHandle(RadKind::kServer);
  // The descriptor stays the caller's: rad_close does not close it for this kind of handle.
  if (h != nullptr) h->fd = fd;
  return h;
}

int rad_add_server(RadHandle* h, const char* host, int port, const char* secret, int timeout, int tries) {
  // Without a dead time the server is never passed over, however often it fails to answer.
  return rad_add_server_ex(h, host, port, secret, timeout, tries, /*deadTime=*/0, /*bindTo=*/nullptr);
}

int rad_add_server_ex(RadHandle* h, const char* host, int port, const char* secret, int timeout, int tries,
                      int deadTime, const in_addr* bindTo) {
  if (h->serverCount >= kMaxServers) return Fail(h, "Too many RADIUS servers specified");
  // The next free entry is filled in place but counted only at the end, so an unknown host leaves
  // the table as it was.
  RadServer& server = h->servers[h->serverCount];
  memset(&server.address, 0, sizeof server.address);
  server.address.sin_family = AF_INET;
  if (!ResolveIPv4(host, server.address.sin_addr)) return Fail(h, "%s: host not found", host);
  // Port 0 asks for the default, which depends on whether the handle is for accounting.
  server.address.sin_port = htons(static_cast<uint16_t>(port != 0 ? port : DefaultPort(h->kind)));
  server.secret = secret;
  server.timeout = timeout;
  server.maxTries = tries;
  server.tries = 0;
  server.deadTime = deadTime;
  server.deadUntil = 0;
  server.bindTo.s_addr = bindTo != nullptr ? bindTo->s_addr : INADDR_ANY;
  ++h->serverCount;
  return 0;
}

// The address is in network byte order. It takes effect at the next send, when OpenSocket finds
// the socket bound elsewhere, and a server's own bindTo goes before it.
void rad_bind_to(RadHandle* h, in_addr_t address) { h->bindTo.s_addr = address; }

int rad_create_request(RadHandle* h, int code) {
  if (h->kind == RadKind::kServer) return Denied(h);
  if (h->serverCount == 0) return Fail(h, "No RADIUS servers specified");
  // A new identifier for each request tells a late reply to an earlier one apart; after 255 comes
  // 0. Repeated sends of one request keep it.
  h->ident = (h->ident + 1) & 0xFF;
  h->request[kPosCode] = static_cast<unsigned char>(code);
  h->request[kPosIdent] = static_cast<unsigned char>(h->ident);
  memset(h->request + kPosAuthenticator, 0, kAuthenticatorSize);
  // The Request Authenticator hides the password: it must be unpredictable (RFC 2865 3).
  if (code == kRadAccessRequest && !SystemRandomBytes(h->request + kPosAuthenticator, kAuthenticatorSize))
    return Fail(h, "Cannot read the system's random source");
  h->requestLength = kHeaderSize;
  // What belongs to the request before is reset. A password length left over would make
  // PutPassword refuse the new password.
  OPENSSL_cleanse(h->password, sizeof h->password);
  h->passwordLength = h->passwordPos = h->authenticatorPos = 0;
  h->hasChap = h->hasEap = false;
  h->requestCreated = true;
  return 0;
}

namespace {

// Appends the attribute's header and reserves length bytes for its value.
unsigned char* Append(RadHandle* h, int type, size_t length) {
  if (length > kMaxValue) {
    Fail(h, "Attribute too long");
    return nullptr;
  }
  // Tested before anything is written, so an attribute that does not fit leaves the packet
  // unchanged.
  if (h->requestLength + 2 + length > kPacketSize) {
    Fail(h, "Maximum message length exceeded");
    return nullptr;
  }
  unsigned char* at = h->request + h->requestLength;
  at[0] = static_cast<unsigned char>(type);
  // A 16-byte value gets the length 18. The limit above keeps the sum within one byte.
  at[1] = static_cast<unsigned char>(length + 2);
  h->requestLength += 2 + length;
  // The caller must fill the reserved bytes, which may still hold parts of an earlier packet.
  return at + 2;
}

int PutPassword(RadHandle* h, const void* value, size_t length) {
  if (h->passwordLength != 0) return Fail(h, "Multiple User-Password attributes specified");
  if (length > kMaxPassword) length = kMaxPassword;
  // Lengths round up to whole blocks: 16 stays 16, and 17 becomes 32 / 16 * 16 = 32. An empty
  // password takes one block as well, so passwordLength is 0 only when there is no password.
  size_t padded = length == 0 ? 16 : (length + 15) / 16 * 16;
  unsigned char* at = Append(h, kRadUserPassword, padded);
  if (at == nullptr) return -1;
  // The packet holds zeros here until HidePassword writes the hidden form at the time of sending.
  memset(at, 0, padded);
  memset(h->password, 0, sizeof h->password);
  memcpy(h->password, value, length);
  h->passwordLength = padded;
  h->passwordPos = static_cast<size_t>(at - h->request);
  return 0;
}

int PutMessageAuthenticator(RadHandle* h) {
  if (h->request[kPosCode] == kRadAccountingRequest)
    return Fail(h, "Message-Authenticator is not valid in accounting requests");
  // A second call changes nothing and succeeds, so the caller and an EAP-Message may both ask for
  // the attribute.
  if (h->authenticatorPos != 0) return 0;
  unsigned char* at = Append(h, kRadMessageAuthenticator, 16);
  if (at == nullptr) return -1;
  // The value covers attributes that may still be appended, so it is filled in just before the
  // packet is sent.
  memset(at, 0, 16);
  h->authenticatorPos = static_cast<size_t>(at - h->request);
  return 0;
}

}  // namespace

int rad_put_attr(RadHandle* h, int type, const void* value, size_t length) {
  if (!h->requestCreated) return Fail(h, "Please call rad_create_request() before putting attributes");
  // A response carries no password to hide; the type is appended like any other.
  if (type == kRadUserPassword && h->kind != RadKind::kServer) return PutPassword(h, value, length);
  // The given value and length are ignored; null and 0 will do.
  if (type == kRadMessageAuthenticator) return PutMessageAuthenticator(h);
  if (type == kRadEapMessage) {
    if (h->request[kPosCode] == kRadAccountingRequest)
      return Fail(h, "EAP-Message attribute is not valid in accounting requests");
    // An EAP-Message must be covered by a Message-Authenticator, so one is added ahead of it if
    // the packet has none yet.
    if (PutMessageAuthenticator(h) != 0) return -1;
    h->hasEap = true;
  }
  unsigned char* at = Append(h, type, length);
  if (at == nullptr) return -1;
  // With no bytes to copy the value may be null, which memcpy does not allow even for length 0.
  if (length > 0) memcpy(at, value, length);
  if (type == kRadChapPassword) h->hasChap = true;
  return 0;
}

// The text must not be null; its terminating zero is not sent.
int rad_put_string(RadHandle* h, int type, const char* text) { return rad_put_attr(h, type, text, strlen(text)); }

int rad_put_int(RadHandle* h, int type, uint32_t value) {
  // The high byte goes first: 1 is sent as 0, 0, 0, 1.
  unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return rad_put_attr(h, type, bytes, sizeof bytes);
}

namespace {

int CheckRequest(RadHandle* h) {
  bool hasPassword = h->passwordLength != 0;
  if (h->request[kPosCode] == kRadAccessRequest) {
    // An EAP-Message carries the login's proof itself, so neither password is asked for.
    if (h->hasEap) return 0;
    if (!hasPassword && !h->hasChap) return Fail(h, "No User or Chap Password attributes given");
    if (hasPassword && h->hasChap) return Fail(h, "Both User and Chap Password attributes given");
  } else if (hasPassword || h->hasChap) {
    return Fail(h, "User or Chap Password in accounting request");
  }
  return 0;
}

// The local address the server in use is sent from: its own, else the handle's.
in_addr LocalAddress(const RadHandle* h) {
  const RadServer& server = h->servers[h->serverInUse];
  return server.bindTo.s_addr != INADDR_ANY ? server.bindTo : h->bindTo;
}

// Opens the socket, bound to the local address of the server in use; one
// bound elsewhere is opened again.
int OpenSocket(RadHandle* h) {
  in_addr local = LocalAddress(h);
  // The socket is kept between tries and requests as long as the local address stays the same.
  if (h->fd >= 0 && h->boundTo.s_addr == local.s_addr) return 0;
  if (h->fd >= 0) close(h->fd);
  h->fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (h->fd < 0) return Fail(h, "Cannot create socket: %s", strerror(errno));
  sockaddr_in any;
  memset(&any, 0, sizeof any);
  // The port stays 0 from the memset, so the system picks a free one.
  any.sin_family = AF_INET;
  any.sin_addr = local;
  h->boundTo = local;
  if (bind(h->fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) return 0;
  // The error is recorded before close, which could change errno.
  Fail(h, "bind: %s", strerror(errno));
  close(h->fd);
  h->fd = -1;
  return -1;
}

// Signs the packet for the server in use; the Request Authenticator of an
// Access-Request is already in place. Other requests are signed as RFC 2866
// signs an Accounting-Request: MD5 over the packet with a zero authenticator
// and the secret.
void SignRequest(RadHandle* h, const RadServer& server) {
  unsigned char* packet = h->request;
  // The password is hidden before the Message-Authenticator is computed, since that covers the
  // hidden bytes. Both depend on the server's secret, so they are made again for every send.
  if (packet[kPosCode] == kRadAccessRequest && h->passwordLength != 0) HidePassword(h, server.secret);
  if (h->authenticatorPos != 0)
    MessageAuthenticator(packet + h->authenticatorPos, packet, h->requestLength, h->authenticatorPos,
                         packet + kPosAuthenticator, server.secret);
  if (packet[kPosCode] != kRadAccessRequest) {
    // On a repeated send the digest of the last one is still here, and it must not go into the new
    // one.
    memset(packet + kPosAuthenticator, 0, kAuthenticatorSize);
    Md5Over(packet + kPosAuthenticator, {{packet, h->requestLength}, {Bytes(server.secret), server.secret.size()}});
  }
}

// Sends to the server in use and waits for a datagram: 1 on a valid response,
// 0 on a time-out or an invalid datagram, -1 on a socket error.
int SendAndWait(RadHandle* h) {
  RadServer& server = h->servers[h->serverInUse];
  SignRequest(h, server);
  ssize_t sent = sendto(h->fd, h->request, h->requestLength, 0, reinterpret_cast<sockaddr*>(&server.address),
                        sizeof server.address);
  // Counted even when the send failed; otherwise the loop in rad_send_request could pick the same
  // server without end.
  ++server.tries;
  // A timeout of 5 gives 5000 milliseconds. If the packet did not go out whole, a wait of one
  // second spaces out the tries.
  long wait = sent == static_cast<ssize_t>(h->requestLength) ? server.timeout * 1000L : 1000L;
  int ready = WaitDescriptor(h->fd, /*forWriting=*/false, wait);
  if (ready < 0) return Fail(h, "select: %s", strerror(errno));
  if (ready == 0) return 0;
  unsigned char datagram[kPacketSize];
  sockaddr_in from;
  socklen_t fromLength = sizeof from;
  ssize_t got = recvfrom(h->fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (got < 0) return Fail(h, "recvfrom: %s", strerror(errno));
  return RadTakeResponse(h, datagram, static_cast<size_t>(got), from) ? 1 : 0;
}

// Servers within their dead time start with their tries used up, unless every
// server is: then all are tried.
void PassOverDeadServers(RadHandle* h, time_t now) {
  int dead = 0;
  // Each comparison adds 1 for a server whose dead time has not ended by now.
  for (int i = 0; i < h->serverCount; ++i) dead += h->servers[i].deadUntil > now;
  // With two servers and one dead, the dead one is marked as used up below; with both dead,
  // neither is, and the request still has somewhere to go.
  if (dead == h->serverCount) return;
  for (int i = 0; i < h->serverCount; ++i)
    if (h->servers[i].deadUntil > now) h->servers[i].tries = h->servers[i].maxTries;
}

// After an exchange: a server that used its tries without a valid answer
// starts its dead time; the one that answered is alive.
void NoteDeadServers(RadHandle* h, time_t start, int answered) {
  for (int i = 0; i < h->serverCount; ++i) {
    RadServer& server = h->servers[i];
    // A server already within its dead time keeps its old end: its tries may be at the maximum
    // only because PassOverDeadServers put them there. A dead time of 0 never starts one.
    if (i == answered) server.deadUntil = 0;
    else if (server.deadUntil <= start && server.deadTime > 0 && server.tries >= server.maxTries)
      server.deadUntil = time(nullptr) + server.deadTime;
  }
}

// The next server with tries left, the one in use first; false when none.
bool PickServer(RadHandle* h) {
  // The search begins at the server in use, so that one gets all its tries before the next: two
  // servers with 3 tries each are asked in the order 0, 0, 0, 1, 1, 1.
  for (int step = 0; step < h->serverCount; ++step) {
    int index = (h->serverInUse + step) % h->serverCount;
    if (h->servers[index].tries < h->servers[index].maxTries) {
      h->serverInUse = index;
      return true;
    }
  }
  return false;
}

}  // namespace

// Returns the code of the verified reply, whose attributes rad_get_attr then reads, or -1 with the
// reason in rad_strerror.
int rad_send_request(RadHandle* h) {
  if (h->kind == RadKind::kServer) return Denied(h);
  if (!h->requestCreated || CheckRequest(h) != 0) return -1;
  // The length is known only now that all attributes are in, and it must be in place before
  // signing, which covers it.
  Write16(h->request + kPosLength, h->requestLength);
  time_t start = time(nullptr);
  for (int i = 0; i < h->serverCount; ++i) h->servers[i].tries = 0;
  PassOverDeadServers(h, start);
  h->serverInUse = 0;
  while (PickServer(h)) {
    if (OpenSocket(h) != 0) return -1;
    int result = SendAndWait(h);
    // A socket error ends the request at once, unlike a time-out, after which the loop goes on to
    // the next try.
    if (result < 0) return -1;
    if (result > 0) {
      NoteDeadServers(h, start, h->serverInUse);
      return h->response[kPosCode];
    }
  }
  // No server has the index -1, so none counts as having answered.
  NoteDeadServers(h, start, -1);
  return Fail(h, "No valid RADIUS responses received");
}

// Everything is checked before the first byte is copied, so a refused datagram leaves the response
// held so far as it was.
bool RadTakeResponse(RadHandle* h, const unsigned char* data, size_t length, const sockaddr_in& from) {
  if (h->kind == RadKind::kServer) return false;
  const RadServer& server = h->servers[h->serverInUse];
  if (h->serverCount == 0 || !FromServer(from, server.address)) return false;
  if (length < kHeaderSize || length > kPacketSize) return false;
  size_t declared = Read16(data + kPosLength);
  // The declared length may be less than what arrived; the bytes beyond it are ignored here and in
  // the signature.
  if (declared < kHeaderSize || declared > length) return false;
  // RFC 2865 4.2: a response is matched to the pending request by its
  // identifier; one with another identifier answers another request.
  if (data[kPosIdent] != h->request[kPosIdent]) return false;
  if (!SignedBySecret(data, declared, h->request + kPosAuthenticator, server.secret)) return false;
  memcpy(h->response, data, declared);
  h->responseLength = declared;
  h->responsePos = kHeaderSize;
  return true;
}

int RadRequestIdentifier(const RadHandle* h) { return h->request[kPosIdent]; }

// Returns the attribute's type, 0 at the end or -1 when malformed. The value is not copied: it
// points into the handle and holds until another packet is accepted or the handle is closed.
int rad_get_attr(RadHandle* h, const void** value, size_t* length) {
  if (h->responsePos >= h->responseLength) return 0;
  const unsigned char* at = h->response + h->responsePos;
  size_t left = h->responseLength - h->responsePos;
  // At least two bytes must be left before the length byte is read, and the attribute must end
  // within the packet. The position does not move on failure, so another call fails again.
  if (left < 2 || at[1] < 2 || at[1] > left) return Fail(h, "Malformed attribute in response");
  *value = at + 2;
  *length = at[1] - 2u;
  // The bytes 1, 5, b, o, b give type 1 and length 3, and the position moves on by 5.
  h->responsePos += at[1];
  return at[0];
}

int rad_get_vendor_attr(uint32_t* vendor, const void** value, size_t* length) {
  const auto* bytes = static_cast<const unsigned char*>(*value);
  // Four bytes of vendor number, a type byte and a length byte must be there before the length
  // byte is read. The bytes 0, 0, 0, 9, 1, 5, a, b, c give vendor 9, type 1 and the value "abc".
  // On -1 the arguments stay unchanged.
  if (*length < 6 || bytes[5] < 2 || bytes[5] - 2u > *length - 6) return -1;
  *vendor = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  *value = bytes + 6;
  *length = bytes[5] - 2u;
  return bytes[4];
}

char* rad_cvt_string(const void* value, size_t length) {
  // The caller releases the text with free. A zero byte within the value ends the text early for
  // string functions.
  auto* text = static_cast<char*>(malloc(length + 1));
  if (text == nullptr) return nullptr;
  memcpy(text, value, length);
  text[length] = '\0';
  return text;
}

// The text lies in the handle: the next failure overwrites it and rad_close ends it.
const char* rad_strerror(RadHandle* h) { return h->error; }

ssize_t rad_request_authenticator(RadHandle* h, unsigned char* out, size_t length) {
  bool server = h->kind == RadKind::kServer;
  // A server handle answers with the authenticator of the request it received, a client handle
  // with that of the request it created; before that there is none to give.
  if (length < kAuthenticatorSize || !(server ? h->requestReceived : h->requestCreated)) return -1;
  memcpy(out, server ? h->receivedAuthenticator : h->request + kPosAuthenticator, kAuthenticatorSize);
  return static_cast<ssize_t>(kAuthenticatorSize);
}

const char* rad_server_secret(RadHandle* h) {
  if (h->serverCount == 0) return "";
  // This is the server last picked or, in a server handle, the client whose request was last
  // accepted. The pointer must not be used after rad_close.
  return h->servers[h->serverInUse].secret.c_str();
}

void rad_close(RadHandle* h) {
  if (h == nullptr) return;
  if (h->fd >= 0 && h->kind != RadKind::kServer) close(h->fd);
  // Freeing a string does not clear its memory, so the secrets are wiped before the handle is
  // deleted.
  for (RadServer& server : h->servers) WipeText(server.secret);
  OPENSSL_cleanse(h->password, sizeof h->password);
  OPENSSL_cleanse(h->request, sizeof h->request);
  delete h;
}

int RadFail(RadHandle* h, const char* format, const char* detail) { return Fail(h, format, detail); }

void RadNoteChapPassword(RadHandle* h) { h->hasChap = true; }

bool RadIsAccounting(const RadHandle* h) { return h->kind == RadKind::kAcct; }

namespace {

int FindClient(const RadHandle* h, const sockaddr_in& from) {
  // The port is not compared, because clients may send from any port. The first entry with the
  // address wins.
  for (int i = 0; i < h->serverCount; ++i)
    if (from.sin_family == AF_INET && h->servers[i].address.sin_addr.s_addr == from.sin_addr.s_addr) return i;
  return -1;
}

// Whether a request's authenticators verify with the client's secret: the
// Request Authenticator of an Accounting-Request (RFC 2866), the
// Message-Authenticator of any other request that holds one (RFC 2869).
bool RequestSigned(const unsigned char* packet, size_t length, const std::string& secret) {
  static const unsigned char kZero[16] = {0};
  long pos = FindMessageAuthenticator(packet, length);
  // The walk comes first for accounting too, so a request whose attributes do not fit together is
  // refused whatever its signature.
  if (pos < 0) return false;
  unsigned char expected[16];
  if (packet[kPosCode] == kRadAccountingRequest) {
    Md5Over(expected, {{packet, kPosAuthenticator},
                       {kZero, kAuthenticatorSize},
                       {packet + kHeaderSize, length - kHeaderSize},
                       {Bytes(secret), secret.size()}});
    return SameBytes(expected, packet + kPosAuthenticator, 16);
  }
  if (pos == 0) return true;
  MessageAuthenticator(expected, packet, length, static_cast<size_t>(pos), packet + kPosAuthenticator, secret);
  return SameBytes(expected, packet + pos, 16);
}

}  // namespace

// Returns the request's code, -1 for a handle of another kind, -2 for an unknown client and -3 for
// a request that is malformed or does not verify. The handle's packet state changes only on
// success.
int RadTakeRequest(RadHandle* h, const unsigned char* data, size_t length, const sockaddr_in& from) {
  if (h->kind != RadKind::kServer) return Denied(h);
  int client = FindClient(h, from);
  if (client < 0) {
    Fail(h, "Request from an unknown client %s", inet_ntoa(from.sin_addr));
    return -2;
  }
  // The length field is read only if a whole header arrived; otherwise 0 leads to the malformed
  // case below.
  size_t declared = length >= kHeaderSize ? Read16(data + kPosLength) : 0;
  if (length > kPacketSize || declared < kHeaderSize || declared > length) {
    Fail(h, "Malformed request");
    return -3;
  }
  if (!RequestSigned(data, declared, h->servers[client].secret)) {
    Fail(h, "Request from %s does not verify with its secret", inet_ntoa(from.sin_addr));
    return -3;
  }
  // Stored where a client keeps its reply, so that rad_get_attr reads requests in the same way.
  memcpy(h->response, data, declared);
  h->responseLength = declared;
  h->responsePos = kHeaderSize;
  memcpy(h->receivedAuthenticator, data + kPosAuthenticator, kAuthenticatorSize);
  // From here on this client's secret is used, also for signing the response.
  h->serverInUse = client;
  h->requestFrom = from;
  h->requestReceived = true;
  // An answer built for the request before must not go out for this one: rad_create_response has
  // to be called again first.
  h->requestCreated = false;
  return data[kPosCode];
}

int rad_receive_request(RadHandle* h) {
  if (h->kind != RadKind::kServer) return Denied(h);
  unsigned char datagram[kPacketSize];
  sockaddr_in from;
  socklen_t fromLength = sizeof from;
  ssize_t got = recvfrom(h->fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (got < 0) return Fail(h, "recvfrom: %s", strerror(errno));
  int code = RadTakeRequest(h, datagram, static_cast<size_t>(got), from);
  // The request may hold a password, and the handle has its own copy if it was accepted.
  OPENSSL_cleanse(datagram, sizeof datagram);
  return code;
}

int rad_create_response(RadHandle* h, int code) {
  if (h->kind != RadKind::kServer) return Denied(h);
  if (!h->requestReceived) return Fail(h, "No request received");
  h->request[kPosCode] = static_cast<unsigned char>(code);
  // The client matches the answer to its request by this identifier, taken from the request that
  // still lies in response.
  h->request[kPosIdent] = h->response[kPosIdent];
  memcpy(h->request + kPosAuthenticator, h->receivedAuthenticator, kAuthenticatorSize);
  h->requestLength = kHeaderSize;
  h->passwordLength = h->passwordPos = h->authenticatorPos = 0;
  h->hasChap = h->hasEap = false;
  h->requestCreated = true;
  return 0;
}

// RFC 2865 3: the Response Authenticator is the MD5 of the response with the
// Request Authenticator in place, followed by the secret; a
// Message-Authenticator is computed over the same form first.
int rad_send_response(RadHandle* h) {
  if (h->kind != RadKind::kServer) return Denied(h);
  if (!h->requestCreated) return Fail(h, "Please call rad_create_response() before sending");
  unsigned char* packet = h->request;
  const std::string& secret = h->servers[h->serverInUse].secret;
  Write16(packet + kPosLength, h->requestLength);
  // Sending the same response again finds the previous digest here, so the request's authenticator
  // is put back first.
  memcpy(packet + kPosAuthenticator, h->receivedAuthenticator, kAuthenticatorSize);
  if (h->authenticatorPos != 0)
    MessageAuthenticator(packet + h->authenticatorPos, packet, h->requestLength, h->authenticatorPos,
                         h->receivedAuthenticator, secret);
  // This comes last because it covers the Message-Authenticator and overwrites the authenticator
  // that both computations start from.
  Md5Over(packet + kPosAuthenticator, {{packet, h->requestLength}, {Bytes(secret), secret.size()}});
  ssize_t sent = sendto(h->fd, packet, h->requestLength, 0, reinterpret_cast<const sockaddr*>(&h->requestFrom),
                        sizeof h->requestFrom);
  if (sent < 0) return Fail(h, "sendto: %s", strerror(errno));
  // A datagram sent in part is of no use to the client, so it counts as a failure.
  if (static_cast<size_t>(sent) != h->requestLength) return Fail(h, "sendto: short write");
  return 0;
}
