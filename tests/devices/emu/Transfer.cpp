/*
 * Copies a file between the emulated device and a TFTP or scp server by running curl or scp as a
 * child process. ParseTransferURL fills in the protocol, user, host and file; direction and
 * password are set apart from it, before Run. For scp the password travels in the environment: ssh
 * starts this same program as its askpass helper, and AskPassText then finds the variable. The
 * child's output is discarded, so its exit status alone decides between success and the error
 * message.
 */
#include "tests/devices/emu/Transfer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

const char kAskPassVariable[] = "DEVEMU_ASKPASS_TEXT";

// The address the device was reached on: the third word of SSH_CONNECTION.
std::string DeviceAddress() {
  // SSH_CONNECTION lists client address, client port, server address and server port, so three
  // reads leave the server address in word. An unset variable gives "".
  const char* connection = getenv("SSH_CONNECTION");
  std::istringstream words(connection != nullptr ? connection : "");
  std::string word;
  for (int i = 0; i < 3 && words >> word; ++i) {
  }
  return word;
}

std::string OwnProgram() {
  char path[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

// Runs the program with nothing on its terminal; its exit status.
int RunQuietly(std::vector<std::string> argv, const std::string& password) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setsid();  // no controlling terminal: ssh asks the helper for the password
    setenv(kAskPassVariable, password.c_str(), 1);
    setenv("SSH_ASKPASS", OwnProgram().c_str(), 1);
    setenv("SSH_ASKPASS_REQUIRE", "force", 1);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(&arg[0]);
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached when execv fails; _exit keeps the child from running the parent's exit handlers or
    // flushing its copied buffers.
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

const char* AskPassText() { return getenv(kAskPassVariable); }

bool ParseTransferURL(const std::string& url, Transfer& transfer) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  transfer.protocol = url.substr(0, scheme);
  std::string rest = url.substr(scheme + 3);
  size_t slash = rest.find('/');
  if (slash == std::string::npos || slash + 1 >= rest.size()) return false;
  std::string authority = rest.substr(0, slash);
  transfer.file = rest.substr(slash + 1);
  size_t at = authority.find('@');
  transfer.user = at == std::string::npos ? "" : authority.substr(0, at);
  transfer.host = at == std::string::npos ? authority : authority.substr(at + 1);
  return (transfer.protocol == "tftp" || transfer.protocol == "scp") && !transfer.host.empty();
}

bool Transfer::Run(const std::string& deviceFolder, const std::string& upload, std::string& message) const {
  std::string local = toDevice ? deviceFolder + "/fetched" : upload;
  // Removes an earlier fetch, so a failed copy cannot leave old contents behind under the same
  // name.
  if (toDevice) unlink(local.c_str());
  std::string address = DeviceAddress();
  std::vector<std::string> argv;
  if (protocol == "tftp") {
    std::string url = "tftp://" + host + "/" + file;
    argv = {"/usr/bin/curl", "-sS", "--max-time", "20", "--interface", address};
    if (toDevice) argv.insert(argv.end(), {"-o", local, url});
    else argv.insert(argv.end(), {"-T", local, url});
  } else {
    std::string remote = user + "@" + host + ":" + file;
    argv = {"/usr/bin/scp", "-q", "-o", "BindAddress=" + address, "-o", "StrictHostKeyChecking=no", "-o",
            "UserKnownHostsFile=/dev/null", "-o", "PubkeyAuthentication=no", "-o", "ConnectTimeout=10",
            "-o", "NumberOfPasswordPrompts=1"};
    // scp takes the source first and the target second, so the direction swaps the two.
    argv.push_back(toDevice ? remote : local);
    argv.push_back(toDevice ? local : remote);
  }
  int status = RunQuietly(argv, password);
  if (status == 0) return true;
  message = "%Error copying " + protocol + "://" + host + "/" + file + " (status " + std::to_string(status) + ")";
  return false;
}
