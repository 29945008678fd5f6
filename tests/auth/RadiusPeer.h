#ifndef VANTREL_TESTS_AUTH_RADIUSPEER_H
#define VANTREL_TESTS_AUTH_RADIUSPEER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/cpFile.h"
#include "tests/records/NotifyPeers.h"

// A shared secret with a space, which a server line has to quote.
inline constexpr char kRadiusSecret[] = "two words";

// Debian's freeradius on a loopback port of its own, with a configuration
// written into dir: one client (127.0.0.1) sharing secret, the users file text
// given, and a user "chal" whom every request is answered with an
// Access-Challenge; accounting requests are answered on a port of their own
// (AcctPort). Runs in the foreground with its debug output in
// dir/freeradius.out until the object goes.
class FreeRadiusPeer {
 public:
  FreeRadiusPeer(const std::string& dir, const std::string& secret, const std::string& users) : mDir(dir) {
    for (int attempt = 0; attempt < 3 && mPid <= 0; ++attempt) {
      mPort = notifypeers::FreePort(SOCK_DGRAM);
      mAcctPort = notifypeers::FreePort(SOCK_DGRAM);
      cpWriteTextFile((dir + "/users").c_str(), users, false);
      cpWriteTextFile((dir + "/radiusd.conf").c_str(), Config(secret), false);
      Start();
    }
  }
  ~FreeRadiusPeer() { notifypeers::Stop(mPid); }
  FreeRadiusPeer(const FreeRadiusPeer&) = delete;
  FreeRadiusPeer& operator=(const FreeRadiusPeer&) = delete;

  bool Running() const { return mPid > 0; }
  int Port() const { return mPort; }
  int AcctPort() const { return mAcctPort; }
  std::string Output() const {
    std::string text;
    cpReadTextFile(text, mDir + "/freeradius.out");
    return text;
  }

 private:
  std::string Config(const std::string& secret) const {
    const std::string& d = mDir;
    return "prefix = /usr\nexec_prefix = /usr\nsysconfdir = /etc\nlocalstatedir = /var\nsbindir = /usr/sbin\n"
           "confdir = " + d + "\nraddbdir = " + d + "\nlogdir = " + d + "\nrun_dir = " + d + "\ndb_dir = " + d +
           "\nlibdir = /usr/lib/freeradius\npidfile = " + d + "/radiusd.pid\nname = radiusd\n"
           "max_request_time = 30\ncleanup_delay = 0\nmax_requests = 1024\nhostname_lookups = no\n"
           "log {\n destination = files\n file = " + d + "/radius.log\n}\n"
           "security {\n allow_core_dumps = no\n max_attributes = 200\n reject_delay = 0\n status_server = no\n}\n"
           "client local {\n ipaddr = 127.0.0.1\n secret = \"" + secret + "\"\n}\n"
           "modules {\n files {\n  filename = " + d + "/users\n }\n pap {\n }\n"
           " always handled {\n  rcode = handled\n }\n always recorded {\n  rcode = ok\n }\n}\n"
           "server default {\n listen {\n  type = auth\n  ipaddr = 127.0.0.1\n  port = " + std::to_string(mPort) +
           "\n }\n listen {\n  type = acct\n  ipaddr = 127.0.0.1\n  port = " + std::to_string(mAcctPort) +
           "\n }\n authorize {\n  if (&User-Name == \"chal\") {\n   update reply {\n    &State := 0x0102\n   }\n"
           "   update control {\n    &Response-Packet-Type := Access-Challenge\n   }\n   handled\n  }\n"
           "  files\n  pap\n }\n authenticate {\n  Auth-Type PAP {\n   pap\n  }\n }\n"
           " preacct {\n  recorded\n }\n accounting {\n  recorded\n }\n}\n";
  }

  // Starts the server and waits up to ten seconds for it to listen; a server
  // that ends before (its port taken meanwhile) leaves mPid at 0.
  void Start() {
    pid_t pid = notifypeers::Spawn({"/usr/sbin/freeradius", "-X", "-d", mDir, "-n", "radiusd"},
                                   mDir + "/freeradius.out");
    bool ended = false;
    auto ready = [&] { return Output().find("Ready to process requests") != std::string::npos; };
    notifypeers::WaitFor([&] { return ready() || (ended = waitpid(pid, nullptr, WNOHANG) == pid); });
    if (ended) return;
    if (ready()) mPid = pid;
    else notifypeers::Stop(pid);
  }

  std::string mDir;
  int mPort = 0;
  int mAcctPort = 0;
  pid_t mPid = -1;
};

