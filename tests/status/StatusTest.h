#ifndef VANTREL_TESTS_STATUS_STATUSTEST_H
#define VANTREL_TESTS_STATUS_STATUSTEST_H

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "base/WebUser.h"
#include "base/cpBuffer.h"
#include "base/cpClient.h"
#include "base/cpLog.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "db/DBSession.h"
#include "records/AppList.h"
#include "records/Device.h"
#include "records/Group.h"
#include "records/Interface.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/StatusNotices.h"
#include "status/StatusDaemon.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/base/ResultAssert.h"

inline std::string Joined(const cpNumberArray& ids) {
  std::string text;
  ids.Join(text, ",");
  return text;
}

inline std::string Joined(std::initializer_list<int> ids) {
  std::string text;
  for (int id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

// Lists, devices, interfaces and groups saved through the records, on a
// database emptied before every test.
class StatusDatabase : public RecordsDatabase {
 protected:
  // A new list of the kind with one rule, including the given lists.
  static int SaveList(std::initializer_list<int> includes = {}, int kind = ACLListACL, const char* name = "list") {
    AppList list = MakeList(kind, name, {"10.0.0.1"});
    Include(list, includes);
    EXPECT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
    return list.ID();
  }
  // Appends includes of the given lists to a stored list and saves it.
  static void AddIncludes(int id, std::initializer_list<int> includes) {
    AppList list;
    ASSERT_TRUE(Succeeded(list.LoadNormal(id)));
    Include(list, includes);
    ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  }
  static void Include(AppList& list, std::initializer_list<int> includes) {
    cpNumberArray ids;
    for (int id : includes) ids.Push(id);
    if (!ids.empty()) {
      ASSERT_TRUE(list.IncludeSublists(ids).IsOk());
    }
  }
  static std::string Included(int id) {
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(id)));
    cpNumberArray ids;
    list.GetIncludedSublists(ids);
    return Joined(ids);
  }
  static void SetTime(int id, double time) {
    Query("UPDATE lists SET mMTime=" + std::to_string(time) + " WHERE id=" + std::to_string(id));
  }
  static void MarkDeleted(int id) { Query("UPDATE lists SET deleted=1 WHERE id=" + std::to_string(id)); }
  // The history events of the list, oldest first, each as event:user.
  static std::string History(int id) {
    return Query("SELECT coalesce(string_agg(mEvent || ':' || mUser, ',' ORDER BY id), '') FROM list_log WHERE mList=" +
                 std::to_string(id));
  }

  // Owners; each saves its own list.
  static Device SaveDevice(const char* name) {
    Device device;
    device.SetName(name);
    EXPECT_TRUE(Succeeded(device.Save()));
    return device;
  }
  static Interface SaveInterface(int device, const char* name) {
    Interface iface;
    iface.SetParent(device);
    iface.SetName(name);
    EXPECT_TRUE(Succeeded(iface.Save()));
    return iface;
  }
  // A group with the given members, each a "," joined id text.
  static Group SaveGroup(const char* name, const char* devices = "", const char* interfaces = "",
                         const char* groups = "") {
    Group group;
    group.SetName(name);
    group.SetDevices(devices);
    group.SetInterfaces(interfaces);
    group.SetGroups(groups);
    EXPECT_TRUE(Succeeded(group.Save()));
    return group;
  }
  static void SetMembers(Group& group, const char* devices, const char* interfaces) {
    group.SetDevices(devices);
    group.SetInterfaces(interfaces);
    ASSERT_TRUE(Succeeded(group.Save()));
  }
};

// The notifications (log level 6) raised while it lives.
class NotificationRecorder : public LogOutput {
 public:
  NotificationRecorder() : LogOutput(cpConfig()) { cpLogSetCaptureOutput(this); }
  ~NotificationRecorder() override { cpLogSetCaptureOutput(nullptr); }
  void OutputMsg(int priority, const std::string& message) override {
    if (priority == 6) mLines.push_back(message);
  }
  std::vector<std::string> mLines;
};

