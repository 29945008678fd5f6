#include "tests/devices/emu/Emulator.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/devices/emu/BindingRecord.h"
#include "tests/devices/emu/RunningConfig.h"
#include "tests/devices/emu/Transfer.h"

int Emulator::Run() {
  for (const std::string& line : mScenario.Banner()) Write(line + "\r\n");
  while (!mEnded) {
    Write(mScenario.Prompt(mMode));
    std::string line;
    if (ReadLine(line) == Read::kEnd) break;
    Record(line);
    Write(line + "\r\n");
    mLine = line;
    const ScenarioRule* rule = mScenario.Find(mMode, line);
    if (rule != nullptr && !RunActions(*rule)) break;
    RecordBindings();
  }
  mIos.Flush();
  return mStatus;
}

Emulator::Read Emulator::ReadLine(std::string& line) {
  for (;;) {
    // The LF of a CR LF pair may arrive in the next read.
    if (mSkipLineFeed && !mPending.empty()) {
      if (mPending[0] == '\n') mPending.erase(0, 1);
      mSkipLineFeed = false;
    }
    size_t end = mPending.find_first_of("\r\n");
    if (end != std::string::npos) {
      line = mPending.substr(0, end);
      mSkipLineFeed = mPending[end] == '\r';
      mPending.erase(0, end + 1);
      return Read::kLine;
    }
    char buffer[4096];
    ssize_t got = read(mIn, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Read::kEnd;
    mPending.append(buffer, static_cast<size_t>(got));
  }
}

void Emulator::Write(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t put = write(mOut, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) exit(1);
    done += static_cast<size_t>(put);
  }
}

// After every line but a list's entries (which bind nothing), the bindings
// of the running configuration whenever they changed, one state a line in
// the file "bindings" beside the received one: "LINE\tSTATE". A Netscreen
// firewall records its zone pairs' policies instead.
void Emulator::RecordBindings() {
  if (mReceivedFile.empty() || IsListEntry(mLine)) return;
  mIos.Flush();
  std::string state = mNetscreen.Loaded() ? mNetscreen.State() : BindingState("running-config");
  if (state == mBindings) return;
  mBindings = state;
  std::string file = mReceivedFile.substr(0, mReceivedFile.rfind('/') + 1) + "bindings";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string entry = mLine + "\t" + state + "\n";
  (void)!write(fd, entry.data(), entry.size());
  close(fd);
}

void Emulator::Record(const std::string& line) {
  if (mReceivedFile.empty()) return;
  int fd = open(mReceivedFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string entry = line + "\n";
  (void)!write(fd, entry.data(), entry.size());
  close(fd);
}

bool Emulator::RunActions(const ScenarioRule& rule) {
  for (const ScenarioAction& action : rule.actions) {
    const std::vector<std::string>& args = action.args;
    if (action.verb == "say") {
      Write(args[0] + "\r\n");
    } else if (action.verb == "file") {
      std::ifstream in(mScenario.FilePath(args[0]));
      std::string line;
      while (std::getline(in, line)) Write(line + "\r\n");
    } else if (action.verb == "write" || action.verb == "append") {
      std::ofstream out(args[1], action.verb == "write" ? std::ios::trunc : std::ios::app);
      out << std::ifstream(mScenario.FilePath(args[0])).rdbuf();
    } else if (action.verb == "run") {
      Run(args);
    } else if (action.verb == "shell") {
      Shell(args.empty() ? "" : args[0]);
    } else if (action.verb == "running") {
      std::string missing = ApplyToRunningConfig(mLine);
      if (!missing.empty() && !args.empty()) Write(RunningConfigMessage(args[0], missing) + "\r\n");
    } else if (action.verb == "ios" && args[0] == "load") {
      if (!LoadFetched()) return false;
    } else if (action.verb == "netscreen" && args[0] == "exit") {
      if (args.size() < 4 || !mNetscreen.Unsaved(mScenario.FilePath(args[1]))) {
        mEnded = true;
        return false;
      }
      Write(args[2]);
      mMode = args[3];
    } else if (action.verb == "netscreen") {
      for (const std::string& line : mNetscreen.Run(args[0], mLine, mScenario.FilePath(args[1]))) Write(line + "\r\n");
    } else if (action.verb == "junos" || action.verb == "ios") {
      std::vector<std::string> shown = action.verb == "ios" ? mIos.Run(args[0], mLine) : mJunos.Run(args[0], mLine);
      for (const std::string& line : shown) Write(line + "\r\n");
    } else if (action.verb == "mode") {
      mMode = args[0];
    } else if (action.verb == "close") {
      mStatus = args.empty() ? 0 : atoi(args[0].c_str());
      mEnded = true;
      return false;
    } else if (action.verb == "copy") {
      if (!Copy(action)) return false;
    } else if (action.verb == "delete") {
      Delete();
    } else if (!Question(action, action.verb == "ask")) {
      return !mEnded;
    }
  }
  return true;
}

bool Emulator::LoadFetched() {
  const std::string destination = "running-config";
  if (mLine.size() < destination.size() ||
      mLine.compare(mLine.size() - destination.size(), std::string::npos, destination) != 0)
    return true;
  size_t slash = mReceivedFile.rfind('/');
  std::ifstream in((slash == std::string::npos ? "." : mReceivedFile.substr(0, slash)) + "/fetched");
  const std::string copyLine = mLine, copyMode = mMode;
  mMode = "config";
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    mLine = line;
    const ScenarioRule* rule = mScenario.Find(mMode, line);
    if (rule != nullptr && !RunActions(*rule)) return false;
    RecordBindings();
  }
  mIos.Flush();
  mLine = copyLine;
  mMode = copyMode;
  return true;
}

