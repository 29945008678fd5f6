#ifndef VANTREL_TESTS_DEVICES_TFTPTESTUTIL_H
#define VANTREL_TESTS_DEVICES_TFTPTESTUTIL_H

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/cpConfig.h"
#include "devices/Inetd.h"
#include "devices/TFTPControl.h"
#include "devices/TFTPPacket.h"

namespace tftptest {

// A private pair of TFTP folders, owned by the web-server account as the
// transfer processes need them, and the setting that points the program there.
class TFTPRoot {
 public:
  TFTPRoot() {
    char pattern[] = "/tmp/vantrel-tftp.XXXXXX";
    if (!mkdtemp(pattern)) return;
    mDir = pattern;
    chmod(mDir.c_str(), 0755);
    for (const char* folder : {"/tftp", "/tftpcontrol"}) {
      std::string path = mDir + folder;
      mkdir(path.c_str(), 0755);
      if (passwd* web = getpwnam("webservd")) (void)!chown(path.c_str(), web->pw_uid, web->pw_gid);
    }
    gConfig.SetConfigValue("tftpRootDir", mDir);
  }
  ~TFTPRoot() {
    std::string command = "rm -rf '" + mDir + "'";
    if (!mDir.empty()) (void)!system(command.c_str());
  }
  const std::string& Dir() const { return mDir; }
  std::string Control() const { return Read(TFTPControlDir() + "tftpcontrol"); }
  // A staged file for a device to read: open to others, as the drivers leave it.
  std::string Stage(const std::string& name, const std::string& contents) const {
    std::string path = TFTPStageDir() + name;
    std::ofstream(path, std::ios::binary) << contents;
    chmod(path.c_str(), 0644);
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string mDir;
};

// Appends a permission to the control file as the drivers' setup would: a
// host name as the numeric address it resolves to (left as it is when it
// does not resolve).
inline void Permit(bool put, const std::string& path, const std::string& address, long long expiry) {
  std::string stored = address;
  sockaddr_in6 resolved;
  if (TFTPResolveAddress(resolved, address.c_str())) TFTPAddressText(stored, resolved);
  std::ofstream(TFTPControlDir() + "tftpcontrol", std::ios::app)
      << (put ? "put," : "get,") << path << "," << stored << "," << expiry << "\n";
}

inline std::string Packet(int opcode, const std::vector<std::string>& strings) {
  std::string packet(2, '\0');
  packet[0] = static_cast<char>(opcode >> 8);
  packet[1] = static_cast<char>(opcode);
  for (const std::string& text : strings) packet += text + std::string(1, '\0');
  return packet;
}

inline std::string Numbered(int opcode, unsigned number, const std::string& data = "") {
  std::string packet(4, '\0');
  packet[0] = static_cast<char>(opcode >> 8);
  packet[1] = static_cast<char>(opcode);
  packet[2] = static_cast<char>(number >> 8);
  packet[3] = static_cast<char>(number);
  return packet + data;
}

inline int Opcode(const std::string& packet) {
  return packet.size() < 2 ? -1 : (static_cast<unsigned char>(packet[0]) << 8) | static_cast<unsigned char>(packet[1]);
}
inline unsigned Number(const std::string& packet) {
  return packet.size() < 4 ? ~0u : (static_cast<unsigned char>(packet[2]) << 8) | static_cast<unsigned char>(packet[3]);
}

// A raw UDP peer on a chosen loopback address, talking to port 69 first and
// then to whatever port the transfer answers from.
class RawPeer {
 public:
  explicit RawPeer(const char* address = "127.0.0.1") {
    mFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    bind(mFd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    mServer.sin_family = AF_INET;
    mServer.sin_port = htons(69);
    inet_pton(AF_INET, "127.0.0.1", &mServer.sin_addr);
  }
  ~RawPeer() { close(mFd); }
  void Send(const std::string& packet) {
    sendto(mFd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&mServer), sizeof mServer);
  }
  // The next datagram within the wait, or "" ; answers come from the transfer's port.
  std::string Receive(int milliseconds = 3000) {
    pollfd one = {mFd, POLLIN, 0};
    if (poll(&one, 1, milliseconds) <= 0) return "";
    std::vector<char> buffer(70000);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t got = recvfrom(mFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) return "";
    mServer.sin_port = from.sin_port;
    return std::string(buffer.data(), static_cast<size_t>(got));
  }
  void ToListener() { mServer.sin_port = htons(69); }

 private:
  int mFd = -1;
  sockaddr_in mServer{};
};

// True once something listens on UDP port 69 of any address (bounded wait).
inline bool PortBound(bool wanted) {
  for (int tries = 0; tries < 250; ++tries) {
    std::ifstream in("/proc/net/udp");
    std::string line;
    bool bound = false;
    while (std::getline(in, line))
      if (line.find(":0045 ") != std::string::npos && line.find("00000000:0045") != std::string::npos) bound = true;
    if (bound == wanted) return true;
    usleep(20000);
  }
  return false;
}

// The daemon in a child of the test, dying with it.
class InetdChild {
 public:
  explicit InetdChild(std::vector<std::string> args) {
    pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      std::vector<char*> argv;
      args.insert(args.begin(), "vantrel");
      for (std::string& arg : args) argv.push_back(&arg[0]);
      argv.push_back(nullptr);
      inetdmain(static_cast<int>(args.size()), argv.data());
    }
  }
  ~InetdChild() {
    if (mPid > 0 && !mEnded) {
      kill(mPid, SIGTERM);
      Wait(5000);
    }
    PortBound(false);
  }
  pid_t Pid() const { return mPid; }
  // The exit status within the wait; -1 while it runs, -2 after a signal.
  int Wait(int milliseconds) {
    for (int waited = 0; waited <= milliseconds; waited += 20) {
      int status = 0;
      if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mEnded = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      usleep(20000);
    }
    return -1;
  }

 private:
  pid_t mPid = -1;
  bool mEnded = false;
};

}  // namespace tftptest

// The bench's password of the transfer account "aclfile" (bench.conf).
constexpr char kTransferPassword[] = "transfer";

// The TFTP service of the host: the built-in inetd on port 69 of the bench's
// loopback, permissions checked against the device's address.
class TFTPService {
 public:
  TFTPService() {
    gConfig.SetConfigValue("tftpAccess", "restricted");
    mInetd = std::make_unique<tftptest::InetdChild>(std::vector<std::string>{});
  }
  ~TFTPService() {
    mInetd.reset();
    gConfig.SetConfigValue("tftpAccess", "timed");
  }
  bool Running() const { return tftptest::PortBound(true); }
  pid_t Pid() const { return mInetd->Pid(); }
  // No permission and no staged file left.
  bool Idle() const {
    std::string control = mRoot.Control();
    DIR* stage = opendir(TFTPStageDir().c_str());
    int files = 0;
    while (dirent* entry = stage != nullptr ? readdir(stage) : nullptr)
      if (entry->d_name[0] != '.') ++files;
    if (stage != nullptr) closedir(stage);
    return control.find_first_not_of(" \n") == std::string::npos && files == 0;
  }

 private:
  tftptest::TFTPRoot mRoot;
  std::unique_ptr<tftptest::InetdChild> mInetd;
};

#endif
