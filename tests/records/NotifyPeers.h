#ifndef VANTREL_TESTS_RECORDS_NOTIFYPEERS_H
#define VANTREL_TESTS_RECORDS_NOTIFYPEERS_H

// The real receivers of notifications, run on loopback with private ports:
// Debian's exim4 as "sendmail" relaying to an aiosmtpd sink that keeps every
// message in a maildir, and snmptrapd with the installation's MIB module,
// logging every trap it receives. Each peer lives in a temporary folder of
// its own and is stopped by its destructor.

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/base/PollUntil.h"

namespace notifypeers {

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteWhole(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// A port nobody holds right now, as the kernel hands them out.
inline int FreePort(int type) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

inline bool TcpAccepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Polls until the condition holds, for at most the given time.
template <typename Condition>
bool WaitFor(Condition condition, int millis = 10000) {
  return PollUntil(condition, millis);
}

inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& output) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  FILE* out = freopen(output.c_str(), "a", stdout);
  if (out != nullptr) dup2(fileno(out), 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5000);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

// A folder of its own under /tmp, reachable by the mail system's account.
class Folder {
 public:
  explicit Folder(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + ".XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) mPath = pattern;
    chmod(mPath.c_str(), 0711);
  }
  ~Folder() {
    std::error_code ignored;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
  }
  std::string operator/(const std::string& name) const { return mPath + "/" + name; }

 private:
  std::string mPath;
};

// One message as the sink stored it: its header lines and its body.
struct Mail {
  std::map<std::string, std::string> headers;
  std::string body;
};

inline Mail ParseMail(const std::string& text) {
  Mail mail;
  size_t end = text.find("\n\n");
  std::string head = text.substr(0, end);
  mail.body = end == std::string::npos ? "" : text.substr(end + 2);
  std::istringstream lines(head);
  std::string line, name;
  while (std::getline(lines, line)) {
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) continue;  // continued header
    size_t colon = line.find(": ");
    if (colon != std::string::npos) mail.headers[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return mail;
}

// exim4 run with a configuration of its own (as root with -C) that relays
// every recipient to the sink; the wrapper script is what the program is told
// to use as sendmail. Delivery happens in the foreground (-odf), so a message
// is in the sink when sendmail returns.
class MailPeers {
 public:
  MailPeers() : mFolder("vantrel-mail") {
    mPort = FreePort(SOCK_STREAM);
    for (const char* sub : {"spool", "log", "sink", "sink/tmp", "sink/new", "sink/cur"})
      mkdir((mFolder / sub).c_str(), 0755);
    struct passwd* exim = getpwnam("Debian-exim");
    if (exim != nullptr)
      for (const char* sub : {"spool", "log"}) chown((mFolder / sub).c_str(), exim->pw_uid, exim->pw_gid);
    WriteWhole(mFolder / "exim.conf", EximConfig(), 0644);
    WriteWhole(Sendmail(), "#!/bin/sh\nexec /usr/sbin/exim4 -C " + (mFolder / "exim.conf") + " -odf \"$@\"\n", 0755);
    mSink = Spawn({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(mPort), "-c",
                   "aiosmtpd.handlers.Mailbox", mFolder / "sink"},
                  mFolder / "sink.out");
    mReady = WaitFor([this] { return TcpAccepts(mPort); });
  }
  ~MailPeers() { Stop(mSink); }

  bool Ready() const { return mReady; }
  std::string Sendmail() const { return mFolder / "sendmail"; }
  std::string Diagnostics() const { return ReadWhole(mFolder / "log/mainlog") + ReadWhole(mFolder / "sink.out"); }

  // The messages delivered so far, oldest first.
  std::vector<Mail> Messages() const {
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(mFolder / "sink/new"))
      files.emplace_back(entry.last_write_time(), entry.path().string());
    std::sort(files.begin(), files.end());
    std::vector<Mail> mails;
    for (const auto& file : files) mails.push_back(ParseMail(ReadWhole(file.second)));
    return mails;
  }
  void Clear() {
    for (const auto& entry : std::filesystem::directory_iterator(mFolder / "sink/new"))
      std::filesystem::remove(entry.path());
  }

 private:
  std::string EximConfig() const {
    std::string port = std::to_string(mPort);
    return "primary_hostname = vantrel.test\n"
           "qualify_domain = vantrel.test\n"
           "spool_directory = " +
           (mFolder / "spool") + "\n" + "log_file_path = " + (mFolder / "log") + "/%slog\n" +
           "exim_user = Debian-exim\nexim_group = Debian-exim\n"
           "trusted_users = root\n"
           "begin routers\n"
           "sink:\n  driver = manualroute\n  route_list = * 127.0.0.1\n  transport = to_sink\n  self = send\n"
           "begin transports\n"
           "to_sink:\n  driver = smtp\n  port = " +
           port + "\n  hosts_avoid_tls = *\n  allow_localhost\n" + "begin retry\n* * F,1m,1m\n";
  }

  Folder mFolder;
  int mPort = 0;
  pid_t mSink = -1;
  bool mReady = false;
};

// One trap as snmptrapd logged it: the port it came in on and its bindings.
struct Trap {
  int port = 0;
  std::string bindings;
};

// snmptrapd on three private UDP ports of 127.0.0.1, loading the MIB module
// from the given folder and logging one line per trap.
class TrapPeer {
 public:
  explicit TrapPeer(const std::string& mibFolder) : mFolder("vantrel-traps") {
    for (int& port : mPorts) port = FreePort(SOCK_DGRAM);
    mkdir((mFolder / "state").c_str(), 0700);
    WriteWhole(mFolder / "trapd.conf", "disableAuthorization yes\n", 0644);
    std::string listen;
    for (int port : mPorts)
      listen += (listen.empty() ? "" : ",") + std::string("udp:127.0.0.1:") + std::to_string(port);
    setenv("SNMP_PERSISTENT_DIR", (mFolder / "state").c_str(), 1);
    mPid = Spawn({"/usr/sbin/snmptrapd", "-f", "-C", "-c", mFolder / "trapd.conf", "-M", "+" + mibFolder, "-m",
                  "HALVORN-SNMP-MIB", "-Lf", mFolder / "traps.log", "-F", "TRAP %b|%V\t%v\n", listen},
                 mFolder / "trapd.out");
    mReady = WaitFor([this] { return ReadWhole(mFolder / "traps.log").find("NET-SNMP version") != std::string::npos; });
  }
  ~TrapPeer() { Stop(mPid); }

  bool Ready() const { return mReady; }
  int Port(int i) const { return mPorts[i]; }
  std::string Diagnostics() const { return ReadWhole(mFolder / "trapd.out") + ReadWhole(mFolder / "traps.log"); }

  std::vector<Trap> Traps() const {
    std::vector<Trap> traps;
    std::istringstream lines(ReadWhole(mFolder / "traps.log"));
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("TRAP ", 0) != 0) continue;
      Trap trap;
      size_t bar = line.find('|');
      size_t port = line.rfind(':', bar);
      trap.port = std::atoi(line.substr(port + 1, bar - port - 1).c_str());
      trap.bindings = line.substr(bar + 1);
      traps.push_back(trap);
    }
    return traps;
  }

 private:
  Folder mFolder;
  int mPorts[3] = {0, 0, 0};
  pid_t mPid = -1;
  bool mReady = false;
};

}  // namespace notifypeers

#endif
