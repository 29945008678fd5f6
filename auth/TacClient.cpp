#include "auth/TacClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "auth/AuthPeer.h"
#include "auth/SecretFile.h"
#include "auth/TacFields.h"
#include "base/cpMd5Internal.h"

namespace {

constexpr int kMaxServers = 10;
constexpr int kMaxAvs = 255;
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxBody = 8150;
constexpr size_t kMaxLine = 1023;
constexpr int kDefaultPort = 49;
constexpr int kDefaultTimeout = 3;
constexpr unsigned char kMajorVersion = 0xC0;
constexpr unsigned char kTypeAuthen = 1, kTypeAuthor = 2;
constexpr unsigned char kFlagUnencrypted = 1;
constexpr int kActionSendAuth = 4;
constexpr unsigned kLastClientSequence = 253;  // its reply is 254; sequence numbers never wrap

struct TacServer {
  sockaddr_in address;
  std::string secret;
  int timeout = kDefaultTimeout;
  bool singleConnection = false;
};

}  // namespace

struct tac_handle {
  TacServer servers[kMaxServers];
  int serverCount = 0;
  int serverInUse = 0;
  int fd = -1;
  bool singleMode = false;
  bool allowUnencrypted = false;

  unsigned char type = kTypeAuthen;
  unsigned char version = kMajorVersion;
  unsigned sequence = 0;  // of the last packet, sent or received
  unsigned char sessionId[4] = {0, 0, 0, 0};
  bool awaitingReply = false;
  unsigned char action = 0, privilege = 1, authenType = 0, service = 0;
  std::string user, port, remoteAddress, data, userMessage;
  std::string avs[kMaxAvs];

  unsigned char body[kMaxBody];
  size_t bodyLength = 0;
  std::string serverMessage, serverData;
  std::vector<std::string> replyAvs;

  char error[128] = "";
};

namespace {

int Fail(tac_handle* h, const char* format, ...) __attribute__((format(printf, 2, 3)));
int Fail(tac_handle* h, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(h->error, sizeof h->error, format, args);
  va_end(args);
  return -1;
}

void Disconnect(tac_handle* h) {
  if (h->fd >= 0) close(h->fd);
  h->fd = -1;
  h->singleMode = false;
}

void Put16(std::string& out, size_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}
unsigned Get16(const unsigned char* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3];
}

// RFC 8907 4.5: the body is XORed with a pad of chained MD5 digests over the
// session id, the secret, the version and the sequence number.
void Obfuscate(unsigned char* body, size_t length, const unsigned char sessionId[4], const std::string& secret,
               unsigned char version, unsigned char sequence) {
  unsigned char pad[16];
  for (size_t offset = 0; offset < length; offset += 16) {
    md5_ctxt context;
    md5_init(&context);
    md5_loop(&context, sessionId, 4);
    md5_loop(&context, reinterpret_cast<const unsigned char*>(secret.data()), static_cast<unsigned>(secret.size()));
    md5_loop(&context, &version, 1);
    md5_loop(&context, &sequence, 1);
    if (offset > 0) md5_loop(&context, pad, sizeof pad);
    md5_pad(&context);
    md5_result(pad, &context);
    for (size_t i = 0; i < 16 && offset + i < length; ++i) body[offset + i] ^= pad[i];
    OPENSSL_cleanse(&context, sizeof context);
  }
  OPENSSL_cleanse(pad, sizeof pad);
}

int SetText(tac_handle* h, std::string& field, const char* text) {
  WipeText(field);
  try {
    if (text != nullptr) field = text;
  } catch (const std::bad_alloc&) {
    return Fail(h, "Out of memory");
  }
  return 0;
}

