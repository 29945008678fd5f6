#ifndef VANTREL_TESTS_AUTH_AUTHTEST_H
#define VANTREL_TESTS_AUTH_AUTHTEST_H

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

#include "auth/AuthClock.h"
#include "auth/AuthServer.h"
#include "base/AuthSettings.h"
#include "base/cpFile.h"
#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "base/cpBuffer.h"
#include "base/cpClient.h"
#include "base/cpStringArray.h"
#include "tests/base/PollUntil.h"
#include "tests/base/TempDir.h"
#include "tests/records/RecordsTest.h"

// A clock the test moves by hand; installed while the object lives.
class StepClock {
 public:
  explicit StepClock(time_t start = 1700000000) {
    sNow = start;
    SetAuthClock(&Now);
  }
  ~StepClock() { SetAuthClock(nullptr); }
  StepClock(const StepClock&) = delete;
  StepClock& operator=(const StepClock&) = delete;

  void Advance(time_t seconds) { sNow += seconds; }
  time_t Get() const { return sNow; }

 private:
  static time_t Now() { return sNow; }
  static inline time_t sNow = 0;
};

// Every log line of every priority while the object lives.
class LogCapture {
 public:
  LogCapture() : mCapture(1000000, cpLogOptions("level=debug")) {
    mMask = cpSetLogMaskMaster(0xff);
    cpLogSetCaptureOutput(&mCapture);
  }
  ~LogCapture() {
    cpLogSetCaptureOutput(nullptr);
    cpSetLogMaskMaster(mMask);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const {
    std::string text;
    mCapture.GetCaptured(text);
    return text;
  }
  bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
  void Reset() { mCapture.Reset(); }

 private:
  CaptureOutput mCapture;
  int mMask;
};

inline std::string FileText(const std::string& path) {
  std::string text;
  cpReadTextFile(text, path);
  return text;
}

inline mode_t FileMode(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

inline cpStringArray Words(std::initializer_list<const char*> words) {
  cpStringArray array;
  for (const char* word : words) array.PushCopy(word);
  return array;
}

inline std::string Joined(const cpStringArray& array, const char* separator = " ") {
  std::string text;
  array.Join(text, separator);
  return text;
}

// A client of a daemon socket that writes and reads the bytes by hand, so
// tests can send what no well-behaved client would. Every read waits at most
// the given seconds.
class RawSocket {
 public:
  explicit RawSocket(const std::string& path) {
    sockaddr_un address;
    cpMakeUnixAddress(path, address);
    mFd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (mFd >= 0 && connect(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(mFd);
      mFd = -1;
    }
  }
  ~RawSocket() {
    if (mFd >= 0) close(mFd);
  }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool Connected() const { return mFd >= 0; }
  bool Send(const std::string& bytes) {
    return mFd >= 0 && send(mFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // No more bytes from this side: the peer sees the end of the stream.
  void EndWriting() { shutdown(mFd, SHUT_WR); }

  static std::string Word(uint32_t value) {
    unsigned char bytes[4];
    cpBuffer::Write32(bytes, value);
    return std::string(reinterpret_cast<char*>(bytes), 4);
  }
  static std::string Frame(const std::string& body) { return Word(static_cast<uint32_t>(body.size())) + body; }
  static std::string Array(std::initializer_list<const char*> words) { return Array(Words(words)); }
  static std::string Array(const cpStringArray& words) {
    cpBuffer packed;
    words.Pack(packed);
    return Frame(std::string(reinterpret_cast<const char*>(packed.data()), packed.length()));
  }
  // A request as the web requests send it: [login, password] as a password
  // login without a client address, any other array as a session request.
  static std::string CredentialRequest(const cpStringArray& request) {
    if (request.size() != 2) return Word(kAuthCheckCredentials) + Array(request);
    cpStringArray login(request);
    login.PushCopy("");
    return Word(kAuthCheckPassword) + Array(login);
  }

  // Exactly count bytes, or false at the end of the stream or the deadline.
  bool Read(std::string& out, size_t count, int seconds = 5) {
    out.clear();
    while (out.size() < count) {
      pollfd ready = {mFd, POLLIN, 0};
      if (poll(&ready, 1, seconds * 1000) != 1) return false;
      char buffer[4096];
      ssize_t got = recv(mFd, buffer, std::min(sizeof buffer, count - out.size()), 0);
      if (got <= 0) return false;
      out.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  bool ReadWord(uint32_t& value, int seconds = 5) {
    std::string bytes;
    if (!Read(bytes, 4, seconds)) return false;
    value = cpBuffer::Read32(bytes.data());
    return true;
  }
  bool ReadFrame(std::string& body, int seconds = 5) {
    uint32_t length;
    return ReadWord(length, seconds) && Read(body, length, seconds);
  }
  // True when the peer closed the stream without sending anything more.
  bool ClosedByPeer(int seconds = 5) {
    pollfd ready = {mFd, POLLIN, 0};
    char byte;
    return poll(&ready, 1, seconds * 1000) == 1 && recv(mFd, &byte, 1, 0) <= 0;
  }

 private:
  int mFd = -1;
};

// A forked process running body (usually a daemon's serving loop) until the
// object goes or Stop; construction waits up to thirty seconds, a loaded
// machine's start, until something accepts connections on path.
class ServingProcess {
 public:
  ServingProcess(const std::string& path, const std::function<int()>& body) {
    fflush(nullptr);
    mPid = fork();
    if (mPid == 0) _exit(body());
    PollUntil([&path] { return RawSocket(path).Connected(); }, 30000);
  }
  ~ServingProcess() { Stop(); }
  ServingProcess(const ServingProcess&) = delete;
  ServingProcess& operator=(const ServingProcess&) = delete;
  pid_t Pid() const { return mPid; }

  void Stop() {
    if (mPid <= 0) return;
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
  }

 private:
  pid_t mPid = -1;
};

// A suite database with the system's tables; user_auth is emptied before each
// test, which acts as the login "tester".
// Points the authentication settings at a master of the test's own, checking
// Unix passwords from the file "shadow" in temp.
inline void UseUnixMasterIn(const class TempDir& temp) {
  gAuthConfig->SetConfigValue("AuthType", "Unix");
  gAuthConfig->SetConfigValue("AuthSocket", temp.Path("auth.sock"));
  gAuthConfig->SetConfigValue("AuthLock", temp.Path("auth.lock"));
  gAuthConfig->SetConfigValue("UnixPasswordFile", temp.Path("shadow"));
  gAuthConfig->SetConfigValue("UnixAuthEnabled", "true");
}

class AuthDatabase : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    Query("TRUNCATE user_auth");
  }
  // A row written outside the code under test.
  static void InsertRow(const std::string& name, const std::string& hash, const std::string& commands) {
    Query("INSERT INTO user_auth (id, mName, mPassword, mCommands) VALUES (nextval('user_auth_seq'), '" + name +
          "', '" + hash + "', '" + commands + "')");
  }
  static std::string Rows() {
    return Query("SELECT string_agg(mName || '|' || mCommands, ',' ORDER BY id) FROM user_auth");
  }
};

#endif
