#include "devices/SshRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/InstallPaths.h"
#include "base/WebUser.h"
#include "base/cpLog.h"

namespace {

std::string gSshProgram = "/usr/bin/ssh";
std::string gScpProgram = "/usr/bin/scp";

// The file ssh records first contacts in, in a folder of the web-server
// account's own (the installation makes it; a root process makes it when
// missing). Both made here are left to that account. Why not, or "".
std::string EnsureKnownHostsFile(const std::string& path) {
  std::string folder = path.substr(0, path.rfind('/'));
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT || mkdir(folder.c_str(), 0700) != 0) return strerror(errno);
    ChangeOwnerToWebUser(folder);
  } else if (!S_ISDIR(info.st_mode)) {
    return folder + " is not a folder";
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return strerror(errno);
  close(fd);
  ChangeOwnerToWebUser(path);
  return "";
}

// A file that cannot take new keys would make ssh accept every key of an
// unknown device on every connection: such devices are refused instead.
std::vector<std::string> HostKeyOptions(std::string& problem) {
  std::string file = KnownHostsFile();
  problem = EnsureKnownHostsFile(file);
  if (!problem.empty()) cpLogError("Device host keys cannot be recorded in %s: %s", file.c_str(), problem.c_str());
  return {"-o", problem.empty() ? "StrictHostKeyChecking=accept-new" : "StrictHostKeyChecking=yes", "-o",
          "UserKnownHostsFile=" + file};
}

void NoteUnrecordableHostKeys(int result, const std::string& problem, std::string& errorText) {
  if (result == 0 || problem.empty()) return;
  errorText += "Device host keys cannot be recorded in " + KnownHostsFile() + " (" + problem +
               "): a device whose key is not recorded is refused.\n";
}

// The host of an scp operand ([user@]host:path), or "" for a local path.
std::string OperandHost(const std::string& operand) {
  size_t colon = operand.find(':');
  if (colon == std::string::npos || operand.find('/') < colon) return "";
  size_t at = operand.rfind('@', colon);
  return operand.substr(at == std::string::npos ? 0 : at + 1, colon - (at == std::string::npos ? 0 : at + 1));
}

// ssh explains a changed key at length without naming the device in one
// line; the device's error lines get that line.
void NoteChangedHostKey(int result, const std::string& host, std::string& errorText) {
  if (result != 255 || host.empty() || errorText.find("REMOTE HOST IDENTIFICATION HAS CHANGED") == std::string::npos)
    return;
  errorText += "The host key of " + host + " differs from the key recorded in " + KnownHostsFile() +
               "; the connection was refused.\n";
}

}  // namespace

std::string KnownHostsFile() { return BaseDir(nullptr) + "ssh/known_hosts"; }

void SetSshPrograms(const std::string& ssh, const std::string& scp) {
  gSshProgram = ssh;
  gScpProgram = scp;
}

int runssh2(std::string& errorText, const char* host, const char* login, const char* password,
            RunCallback callback, void* context) {
  std::vector<std::string> argv = {gSshProgram};
  std::string problem;
  for (const std::string& option : HostKeyOptions(problem)) argv.push_back(option);
  argv.insert(argv.end(), {"-t", "-t"});
  if (login != nullptr && *login != '\0') argv.insert(argv.end(), {"-l", login});
  // After "--", a host that begins with "-" cannot pass for an option.
  argv.insert(argv.end(), {"--", host});
  int result = RunProgram(errorText, argv, password, callback, context);
  NoteChangedHostKey(result, host, errorText);
  NoteUnrecordableHostKeys(result, problem, errorText);
  return result;
}

int runscp2(std::string& errorText, const char* source, const char* target, const char* password,
            RunCallback callback, void* context) {
  std::vector<std::string> argv = {gScpProgram, "-O"};
  std::string problem;
  for (const std::string& option : HostKeyOptions(problem)) argv.push_back(option);
  argv.insert(argv.end(), {"--", source, target});
  int result = RunProgram(errorText, argv, password, callback, context);
  std::string host = OperandHost(source);
  NoteChangedHostKey(result, host.empty() ? OperandHost(target) : host, errorText);
  NoteUnrecordableHostKeys(result, problem, errorText);
  return result;
}