char* CopyOf(tac_handle* h, const std::string& text) {
  auto* copy = static_cast<char*>(malloc(text.size() + 1));
  if (copy == nullptr) {
    Fail(h, "Out of memory");
    return nullptr;
  }
  memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace

tac_handle* tac_open() { return new (std::nothrow) tac_handle; }

void tac_allow_unencrypted(tac_handle* h, bool allow) { h->allowUnencrypted = allow; }

int tac_add_server(tac_handle* h, const char* host, int port, const char* secret, int timeout, int flags) {
  if (h->serverCount >= kMaxServers) return Fail(h, "Too many TACACS+ servers specified");
  if (*secret == '\0' && !h->allowUnencrypted)
    return Fail(h, "empty shared secret: bodies and passwords would travel in clear (TacAllowUnencrypted)");
  TacServer& server = h->servers[h->serverCount];
  memset(&server.address, 0, sizeof server.address);
  server.address.sin_family = AF_INET;
  if (!ResolveIPv4(host, server.address.sin_addr)) return Fail(h, "%s: host not found", host);
  server.address.sin_port = htons(static_cast<uint16_t>(port != 0 ? port : kDefaultPort));
  server.secret = secret;
  server.timeout = timeout;
  server.singleConnection = (flags & kTacSingleConnection) != 0;
  ++h->serverCount;
  return 0;
}

namespace {

bool ReadNumber(const std::string& text, long limit, long& value) {
  char* end = nullptr;
  errno = 0;
  value = strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && errno == 0 && value >= 0 && value <= limit;
}

// The server of a split line; errors are prefixed by who (the line's host
// field, never the secret that follows it).
int ConfigFields(tac_handle* h, const std::vector<std::string>& fields, const std::string& who) {
  if (fields.size() < 2) return Fail(h, "%s: missing shared secret", who.c_str());
  std::string host = fields[0];
  long port = 0, timeout = kDefaultTimeout;
  size_t colon = host.find(':');
  if (colon != std::string::npos) {
    if (!ReadNumber(host.substr(colon + 1), 65535, port)) return Fail(h, "%s: invalid port", who.c_str());
    host.erase(colon);
  }
  if (fields.size() > 2 && !ReadNumber(fields[2], 1000000, timeout))
    return Fail(h, "%s: invalid timeout", who.c_str());
  int flags = 0;
  if (fields.size() > 3) {
    if (fields[3] != "single-connection")
      return Fail(h, "%s: invalid option \"%s\"", who.c_str(), fields[3].c_str());
    flags = kTacSingleConnection;
  }
  if (tac_add_server(h, host.c_str(), static_cast<int>(port), fields[1].c_str(), static_cast<int>(timeout), flags) ==
      0)
    return 0;
  std::string reason = h->error;
  return Fail(h, "%s: %s", who.c_str(), reason.c_str());
}

}  // namespace

int tac_config(tac_handle* h, const char* line) {
  if (line == nullptr || *line == '\0') return 0;
  std::string text(line);
  std::string who = text.substr(0, text.find_first_of(" \t"));
  if (text.size() > kMaxLine) return Fail(h, "%s: line too long", who.c_str());
  std::vector<std::string> fields;
  Result split = TacSplitFields(text, 4, fields);
  int result = split.IsOk() ? ConfigFields(h, fields, who) : Fail(h, "%s: %s", who.c_str(), split.Message().c_str());
  WipeText(text);
  for (std::string& field : fields) WipeText(field);
  return result;
}

namespace {

void BeginRequest(tac_handle* h, unsigned char type, int action, int authenType, int service) {
  h->type = type;
  h->sequence = 0;
  h->awaitingReply = false;
  bool minorOne = (authenType >= 2 && authenType <= 5) || (type == kTypeAuthen && action == kActionSendAuth);
  h->version = kMajorVersion | (minorOne ? 1 : 0);
  h->action = static_cast<unsigned char>(action);
  h->privilege = 1;
  h->authenType = static_cast<unsigned char>(authenType);
  h->service = static_cast<unsigned char>(service);
  for (std::string* field : {&h->user, &h->port, &h->remoteAddress, &h->data, &h->userMessage}) WipeText(*field);
  for (std::string& av : h->avs) av.clear();
}

}  // namespace

int tac_create_authen(tac_handle* h, int action, int type, int service) {
  BeginRequest(h, kTypeAuthen, action, type, service);
  return 0;
}

int tac_create_author(tac_handle* h, int method, int type, int service) {
  BeginRequest(h, kTypeAuthor, method, type, service);
  return 0;
}

int tac_set_user(tac_handle* h, const char* text) { return SetText(h, h->user, text); }
int tac_set_msg(tac_handle* h, const char* text) { return SetText(h, h->userMessage, text); }

int tac_set_priv(tac_handle* h, int level) {
  if (level < 0 || level > 15) return Fail(h, "Attempt to set invalid privilege level");
  h->privilege = static_cast<unsigned char>(level);
  return 0;
}

int tac_set_av(tac_handle* h, int index, const char* text) {
  if (index < 0 || index >= kMaxAvs) return -1;
  return SetText(h, h->avs[index], text);
}

int tac_set_port(tac_handle* h, const char* text) { return SetText(h, h->port, text); }
int tac_set_rem_addr(tac_handle* h, const char* text) { return SetText(h, h->remoteAddress, text); }

int tac_set_data(tac_handle* h, const void* data, size_t length) {
  WipeText(h->data);
  try {
    if (data != nullptr) h->data.assign(static_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    return Fail(h, "Out of memory");
  }
  return 0;
}

void tac_clear_avs(tac_handle* h) {
  for (std::string& av : h->avs) WipeText(av);
}

namespace {

// Appends the 8-bit length of each field; false when one is too long.
bool PutShortLengths(tac_handle* h, std::string& body, std::initializer_list<const std::string*> fields) {
  for (const std::string* field : fields) {
    if (field->size() > 255) {
      Fail(h, "Field too long");
      return false;
    }
    body += static_cast<char>(field->size());
  }
  return true;
}

bool AuthenBody(tac_handle* h, std::string& body) {
  if (h->sequence == 0) {  // START
    body = {static_cast<char>(h->action), static_cast<char>(h->privilege), static_cast<char>(h->authenType),
            static_cast<char>(h->service)};
    if (!PutShortLengths(h, body, {&h->user, &h->port, &h->remoteAddress, &h->data})) return false;
    body += h->user + h->port + h->remoteAddress + h->data;
    return true;
  }
  if (h->userMessage.size() > 65535 || h->data.size() > 65535) return Fail(h, "Field too long") == 0;
  body.clear();
  Put16(body, h->userMessage.size());
  Put16(body, h->data.size());
  body += '\0';
  body += h->userMessage + h->data;
  return true;
}

bool AuthorBody(tac_handle* h, std::string& body) {
  std::vector<const std::string*> args;
  for (const std::string& av : h->avs)
    if (!av.empty()) args.push_back(&av);
  body = {static_cast<char>(h->action), static_cast<char>(h->privilege), static_cast<char>(h->authenType),
          static_cast<char>(h->service)};
  if (!PutShortLengths(h, body, {&h->user, &h->port, &h->remoteAddress})) return false;
  body += static_cast<char>(args.size());
  for (const std::string* arg : args)
    if (!PutShortLengths(h, body, {arg})) return false;
  body += h->user + h->port + h->remoteAddress;
  for (const std::string* arg : args) body += *arg;
  return true;
}

int Connect(tac_handle* h);
int WriteAll(tac_handle* h, const std::string& bytes);

// Sends the next packet of the request; the body is wiped after use, as it
// may hold a password.
int SendPacket(tac_handle* h) {
  if (h->awaitingReply) return Fail(h, "Attempt to send message out of sequence");
  if (h->sequence + 1 > kLastClientSequence) return Fail(h, "Sequence number overflow");
  std::string body;
  bool built = h->type == kTypeAuthen ? AuthenBody(h, body) : AuthorBody(h, body);
  if (!built) return -1;
  if (body.size() > kMaxBody) {
    WipeText(body);
    return Fail(h, "Message too long");
  }
  if (h->fd < 0 && Connect(h) != 0) return -1;
  if (++h->sequence == 1 && !SystemRandomBytes(h->sessionId, sizeof h->sessionId))
    return Fail(h, "Cannot read the system's random source");
  const TacServer& server = h->servers[h->serverInUse];
  std::string packet = {static_cast<char>(h->version), static_cast<char>(h->type), static_cast<char>(h->sequence),
                        static_cast<char>((server.secret.empty() ? kFlagUnencrypted : 0) |
                                          (h->singleMode ? kTacSingleConnection : 0))};
  packet.append(reinterpret_cast<const char*>(h->sessionId), 4);
  packet += static_cast<char>(body.size() >> 24);
  packet += static_cast<char>(body.size() >> 16);
  Put16(packet, body.size());
  if (!server.secret.empty())
    Obfuscate(reinterpret_cast<unsigned char*>(&body[0]), body.size(), h->sessionId, server.secret, h->version,
              static_cast<unsigned char>(h->sequence));
  packet += body;
  WipeText(body);
  int written = WriteAll(h, packet);
  WipeText(packet);
  if (written != 0) return -1;
  h->awaitingReply = true;
  return 0;
}

long TimeoutMillis(const tac_handle* h) { return h->servers[h->serverInUse].timeout * 1000L; }

// Waits for a connect in progress and confirms it; 0 or -1.
int FinishConnect(tac_handle* h, int fd, int timeout) {
  int ready = WaitDescriptor(fd, /*forWriting=*/true, timeout * 1000L);
  if (ready < 0) return Fail(h, "select: %s", strerror(errno));
  if (ready == 0) return Fail(h, "connect: timed out");
  sockaddr_in peer;
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return 0;
  if (errno != ENOTCONN) return Fail(h, "getpeername: %s", strerror(errno));
  int pending = 0;
  socklen_t pendingLength = sizeof pending;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pendingLength);
  return Fail(h, "connect: %s", strerror(pending));
}

// Connects to one server within its time-out; 0 or -1.
int ConnectTo(tac_handle* h, const TacServer& server) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Fail(h, "Cannot create socket: %s", strerror(errno));
  int flags = fcntl(fd, F_GETFL);
  int result = 0;
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    result = Fail(h, "Cannot set non-blocking mode on socket: %s", strerror(errno));
  else if (connect(fd, reinterpret_cast<const sockaddr*>(&server.address), sizeof server.address) != 0)
    result = errno == EINPROGRESS ? FinishConnect(h, fd, server.timeout) : Fail(h, "connect: %s", strerror(errno));
  if (result != 0) {
    close(fd);
    return -1;
  }
  h->fd = fd;
  h->singleMode = server.singleConnection;
  return 0;
}

int Connect(tac_handle* h) {
  if (h->serverCount == 0) return Fail(h, "No TACACS+ servers specified");
  for (int step = 0; step < h->serverCount; ++step) {
    int index = (h->serverInUse + step) % h->serverCount;
    if (ConnectTo(h, h->servers[index]) == 0) {
      h->serverInUse = index;
      return 0;
    }
  }
  return -1;
}

using Clock = std::chrono::steady_clock;

long MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<long>(left) : 0;
}

