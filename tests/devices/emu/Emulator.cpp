#include "tests/devices/emu/Emulator.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

int Emulator::Run() {
  for (const std::string& line : mScenario.Banner()) Write(line + "\r\n");
  while (!mEnded) {
    Write(mScenario.Prompt(mMode));
    std::string line;
    if (ReadLine(line) == Read::kEnd) break;
    Record(line);
    Write(line + "\r\n");
    const ScenarioRule* rule = mScenario.Find(mMode, line);
    if (rule != nullptr && !RunActions(*rule)) break;
  }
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
    } else if (action.verb == "copy" || action.verb == "append") {
      std::ofstream out(args[1], action.verb == "copy" ? std::ios::trunc : std::ios::app);
      out << std::ifstream(mScenario.FilePath(args[0])).rdbuf();
    } else if (action.verb == "run") {
      Run(args);
    } else if (action.verb == "mode") {
      mMode = args[0];
    } else if (action.verb == "close") {
      mStatus = args.empty() ? 0 : atoi(args[0].c_str());
      mEnded = true;
      return false;
    } else if (!Question(action, action.verb == "ask")) {
      return !mEnded;
    }
  }
  return true;
}

// Runs args[1..] with the file args[0] as input; what it prints goes to the
// session line by line.
void Emulator::Run(const std::vector<std::string>& args) {
  int pipes[2];
  if (pipe(pipes) != 0) return;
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

// Shows the prompt and reads the answer; false when the answer is not the
// expected one (DENIED shown) or the input ended.
bool Emulator::Question(const ScenarioAction& action, bool echo) {
  Write(action.args[0]);
  std::string answer;
  if (ReadLine(answer) == Read::kEnd) {
    mEnded = true;
    return false;
  }
  Record(answer);
  Write(echo ? answer + "\r\n" : std::string("\r\n"));
  if (action.args.size() < 3 || answer == action.args[1]) return true;
  Write(action.args[2] + "\r\n");
  return false;
}