// A RADIUS server of the test's own on loopback, for what freeradius will not
// do: it answers every Access-Request according to its mode, signing with
// OpenSSL's MD5 (not the client's), and counts the requests it received.
class FakeRadiusPeer {
 public:
  // kWrongIdentifier: a correctly signed Access-Accept that carries the next
  // identifier, as the answer to another request would.
  enum Mode { kSilent, kAccept, kWrongSecret, kFromOtherPort, kBadMessageAuthenticator, kWrongIdentifier };

  // Port 0 takes any free port; with another the peer may fail to bind (Bound).
  FakeRadiusPeer(Mode mode, const std::string& secret, int port = 0) : mMode(mode), mSecret(secret) {
    mFd = Bind(port);
    mOther = Bind(0);
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    if (mFd >= 0) mThread = std::thread([this] { Serve(); });
  }
  ~FakeRadiusPeer() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
    if (mFd >= 0) close(mFd);
    close(mOther);
  }
  FakeRadiusPeer(const FakeRadiusPeer&) = delete;
  FakeRadiusPeer& operator=(const FakeRadiusPeer&) = delete;

  bool Bound() const { return mFd >= 0; }
  int Port() const { return mPort; }
  int Requests() const { return mRequests; }
  // The Request Authenticators of the requests so far, in hex.
  std::vector<std::string> Authenticators() {
    std::lock_guard<std::mutex> hold(mLock);
    return mAuthenticators;
  }

 private:
  static int Bind(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
  }

  static void Md5(unsigned char* out, const std::vector<std::string>& parts) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    for (const std::string& part : parts) EVP_DigestUpdate(context, part.data(), part.size());
    EVP_DigestFinal_ex(context, out, nullptr);
    EVP_MD_CTX_free(context);
  }

  // An Access-Accept with a Cisco AV-pair, signed with the secret.
  std::string Accept(const std::string& request, const std::string& secret) const {
    std::string pair = "shell:priv-lvl=15";
    std::string vendor = std::string("\0\0\0\x09\x01", 5) + static_cast<char>(pair.size() + 2) + pair;
    std::string attributes = std::string(1, 26) + static_cast<char>(vendor.size() + 2) + vendor;
    char identifier = mMode == kWrongIdentifier ? static_cast<char>(request[1] + 1) : request[1];
    std::string header = std::string(1, 2) + identifier;
    size_t length = 20 + attributes.size();
    header += static_cast<char>(length >> 8);
    header += static_cast<char>(length & 0xFF);
    unsigned char authenticator[16];
    Md5(authenticator, {header, request.substr(4, 16), attributes, secret});
    return header + std::string(reinterpret_cast<char*>(authenticator), 16) + attributes;
  }

  std::string Answer(const std::string& request) const {
    if (mMode == kWrongSecret) return Accept(request, mSecret + "x");
    if (mMode != kBadMessageAuthenticator) return Accept(request, mSecret);
    // A Message-Authenticator that no secret produced, under a correct Response Authenticator.
    std::string reply = Accept(request, mSecret) + std::string("\x50\x12", 2) + std::string(16, 'M');
    reply[3] = static_cast<char>(reply.size());
    unsigned char authenticator[16];
    Md5(authenticator, {reply.substr(0, 4), request.substr(4, 16), reply.substr(20), mSecret});
    return reply.substr(0, 4) + std::string(reinterpret_cast<char*>(authenticator), 16) + reply.substr(20);
  }

  void Remember(const std::string& authenticator) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : authenticator) (hex += kHex[byte >> 4]) += kHex[byte & 15];
    std::lock_guard<std::mutex> hold(mLock);
    mAuthenticators.push_back(hex);
  }

  void Serve() {
    while (!mStop) {
      pollfd ready = {mFd, POLLIN, 0};
      if (poll(&ready, 1, 50) != 1) continue;
      char buffer[4096];
      sockaddr_in from = {};
      socklen_t length = sizeof from;
      ssize_t got = recvfrom(mFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got < 20) continue;
      ++mRequests;
      Remember(std::string(buffer + 4, 16));
      if (mMode == kSilent) continue;
      std::string reply = Answer(std::string(buffer, static_cast<size_t>(got)));
      int out = mMode == kFromOtherPort ? mOther : mFd;
      sendto(out, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }

  Mode mMode;
  std::string mSecret;
  int mFd = -1;
  int mOther = -1;
  int mPort = 0;
  std::atomic<int> mRequests{0};
  std::atomic<bool> mStop{false};
  std::mutex mLock;
  std::vector<std::string> mAuthenticators;
  std::thread mThread;
};

#endif