int WriteAll(tac_handle* h, const std::string& bytes) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(TimeoutMillis(h));
  for (size_t done = 0; done < bytes.size();) {
    int ready = WaitDescriptor(h->fd, /*forWriting=*/true, MillisLeft(deadline));
    if (ready <= 0) return Fail(h, ready == 0 ? "Network write timed out" : "Network write error: %s", strerror(errno));
    ssize_t sent = send(h->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno != EAGAIN && errno != EINTR) return Fail(h, "Network write error: %s", strerror(errno));
    if (sent > 0) done += static_cast<size_t>(sent);
  }
  return 0;
}

int ReadAll(tac_handle* h, unsigned char* out, size_t length, Clock::time_point deadline) {
  for (size_t done = 0; done < length;) {
    int ready = WaitDescriptor(h->fd, /*forWriting=*/false, MillisLeft(deadline));
    if (ready <= 0) return Fail(h, ready == 0 ? "Network read timed out" : "Network read error: %s", strerror(errno));
    ssize_t got = recv(h->fd, out + done, length - done, 0);
    if (got == 0) return Fail(h, "unexpected EOF from server");
    if (got < 0 && errno != EAGAIN && errno != EINTR) return Fail(h, "Network read error: %s", strerror(errno));
    if (got > 0) done += static_cast<size_t>(got);
  }
  return 0;
}

