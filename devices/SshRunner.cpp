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
// missing). Both made here are left to that account. Failed, saying why,
// when the file cannot take new keys.
Result EnsureKnownHostsFile(const std::string& path) {
  std::string folder = path.substr(0, path.rfind('/'));
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT || mkdir(folder.c_str(), 0700) != 0) return Result::Failed(strerror(errno));
    ChangeOwnerToWebUser(folder);
  } else if (!S_ISDIR(info.st_mode)) {
    return Result::Failed(folder + " is not a folder");
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Result::Failed(strerror(errno));
  close(fd);
  ChangeOwnerToWebUser(path);
  return Result::Ok();
}

// A file that cannot take new keys would make ssh accept every key of an
// unknown device on every connection: such devices are refused instead.
std::vector<std::string> HostKeyOptions(const std::string& file, const Result& recordable) {
  return {"-o", recordable.IsOk() ? "StrictHostKeyChecking=accept-new" : "StrictHostKeyChecking=yes", "-o",
          "UserKnownHostsFile=" + file};
}

// The host of an scp operand ([user@]host:path), or "" for a local path.
std::string OperandHost(const std::string& operand) {
  size_t colon = operand.find(':');
  if (colon == std::string::npos || operand.find('/') < colon) return "";
  size_t at = operand.rfind('@', colon);
  return operand.substr(at == std::string::npos ? 0 : at + 1, colon - (at == std::string::npos ? 0 : at + 1));
}

// The failure's text with what ssh does not say in one line: it explains a
// changed key at length without naming the device, and cannot know that
// keys could not be recorded.
std::string ExplainedFailure(std::string text, int status, const std::string& host, const std::string& file,
                             const Result& recordable) {
  if (status == 255 && !host.empty() && text.find("REMOTE HOST IDENTIFICATION HAS CHANGED") != std::string::npos)
    text += "The host key of " + host + " differs from the key recorded in " + file + "; the connection was refused.\n";
  if (!recordable.IsOk())
    text += "Device host keys cannot be recorded in " + file + " (" + recordable.Message() +
            "): a device whose key is not recorded is refused.\n";
  return text;
}

// Runs argv with the host-key options put in after its first options and
// before rest; host names the device in the failure's text.
Result RunWithHostKeys(std::vector<std::string> argv, const std::vector<std::string>& rest, const std::string& host,
                       const char* password, RunCallback callback, void* context, int* status) {
  std::string file = KnownHostsFile();
  Result recordable = EnsureKnownHostsFile(file);
  if (!recordable.IsOk())
    cpLogError("Device host keys cannot be recorded in %s: %s", file.c_str(), recordable.Message().c_str());
  for (const std::string& option : HostKeyOptions(file, recordable)) argv.push_back(option);
  argv.insert(argv.end(), rest.begin(), rest.end());
  int ended = 0;
  Result run = RunProgram(argv, password, callback, context, &ended);
  if (status != nullptr) *status = ended;
  if (run.IsOk()) return run;
  return run.WithMessage(ExplainedFailure(run.Message(), ended, host, file, recordable));
}

}  // namespace

std::string KnownHostsFile() { return BaseDir(nullptr) + "ssh/known_hosts"; }

void SetSshPrograms(const std::string& ssh, const std::string& scp) {
  gSshProgram = ssh;
  gScpProgram = scp;
}

Result runssh2(const char* host, const char* login, const char* password, RunCallback callback, void* context,
               int* status) {
  std::vector<std::string> rest = {"-t", "-t"};
  if (login != nullptr && *login != '\0') rest.insert(rest.end(), {"-l", login});
  // After "--", a host that begins with "-" cannot pass for an option.
  rest.insert(rest.end(), {"--", host});
  return RunWithHostKeys({gSshProgram}, rest, host, password, callback, context, status);
}

Result runscp2(const char* source, const char* target, const char* password, RunCallback callback, void* context,
               int* status) {
  std::string host = OperandHost(source);
  if (host.empty()) host = OperandHost(target);
  return RunWithHostKeys({gScpProgram, "-O"}, {"--", source, target}, host, password, callback, context, status);
}