// Runs args[1..] with the file args[0] as input; what it prints goes to the
// session line by line.
void Emulator::Run(const std::vector<std::string>& args) {
  // Close on exec: a program that leaves a process behind (a host's timer)
  // must not keep the pipe, and with it the answer, open.
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) return;
  pid_t child = fork();
  if (child == 0) {
    int input = open(args[0].c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0 || dup2(input, 0) < 0 || dup2(pipes[1], 1) < 0 || dup2(pipes[1], 2) < 0) _exit(127);
    std::vector<char*> argv;
    for (size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipes[1]);
  std::string printed;
  char buffer[4096];
  for (ssize_t got; (got = read(pipes[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    printed.append(buffer, static_cast<size_t>(got));
  }
  close(pipes[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) Write(line + "\r\n");
}

// The line, without the prefix, run by /bin/sh in the login's home with the
// host's programs beside the scenario ("host-bin") first on the path.
void Emulator::Shell(const std::string& prefix) {
  if (mLine.compare(0, prefix.size(), prefix) != 0) return;
  const char* path = getenv("PATH");
  std::string programs = "PATH=" + mScenario.FilePath("host-bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  Run({"/dev/null", "/usr/bin/env", programs, "/bin/sh", "-c", mLine.substr(prefix.size())});
}

// Shows the prompt and reads the answer; false when the answer is not the
// expected one (DENIED shown) or the input ended.
bool Emulator::Question(const ScenarioAction& action, bool echo) {
  std::string answer;
  if (!Answer(action.args[0], echo, answer)) return false;
  if (action.args.size() < 3 || answer == action.args[1]) return true;
  Write(action.args[2] + "\r\n");
  return false;
}

bool Emulator::Answer(const std::string& prompt, bool echo, std::string& answer) {
  Write(prompt);
  if (ReadLine(answer) == Read::kEnd) {
    mEnded = true;
    return false;
  }
  Record(answer);
  Write(echo ? answer + "\r\n" : std::string("\r\n"));
  return true;
}

// The scenario's copy questions, each answer kept for its role; a port
// that is no number ends the copy as the device does.
bool Emulator::AskCopyPrompts(Transfer& transfer) {
  for (const auto& prompt : mScenario.CopyPrompts()) {
    const std::string& role = prompt.first;
    std::string answer;
    if (!Answer(prompt.second, role != "password", answer)) return false;
    if (role == "port" && (answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos)) {
      Write("% Error: Invalid port number " + answer + ".\r\n");
      return false;
    }
    std::string* field = role == "host" ? &transfer.host
                         : role == "file" ? &transfer.file
                         : role == "user" ? &transfer.user
                         : role == "password" ? &transfer.password
                                              : nullptr;
    if (field != nullptr) *field = answer;
  }
  return true;
}

// The line's last word names a file of the device's own file system, which
// lives in the login's home as the copies find it.
void Emulator::Delete() {
  std::string file = mLine.substr(mLine.find_last_of(' ') + 1);
  if (unlink(file.c_str()) != 0) Write("%Error deleting " + file + " (No such file or directory)\r\n");
}

bool Emulator::Copy(const ScenarioAction& action) {
  std::istringstream words(mLine);
  std::string verb, from, to;
  words >> verb >> from;
  // Options such as "/noconfirm" stand before the source.
  while (!from.empty() && from[0] == '/') words >> from;
  words >> to;
  size_t slash = mReceivedFile.rfind('/');
  std::string folder = slash == std::string::npos ? "." : mReceivedFile.substr(0, slash);
  // A file sent to the device's own file system lands in the login's home.
  if (from.compare(0, 6, "flash:") == 0 || from.compare(0, 6, "disk:/") == 0) {
    unlink((folder + "/fetched").c_str());
    std::ifstream in(from);
    if (!in) {
      Write("%Error opening " + from + " (No such file or directory)\r\n");
      return true;
    }
    std::ofstream(folder + "/fetched", std::ios::trunc) << in.rdbuf();
    Write("1024 bytes copied in 0.010 secs\r\n");
    return true;
  }
  Transfer transfer;
  bool fetch = ParseTransferURL(from, transfer);
  if (fetch || ParseTransferURL(to, transfer)) {
    transfer.toDevice = fetch;
    if (transfer.protocol == "scp" && !Answer("Password: ", false, transfer.password)) return false;
  } else if (from == "scp:" || to == "scp:") {
    transfer.protocol = "scp";
    transfer.toDevice = from == "scp:";
    if (!AskCopyPrompts(transfer)) return !mEnded;
  } else {
    Write("%Error parsing copy command\r\n");
    return true;
  }
  std::string upload = action.args.empty() ? "/dev/null" : mScenario.FilePath(action.args[0]);
  std::string message;
  Write(transfer.Run(folder, upload, message) ? "1024 bytes copied in 0.120 secs\r\n" : message + "\r\n");
  return true;
}
