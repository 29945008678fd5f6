#ifndef VANTREL_DEVICES_INETD_H
#define VANTREL_DEVICES_INETD_H

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "base/Result.h"

// One service of the super-server that owns the TFTP port.
struct InetdService {
  std::string host = "*";
  std::string service;  // name or number; the program for RPC, the path for Unix domain
  int socketType = -1;  // none while the line named no known type
  int family = AF_INET;
  std::string protocol;
  unsigned rpcProgram = 0, rpcLowVersion = 0, rpcHighVersion = 0;  // RPC when the lowest is not 0
  bool wait = false;
  pid_t running = 0;  // the server process of a wait service while it runs
  bool checked = false;
  unsigned maximum = 0;
  std::string user, group;
  std::string server;
  std::vector<std::string> arguments;
  // What reading the line noted while keeping it (a bad max field).
  std::string warning;
  int fd = -1;
  sockaddr_storage address = {};
  socklen_t addressLength = 0;
  unsigned count = 0;
  time_t windowStart = 0;

  bool IsRpc() const { return rpcLowVersion != 0; }
};

// The built-in configuration: the TFTP service.
extern const char kInetdServiceLine[];

// Reads a configuration line in the usual super-server form
// ([host:]service type protocol wait[.max] user[:group] server arguments...)
// into one entry whose host is still a text. Refused, with the reason, for a
// line to skip; not found, without a message, for a comment or a blank line.
// A bad max field keeps the line and leaves its warning in the entry.
Result ParseInetdLine(const std::string& line, unsigned defaultMaximum, InetdService& out);

// The lines of one configuration pass, read in order: a line of only a host
// part sets the default host of the lines after it; a host list gives an
// entry per address of each host. Messages for skipped lines and bad fields
// go to messages.
class InetdConfigReader {
 public:
  explicit InetdConfigReader(unsigned defaultMaximum) : mDefaultMaximum(defaultMaximum) {}
  std::vector<InetdService> Read(const std::string& line, std::vector<std::string>& messages);

 private:
  void Resolve(const InetdService& entry, const std::string& host, std::vector<InetdService>& out,
               std::vector<std::string>& messages) const;
  unsigned mDefaultMaximum;
  std::string mDefaultHost = "*";
};

// The -R value in C notation (decimal, 0 octal, 0x hexadecimal): positive and
// nothing after it.
bool ParseInvocationRate(const char* text, unsigned& out);
// Counts one invocation at now; false when the service reached its maximum
// within 60 seconds of its window's start (the count then starts again).
bool CountInvocation(InetdService& service, time_t now);
// The debug trace line of an entry.
void print_service(FILE* out, const char* label, const InetdService& service);

// Where the daemon's configuration and servers come from. The built-in
// configuration is kInetdServiceLine with the TFTP server; a program that
// serves more (the tests) sets its lines and the entry point of each server
// path before inetdmain. A source is read at the start and on every SIGHUP.
using InetdConfigSource = std::function<std::vector<std::string>()>;
using InetdServerEntry = void (*)(char** argv);
void InetdSetConfiguration(InetdConfigSource source);
void InetdSetServerEntry(const std::string& serverPath, InetdServerEntry entry);

// The daemon: options -d (serve in this process, one request) and -R rate.
// Never returns.
[[noreturn]] void inetdmain(int argc, char** argv);

#endif
