#ifndef VANTREL_TESTS_SSH_SSHTESTSUPPORT_H
#define VANTREL_TESTS_SSH_SSHTESTSUPPORT_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ssh/buffer.h"
#include "ssh/key.h"
#include "ssh/log.h"
#include "ssh/runexit.h"
#include "tests/base/PollUntil.h"

namespace ssh_test {

inline std::string Hex(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; i++) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

inline std::string Hex(const std::vector<unsigned char>& bytes) { return Hex(bytes.data(), bytes.size()); }

inline std::vector<unsigned char> Bytes(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline std::vector<unsigned char> Text(const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); }

// The fatal text that ends a client run of body, or "" when body finished.
// Like a real run, it logs nothing.
inline std::string FatalOf(const std::function<void()>& body) {
  int level = ssh::log_level();
  ssh::log_init("ssh", ssh::SYSLOG_LEVEL_QUIET);
  ssh::RunOutcome outcome = ssh::RunClient(body);
  ssh::log_init("ssh", level);
  return outcome.finished ? std::string() : outcome.message;
}

// What the code under test writes to descriptor 2 meanwhile.
class StderrCapture {
 public:
  StderrCapture() {
    fflush(stderr);
    mFile = tmpfile();
    mSaved = dup(2);
    dup2(fileno(mFile), 2);
  }
  ~StderrCapture() {
    Restore();
    fclose(mFile);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Text() {
    Restore();
    std::string text;
    rewind(mFile);
    int c;
    while ((c = fgetc(mFile)) != EOF) text += static_cast<char>(c);
    return text;
  }

 private:
  void Restore() {
    if (mSaved < 0) return;
    fflush(stderr);
    dup2(mSaved, 2);
    close(mSaved);
    mSaved = -1;
  }
  FILE* mFile;
  int mSaved;
};

// A buffer that is freed with its holder.
class TestBuffer {
 public:
  TestBuffer() { ssh::buffer_init(&mBuffer); }
  ~TestBuffer() { ssh::buffer_free(&mBuffer); }
  TestBuffer(const TestBuffer&) = delete;
  TestBuffer& operator=(const TestBuffer&) = delete;
  ssh::Buffer* operator->() { return &mBuffer; }
  ssh::Buffer* get() { return &mBuffer; }
  std::string UnreadHex() {
    return Hex(static_cast<unsigned char*>(ssh::buffer_ptr(&mBuffer)), ssh::buffer_len(&mBuffer));
  }

 private:
  ssh::Buffer mBuffer;
};

struct CommandResult {
  int status;
  std::string output;
};

// Runs an argument vector with standard input from input, answering its exit
// status and standard output (standard error is dropped).
inline CommandResult RunCommand(const std::vector<std::string>& args, const std::string& input = "") {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {-1, ""};
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(in[1]);
    close(out[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
  }
  close(in[1]);
  std::string output;
  char chunk[4096];
  ssize_t n;
  while ((n = read(out[0], chunk, sizeof chunk)) > 0) output.append(chunk, n);
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The key's one-line text form, as in a known-hosts or public key file.
inline std::string KeyText(const ssh::KeyRecord* key) {
  FILE* f = tmpfile();
  ssh::key_write(key, f);
  rewind(f);
  std::string text;
  int c;
  while ((c = fgetc(f)) != EOF) text += static_cast<char>(c);
  fclose(f);
  return text;
}

// Two RSA keys made once for a suite: the server's and another.
class TwoKeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sKey = ssh::key_generate(ssh::KEY_RSA, 1024);
    sOther = ssh::key_generate(ssh::KEY_RSA, 1024);
  }
  static void TearDownTestSuite() {
    ssh::key_free(sKey);
    ssh::key_free(sOther);
  }
  inline static ssh::KeyRecord* sKey = nullptr;
  inline static ssh::KeyRecord* sOther = nullptr;
};

// Debian's ssh-agent in the foreground on socket, its output dropped; its
// pid once the socket is there (a loaded machine may take many seconds), or
// -1 when it could not be started or made no socket within 30 s.
inline pid_t LaunchAgent(const std::string& socket) {
  unlink(socket.c_str());
  pid_t agent = fork();
  if (agent == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl("/usr/bin/ssh-agent", "ssh-agent", "-D", "-a", socket.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (agent < 0) return -1;
  if (PollUntil([&socket] { return access(socket.c_str(), F_OK) == 0; }, 30000)) return agent;
  kill(agent, SIGTERM);
  waitpid(agent, nullptr, 0);
  return -1;
}

// Debian's ssh-agent on socket, holding the private key file key; its pid, or -1.
inline pid_t StartAgent(const std::string& socket, const std::string& key) {
  pid_t agent = LaunchAgent(socket);
  if (agent < 0) return -1;
  if (RunCommand({"env", "SSH_AUTH_SOCK=" + socket, "ssh-add", "-q", key}).status != 0) return -1;
  return agent;
}

}  // namespace ssh_test

#endif