int CheckHeader(tac_handle* h, const unsigned char* header) {
  if (memcmp(header + 4, h->sessionId, 4) != 0) return Fail(h, "Invalid session ID in received message");
  if (header[1] != h->type) return Fail(h, "Invalid type in received message (got %u, expected %u)", header[1], h->type);
  uint32_t length = Get32(header + 8);
  if (length > kMaxBody)
    return Fail(h, "Received message too large (%u > %u)", length, static_cast<unsigned>(kMaxBody));
  if (header[2] != h->sequence + 1)
    return Fail(h, "Invalid sequence number in received message (got %u, expected %u)", header[2], h->sequence + 1);
  return 0;
}

// Takes one text of the body at *at; false when it runs past the end.
bool TakeField(tac_handle* h, const char* name, size_t length, size_t& at, std::string& out) {
  if (at + length > h->bodyLength) {
    Fail(h, "Invalid length field in %s response from server (%lu > %lu)", name,
         static_cast<unsigned long>(at + length), static_cast<unsigned long>(h->bodyLength));
    return false;
  }
  out.assign(reinterpret_cast<const char*>(h->body) + at, length);
  at += length;
  return true;
}

int EndExpected(tac_handle* h, size_t end) {
  return Fail(h, "Invalid length field in response from server: end expected at %u, response length %u",
              static_cast<unsigned>(end), static_cast<unsigned>(h->bodyLength));
}

