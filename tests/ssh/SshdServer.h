#ifndef VANTREL_TESTS_SSH_SSHDSERVER_H
#define VANTREL_TESTS_SSH_SSHDSERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SshTestSupport.h"
#include "ssh/authfile.h"
#include "ssh/compat.h"
#include "ssh/options.h"
#include "ssh/packet.h"
#include "ssh/runexit.h"
#include "ssh/sshconnect.h"
#include "ssh/xmalloc.h"

namespace ssh_test {

// Debian's sshd on 127.0.0.1 port 2222 (no other suite uses that port),
// with its own host keys and every old algorithm switched back on, and a
// test account with a known password.
class SshdServer {
 public:
  static const int kPort = 2222;
  static constexpr const char* kUser = "vantrelsshtest";
  static constexpr const char* kPassword = "Corr3ct-horse";

  // "" when the server runs, else why it cannot.
  std::string Start() {
    if (geteuid() != 0) return "needs root to run sshd and add its test account";
    if (access("/usr/sbin/sshd", X_OK) != 0) return "openssh-server is not installed";
    if (!LockPort()) return "port 2222 stayed in use by another test process for 10 minutes";
    char dirTemplate[] = "/tmp/vantrel-sshd-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) return "no temporary directory";
    mDir = dirTemplate;
    // sshd reads authorized_keys here as the test account.
    chmod(mDir.c_str(), 0711);
    mkdir("/run/sshd", 0755);
    if (!AddAccount()) return "cannot add the test account";
    for (const char* type : {"rsa", "dsa"}) {
      std::string key = mDir + "/host_" + type;
      if (RunCommand({"ssh-keygen", "-q", "-t", type, "-N", "", "-f", key}).status != 0) return "ssh-keygen failed";
    }
    WriteConfig();
    return Launch("");
  }