// A client of the status socket that writes its frames by hand.
class RawStatusClient {
 public:
  RawStatusClient() {
    mSocket = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    cpMakeUnixAddress(StatusSocketPath(), address);
    if (connect(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(mSocket);
      mSocket = -1;
    }
  }
  ~RawStatusClient() {
    if (mSocket >= 0) close(mSocket);
  }
  bool Connected() const { return mSocket >= 0; }
  int Socket() const { return mSocket; }

  static std::string Word(uint32_t value) {
    unsigned char bytes[4];
    cpBuffer::Write32(bytes, value);
    return std::string(reinterpret_cast<char*>(bytes), 4);
  }
  static std::string Packed(const std::vector<std::string>& words) {
    cpStringArray array;
    for (const std::string& word : words) array.PushCopy(word);
    cpBuffer packed;
    array.Pack(packed);
    return std::string(reinterpret_cast<const char*>(packed.data()), packed.length());
  }
  bool SendRaw(const std::string& bytes) {
    return send(mSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool SendFrame(const std::string& body) { return SendRaw(Word(body.size()) + body); }
  bool SendWords(const std::vector<std::string>& words) { return SendFrame(Packed(words)); }

  // One framed message; false when the daemon closes the connection (or says
  // nothing within the wait).
  bool ReadFrame(std::string& body, int waitMillis = 5000) {
    std::string length;
    if (!ReadExactly(length, 4, waitMillis)) return false;
    return ReadExactly(body, cpBuffer::Read32(length.data()), waitMillis);
  }
  bool ReadWords(std::vector<std::string>& words) {
    std::string body;
    if (!ReadFrame(body)) return false;
    cpStringArray array;
    cpBuffer buffer;
    buffer.assign(body.data(), body.size());
    if (!array.Unpack(buffer)) return false;
    words.clear();
    for (uint32_t i = 0; i < array.size(); ++i) words.push_back(array.Get(i));
    return true;
  }
  // True when the daemon has closed its end.
  bool ClosedByDaemon(int waitMillis = 5000) {
    pollfd ready = {mSocket, POLLIN, 0};
    char byte;
    return poll(&ready, 1, waitMillis) == 1 && recv(mSocket, &byte, 1, 0) == 0;
  }

 private:
  bool ReadExactly(std::string& out, size_t count, int waitMillis) {
    out.clear();
    while (out.size() < count) {
      pollfd ready = {mSocket, POLLIN, 0};
      if (poll(&ready, 1, waitMillis) != 1) return false;
      char chunk[65536];
      ssize_t got = recv(mSocket, chunk, std::min(sizeof chunk, count - out.size()), 0);
      if (got <= 0) return false;
      out.append(chunk, static_cast<size_t>(got));
    }
    return true;
  }

  int mSocket = -1;
};

// One request over a fresh connection: the reply, or {"<closed>"} when the
// daemon closed the connection without one.
inline std::vector<std::string> AskStatus(const std::vector<std::string>& words) {
  RawStatusClient client;
  std::vector<std::string> reply;
  if (!client.SendWords(words) || !client.ReadWords(reply)) return {"<closed>"};
  return reply;
}

// The real daemon in a child process on the test base directory and the
// suite's database; the stand-in daemon of the records tests is stopped first.
class StatusDaemonTest : public StatusDatabase {
 protected:
  void TearDown() override {
    StopStatusDaemon();
    StatusDatabase::TearDown();
  }
  void StartStatusDaemon(StatusDaemonOptions options = {/*switchToWebUser=*/false, /*clock=*/nullptr},
                         void (*inChild)() = nullptr) {
    StopDaemon();
    unlink(StatusSocketPath().c_str());
    mDaemonPid = fork();
    if (mDaemonPid == 0) {
      DatabaseChildFinish();
      if (inChild) inChild();
      _exit(RunStatusDaemon(options));
    }
    // It loads the list dependencies before it listens: seconds on a loaded
    // machine.
    for (int tries = 0; tries < 3000; ++tries) {
      if (RawStatusClient().Connected()) return;
      usleep(10000);
    }
    ADD_FAILURE() << "the status daemon does not listen";
  }
  void StopStatusDaemon() {
    if (mDaemonPid <= 0) return;
    kill(mDaemonPid, SIGTERM);
    waitpid(mDaemonPid, nullptr, 0);
    mDaemonPid = -1;
  }

  pid_t mDaemonPid = -1;
};

#endif