// Reads the reply body's fields: server message, data and, for an
// authorisation, the AVs.
int ParseBody(tac_handle* h) {
  const unsigned char* b = h->body;
  size_t fixed = h->type == kTypeAuthor && h->bodyLength >= 2 ? 6u + b[1] : 6u;
  if (h->bodyLength < fixed) return EndExpected(h, fixed);
  size_t at = fixed;
  h->replyAvs.clear();
  if (!TakeField(h, "msg", Get16(b + 2), at, h->serverMessage) || !TakeField(h, "data", Get16(b + 4), at, h->serverData))
    return -1;
  for (size_t i = 0; h->type == kTypeAuthor && i < b[1]; ++i) {
    std::string name = "av-pair-" + std::to_string(i), av;
    if (!TakeField(h, name.c_str(), b[6 + i], at, av)) return -1;
    h->replyAvs.push_back(av);
  }
  return at == h->bodyLength ? 0 : EndExpected(h, at);
}

bool AsksForMore(const tac_handle* h) {
  unsigned status = h->body[0];
  return h->type == kTypeAuthen &&
         (status == kTacAuthenGetData || status == kTacAuthenGetUser || status == kTacAuthenGetPass);
}

int TakeBody(tac_handle* h, const unsigned char* header, const unsigned char* body, size_t length) {
  memcpy(h->body, body, length);
  h->bodyLength = length;
  const std::string& secret = h->servers[h->serverInUse].secret;
  if (!secret.empty()) Obfuscate(h->body, length, h->sessionId, secret, header[0], header[2]);
  if ((header[3] & kTacSingleConnection) == 0) h->singleMode = false;
  h->awaitingReply = false;
  h->sequence = header[2];
  return ParseBody(h);
}