  // Runs sshd again with more settings, each given as "Keyword=value" ("" none).
  std::string Launch(const std::string& setting, const std::vector<std::string>& more = {}) {
    Stop();
    // A server left behind by a killed test would answer in place of ours.
    if (PortAnswers()) return "port 2222 is held by another process";
    std::vector<std::string> args = {"/usr/sbin/sshd", "-D", "-f", mDir + "/sshd_config", "-o",
                                      setting.empty() ? "LogLevel=QUIET" : setting};
    for (const std::string& extra : more) args.insert(args.end(), {"-o", extra});
    mPid = fork();
    if (mPid == 0) {
      // The server ends with the test process, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int devnull = open("/dev/null", O_RDWR);
      for (int fd : {0, 1, 2}) dup2(devnull, fd);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(&arg[0]);
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return WaitForPort() ? "" : "sshd did not start listening within 10 seconds";
  }

  void Stop() {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
    // The listening socket goes with the process; wait until the port is free again.
    for (int i = 0; i < 50 && PortAnswers(); i++) usleep(100 * 1000);
    EndAccountSessions();
  }

  ~SshdServer() {
    Stop();
    if (mLock >= 0) close(mLock);
    if (!mDir.empty()) RunCommand({"rm", "-rf", mDir});
  }

  const std::string& Dir() const { return mDir; }
  std::string HostKeyPub(const char* type) const { return mDir + "/host_" + std::string(type) + ".pub"; }

 private:
  // ctest runs each test case as a process of its own, so the cases that
  // start sshd take turns on the port through a lock file.
  bool LockPort() {
    mLock = open("/tmp/vantrel-sshd-2222.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (mLock < 0) return false;
    for (int i = 0; i < 6000; i++) {
      if (flock(mLock, LOCK_EX | LOCK_NB) == 0) return true;
      usleep(100 * 1000);
    }
    return false;
  }

  // Other suites add accounts meanwhile; useradd and chpasswd refuse while
  // they hold the account files' lock, so the set-up is tried again a while.
  bool AddAccount() {
    for (int i = 0; i < 100; i++) {
      if ((getpwnam(kUser) != nullptr ||
           RunCommand({"useradd", "-M", "-d", "/nonexistent", "-s", "/bin/sh", kUser}).status == 0) &&
          RunCommand({"chpasswd"}, std::string(kUser) + ":" + kPassword + "\n").status == 0)
        return true;
      usleep(100 * 1000);
    }
    return false;
  }

  // Sessions outlive their listener (a "sleep 20" a test left running); the
  // next test holding the port starts with an idle account, since usermod
  // refuses to touch an account that still runs processes.
  static void EndAccountSessions() {
    const passwd* account = getpwnam(kUser);
    if (account == nullptr) return;
    for (int round = 0; round < 50; round++) {
      bool found = false;
      DIR* proc = opendir("/proc");
      if (proc == nullptr) return;
      while (dirent* entry = readdir(proc)) {
        char* end;
        long pid = strtol(entry->d_name, &end, 10);
        struct stat info;
        if (*end != '\0' || pid <= 0 || stat((std::string("/proc/") + entry->d_name).c_str(), &info) != 0) continue;
        if (info.st_uid != account->pw_uid) continue;
        kill(static_cast<pid_t>(pid), SIGKILL);
        found = true;
      }
      closedir(proc);
      if (!found) return;
      usleep(100 * 1000);
    }
  }

  void WriteConfig() {
    std::ofstream config(mDir + "/sshd_config");
    config << "Port " << kPort << "\nListenAddress 127.0.0.1\n"
           << "HostKey " << mDir << "/host_rsa\nHostKey " << mDir << "/host_dsa\n"
           << "PidFile " << mDir << "/sshd.pid\n"
           << "UsePAM yes\nPasswordAuthentication yes\nKbdInteractiveAuthentication yes\n"
           << "PubkeyAuthentication yes\nAuthorizedKeysFile " << mDir << "/authorized_keys\n"
           << "StrictModes no\nAllowUsers " << kUser << "\nMaxStartups 50\nMaxAuthTries 10\n"
           << "Ciphers +3des-cbc,aes128-cbc,aes192-cbc,aes256-cbc\n"
           << "MACs +hmac-md5,hmac-md5-96,hmac-sha1,hmac-sha1-96,umac-64@openssh.com\n"
           << "KexAlgorithms +diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,"
              "diffie-hellman-group-exchange-sha1\n"
           << "HostKeyAlgorithms +ssh-rsa,ssh-dss\nPubkeyAcceptedAlgorithms +ssh-rsa,ssh-dss\n"
           << "Subsystem sftp internal-sftp\n";
  }

  static bool PortAnswers() {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(sock);
    return up;
  }

  bool WaitForPort() {
    for (int i = 0; i < 100; i++) {
      if (PortAnswers()) return true;
      int status;
      if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mPid = -1;
        return false;
      }
      usleep(100 * 1000);
    }
    return false;
  }

  std::string mDir;
  pid_t mPid = -1;
  int mLock = -1;
};

// The settings of one login; null lists keep the client's defaults.
struct LoginSettings {
  const char* ciphers = nullptr;
  const char* macs = nullptr;
  const char* hostKeyAlgorithms = nullptr;
  const char* kexAlgorithm = nullptr;  // not an option: checked after the run
  const char* password = SshdServer::kPassword;
  std::string knownHosts;
  int rekeyLimit = 0;
  int keyboardInteractive = 1;
  int hashKnownHosts = 0;
  // Public-key login alone with this identity file; its public key is given
  // beforehand (so it is offered first) when offerPublic is set.
  std::string identityFile;
  bool offerPublic = false;
  // Host-based login alone with these client host keys.
  ssh::Sensitive* hostKeys = nullptr;
};

// A fresh option record and protocol state for one client run.
inline void PrepareRun(const LoginSettings& settings) {
  ssh::packet_close();
  ssh::compat20 = ssh::compat13 = ssh::datafellows = 0;
  ssh::userauth_reset_for_run();
  ssh::initialize_options(&ssh::options);
  ssh::set_fixed_options(&ssh::options, SshdServer::kUser);
  ssh::fill_default_options(&ssh::options);
  ssh::options.cipher_list = settings.ciphers ? ssh::xstrdup(settings.ciphers) : nullptr;
  ssh::options.mac_list = settings.macs ? ssh::xstrdup(settings.macs) : nullptr;
  ssh::options.host_key_algorithm_list = settings.hostKeyAlgorithms ? ssh::xstrdup(settings.hostKeyAlgorithms) : nullptr;
  ssh::options.user_known_hosts = ssh::xstrdup(settings.knownHosts.c_str());
  ssh::options.system_known_hosts = ssh::xstrdup("/nonexistent/ssh_known_hosts");
  ssh::options.user_known_hosts2 = ssh::xstrdup("/nonexistent/known_hosts2");
  ssh::options.system_known_hosts2 = ssh::xstrdup("/nonexistent/ssh_known_hosts2");
  ssh::options.rekey_limit = settings.rekeyLimit;
  ssh::options.kbdint_auth = settings.keyboardInteractive;
  ssh::options.hash_known_hosts = settings.hashKnownHosts;
  if (!settings.identityFile.empty()) {
    ssh::options.pubkey_auth = 1;
    ssh::options.password_auth = ssh::options.kbdint_auth = 0;
    ssh::options.identity_count = 1;
    ssh::options.identity_files[0] = ssh::xstrdup(settings.identityFile.c_str());
    ssh::options.identity_keys[0] =
        settings.offerPublic ? ssh::key_load_public(settings.identityFile.c_str(), nullptr) : nullptr;
  }
  if (settings.hostKeys != nullptr) {
    ssh::options.hostbased_auth = 1;
    ssh::options.password_auth = ssh::options.kbdint_auth = 0;
  }
  ssh::gPassPhrase = ssh::xstrdup(settings.password);
}

// Connects to the test server and logs in; then runs after (if given) on the connection.
inline ssh::RunOutcome LoginRun(const LoginSettings& settings, const std::function<void()>& after = nullptr) {
  PrepareRun(settings);
  ssh::RunOutcome outcome = ssh::RunClient([&] {
    sockaddr_storage address = {};
    if (ssh::ssh_connect("127.0.0.1", &address, SshdServer::kPort, AF_INET, 1, 0, nullptr) != 0)
      ssh::fatal("not connected");
    ssh::ssh_login(settings.hostKeys, "127.0.0.1", reinterpret_cast<sockaddr*>(&address), getpwuid(getuid()));
    if (after) after();
  });
  ssh::packet_close();
  // A refused login leaves its attempt counts behind, and the clients that
  // later tests fork from this process would start with them.
  ssh::userauth_reset_for_run();
  return outcome;
}

}  // namespace ssh_test

#endif
