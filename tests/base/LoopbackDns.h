#ifndef VANTREL_TESTS_BASE_LOOPBACKDNS_H
#define VANTREL_TESTS_BASE_LOOPBACKDNS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// A DNS server on loopback for the tests of name lookups. The answer function
// gets each query's name and type and fills the reply's flags, answer count
// and answer records (AddRecord); when it answers false the query is never
// answered, as by a server that has gone away. Made, it becomes the only
// server of this thread's resolver until it ends.
class LoopbackDns {
 public:
  struct Reply {
    unsigned int flags = 0x8180;  // a response, recursion desired and available
    unsigned int count = 0;
    std::string records;
  };
  using Answerer = std::function<bool(const std::string& name, unsigned int type, Reply& reply)>;

  explicit LoopbackDns(Answerer answer) : mAnswer(std::move(answer)) {
    mSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof mAddress;
    getsockname(mSocket, reinterpret_cast<sockaddr*>(&mAddress), &length);
    timeval wait = {0, 100000};
    setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    mThread = std::thread([this] { Serve(); });
    res_init();
    _res.nscount = 1;
    _res.nsaddr_list[0] = mAddress;
    _res.retrans = 1;
    _res.retry = 1;
  }
  ~LoopbackDns() {
    mStop = true;
    mThread.join();
    close(mSocket);
    res_init();
  }

  // One record for the question's name: type, class IN, a TTL of 3600.
  static void AddRecord(std::string& out, unsigned int type, const std::string& data) {
    out += "\xc0\x0c";
    Put16(out, type);
    Put16(out, 1);
    out += std::string("\0\0\x0e\x10", 4);
    Put16(out, static_cast<unsigned int>(data.size()));
    out += data;
  }

 private:
  static void Put16(std::string& out, unsigned int value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
  }

  // The reply to a query; empty for none.
  std::string Answer(const std::string& query) {
    size_t end = 12;
    std::string name;
    while (end < query.size() && query[end] != 0) {
      size_t label = static_cast<unsigned char>(query[end]);
      name += (name.empty() ? "" : ".") + query.substr(end + 1, label);
      end += label + 1;
    }
    if (end + 5 > query.size()) return "";
    const unsigned int type = (static_cast<unsigned char>(query[end + 1]) << 8) | static_cast<unsigned char>(query[end + 2]);
    end += 5;  // the root label, type and class
    Reply reply;
    if (!mAnswer(name, type, reply)) return "";
    std::string out = query.substr(0, 2);
    Put16(out, reply.flags);
    Put16(out, 1);
    Put16(out, reply.count);
    out += std::string(4, '\0');
    return out + query.substr(12, end - 12) + reply.records;
  }

  void Serve() {
    while (!mStop) {
      char buffer[512];
      sockaddr_in peer;
      socklen_t length = sizeof peer;
      ssize_t n = recvfrom(mSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
      if (n < 12) continue;
      std::string reply = Answer(std::string(buffer, static_cast<size_t>(n)));
      if (!reply.empty()) sendto(mSocket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
    }
  }

  Answerer mAnswer;
  int mSocket;
  sockaddr_in mAddress;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

#endif