// Reads and judges the reply to the packet just sent; the connection is kept
// only in single-connection mode or while the server asks for more input.
int ReceiveReply(tac_handle* h) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(TimeoutMillis(h));
  unsigned char header[kHeaderSize];
  unsigned char body[kMaxBody];
  int result = ReadAll(h, header, sizeof header, deadline);
  if (result == 0) result = CheckHeader(h, header);
  if (result == 0) result = ReadAll(h, body, Get32(header + 8), deadline);
  if (result == 0) result = TakeBody(h, header, body, Get32(header + 8));
  OPENSSL_cleanse(body, sizeof body);
  if (result != 0 || (!h->singleMode && !AsksForMore(h))) Disconnect(h);
  if (result != 0) h->awaitingReply = false;
  return result;
}

int Exchange(tac_handle* h, unsigned char type) {
  if (h->serverCount == 0) return Fail(h, "No TACACS+ servers specified");
  if (h->type != type) return Fail(h, "Attempt to send message out of sequence");
  if (SendPacket(h) != 0) {
    Disconnect(h);
    return -1;
  }
  if (ReceiveReply(h) != 0) return -1;
  unsigned second = type == kTypeAuthen ? h->body[1] : static_cast<unsigned>(h->replyAvs.size());
  return h->body[0] | second << 8;
}

}  // namespace

int tac_send_authen(tac_handle* h) { return Exchange(h, kTypeAuthen); }
int tac_send_author(tac_handle* h) { return Exchange(h, kTypeAuthor); }

char* tac_get_msg(tac_handle* h) { return CopyOf(h, h->serverMessage); }

char* tac_get_data(tac_handle* h, size_t* length) {
  *length = h->serverData.size();
  return CopyOf(h, h->serverData);
}

char* tac_get_av(tac_handle* h, int index) {
  if (index < 0 || static_cast<size_t>(index) >= h->replyAvs.size()) return nullptr;
  return CopyOf(h, h->replyAvs[index]);
}

char* tac_get_av_value(tac_handle* h, const char* name) {
  size_t length = strlen(name);
  if (length == 0) return nullptr;
  for (const std::string& av : h->replyAvs) {
    if (av.compare(0, length, name) != 0) continue;
    size_t at = av.find_first_not_of(" \t", length);
    if (at == std::string::npos || (av[at] != '=' && av[at] != '*')) continue;
    at = av.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || av[at] == '=' || av[at] == '*') continue;
    return CopyOf(h, av.substr(at));
  }
  return nullptr;
}

const char* tac_strerror(tac_handle* h) { return h->error; }

void tac_close(tac_handle* h) {
  if (h == nullptr) return;
  Disconnect(h);
  for (TacServer& server : h->servers) WipeText(server.secret);
  for (std::string* field : {&h->user, &h->port, &h->remoteAddress, &h->data, &h->userMessage, &h->serverData})
    WipeText(*field);
  OPENSSL_cleanse(h->body, sizeof h->body);
  delete h;
}

void TacPrepareForReply(tac_handle* h, bool authorization, unsigned sessionId) {
  h->type = authorization ? kTypeAuthor : kTypeAuthen;
  h->sequence = 1;
  for (int i = 0; i < 4; ++i) h->sessionId[i] = static_cast<unsigned char>(sessionId >> (24 - 8 * i));
  h->awaitingReply = true;
}

int TacTakeReply(tac_handle* h, const unsigned char* packet, size_t length) {
  if (length < kHeaderSize) return Fail(h, "unexpected EOF from server");
  if (CheckHeader(h, packet) != 0) return -1;
  uint32_t bodyLength = Get32(packet + 8);
  if (length - kHeaderSize < bodyLength) return Fail(h, "unexpected EOF from server");
  return TakeBody(h, packet, packet + kHeaderSize, bodyLength);
}
