#ifndef VANTREL_TESTS_RECORDS_RECORDSTEST_H
#define VANTREL_TESTS_RECORDS_RECORDSTEST_H

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acl/ACLEntry.h"
#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpClient.h"
#include "base/cpPipeChild.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBSession.h"
#include "db/InitTables.h"
#include "records/AppList.h"
#include "records/ListLog.h"
#include "records/ListRebuild.h"
#include "records/LoginState.h"
#include "records/StatusNotices.h"
#include "records/StatusSource.h"
#include "tests/acl/ACLTestUtil.h"
#include "tests/base/TestBaseDir.h"
#include "tests/db/TestDatabase.h"
#include "tests/base/ResultAssert.h"

// A stand-in status daemon on the real socket: it records every command it
// receives, runs the observer at that moment and answers an empty reply. It
// serves from a thread of its own, or, made with ownThread false, only while
// the test calls ServeFor (as a daemon busy with other work would).
class FakeStatusDaemon {
 public:
  struct Received {
    std::vector<std::string> words;
    std::string observed;
  };

  explicit FakeStatusDaemon(std::function<std::string(const std::vector<std::string>&)> observer = nullptr,
                            bool ownThread = true)
      : mObserver(observer) {
    mPath = StatusSocketPath();
    unlink(mPath.c_str());
    mSocket = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    cpMakeUnixAddress(mPath, address);
    if (bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(mSocket, 8) != 0)
      ADD_FAILURE() << "cannot listen on " << mPath;
    if (ownThread) mThread = std::thread([this] { Serve(); });
  }
  ~FakeStatusDaemon() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
    close(mSocket);
    unlink(mPath.c_str());
  }

  // The reply to every later command whose first word is word.
  void Reply(const std::string& word, const std::vector<std::string>& reply) {
    std::lock_guard<std::mutex> hold(mMutex);
    mReplies[word] = reply;
  }

  std::vector<Received> Commands() {
    std::lock_guard<std::mutex> hold(mMutex);
    return mReceived;
  }
  // The commands received so far, each as its words joined by blanks.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const Received& received : Commands()) {
      std::string line;
      for (const std::string& word : received.words) line += (line.empty() ? "" : " ") + word;
      lines.push_back(line);
    }
    return lines;
  }

  // Answers the connections that arrive within millis.
  void ServeFor(int millis) {
    pollfd ready = {mSocket, POLLIN, 0};
    if (poll(&ready, 1, millis) <= 0) return;
    int peer = accept(mSocket, nullptr, nullptr);
    if (peer >= 0) Answer(peer);
  }

 private:
  void Serve() {
    while (!mStop) ServeFor(50);
  }
  void Answer(int peer) {
    unsigned char word[4];
    cpBuffer body;
    if (cpSocketRead(peer, word, 4, 5) == 0) {
      uint32_t length = (uint32_t{word[0]} << 24) | (uint32_t{word[1]} << 16) | (uint32_t{word[2]} << 8) | word[3];
      if (body.SetSize(length) && cpSocketRead(peer, body.data(), static_cast<int>(length), 5) == 0) Record(body);
    }
    cpStringArray reply;
    for (const std::string& word : ReplyTo(body)) reply.PushCopy(word);
    cpBuffer packed;
    reply.Pack(packed);
    uint32_t length = packed.length();
    unsigned char header[4] = {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                               static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
    (void)!write(peer, header, 4);
    (void)!write(peer, packed.data(), packed.length());
    close(peer);
  }
  std::vector<std::string> ReplyTo(const cpBuffer& body) {
    cpStringArray command;
    if (!command.Unpack(body) || command.size() == 0) return {};
    std::lock_guard<std::mutex> hold(mMutex);
    auto found = mReplies.find(command.Get(0));
    return found != mReplies.end() ? found->second : std::vector<std::string>{};
  }
  void Record(const cpBuffer& body) {
    cpStringArray command;
    if (!command.Unpack(body)) return;
    Received received;
    for (size_t i = 0; i < command.size(); ++i) received.words.push_back(command.Get(i));
    if (mObserver) received.observed = mObserver(received.words);
    std::lock_guard<std::mutex> hold(mMutex);
    mReceived.push_back(received);
  }

  std::function<std::string(const std::vector<std::string>&)> mObserver;
  std::string mPath;
  int mSocket = -1;
  std::atomic<bool> mStop{false};
  std::thread mThread;
  std::mutex mMutex;
  std::vector<Received> mReceived;
  std::map<std::string, std::vector<std::string>> mReplies;
};

// A status source in this process, installed for its lifetime: it records
// every command it is given (its words joined by blanks) and answers the
// reply set for its first word, empty by default. A front end's commands
// come here too. It holds the lists handed to Hold as the daemon's cache
// would, and then fails a load of any other.
class FakeStatusSource : public SocketStatusSource {
 public:
  FakeStatusSource() { SetStatusSource(this); }
  ~FakeStatusSource() override { SetStatusSource(nullptr); }

  void Reply(const std::string& word, const std::vector<std::string>& reply) { mReplies[word] = reply; }
  void Hold(AppList& list) { mLists[static_cast<int>(list.GetID())] = &list; }
  const std::vector<std::string>& Lines() const { return mLines; }

  Result Command(cpStringArray& io) override {
    std::string line;
    for (uint32_t i = 0; i < io.size(); ++i) line += (i == 0 ? "" : " ") + std::string(io.Get(i));
    mLines.push_back(line);
    const auto reply = mReplies.find(io.size() > 0 ? io.Get(0) : "");
    io.clear();
    if (reply != mReplies.end())
      for (const std::string& word : reply->second) io.PushCopy(word);
    return Result::Ok();
  }
  bool HoldsLists() const override { return !mLists.empty(); }
  Result LoadList(int listId, AppList*& list) override {
    if (mLists.empty()) return SocketStatusSource::LoadList(listId, list);
    const auto held = mLists.find(listId);
    list = held != mLists.end() ? held->second : nullptr;
    return list != nullptr ? Result::Ok() : Result::Failed("list " + std::to_string(listId) + " not held");
  }

 private:
  std::vector<std::string> mLines;
  std::map<std::string, std::vector<std::string>> mReplies;
  std::map<int, AppList*> mLists;
};

// Runs the one test of this program that the filter names in a process of
// its own, with the variable set to value there (for settings a process reads
// once); answers whether it ran and passed, its output in output.
inline bool PassesInOwnProcess(const char* program, const char* filter, const char* variable, const char* value,
                               std::string& output) {
  setenv(variable, value, 1);
  PipeChild child;
  child.SetProgram("/proc/self/exe");
  child.PushCopy(program);
  child.PushCopy(std::string("--gtest_filter=") + filter);
  cpBuffer out;
  int result = child.PipeFrom(out);
  unsetenv(variable);
  output.assign(out.c_str(), out.length());
  return result == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos;
}

// A suite database with the system's tables, acting as a fixed login.
class RecordsTest : public TestDatabase {
 protected:
  static void SetUpTestSuite() {
    TestDatabase::SetUpTestSuite();
    TestBaseDir();
    // Approval is read once per process, so a run that needs it on is a
    // process of its own (see RunApprovalChild).
    if (getenv("VANTREL_TEST_REQUIRE_APPROVAL") != nullptr) gConfig.SetConfigValue("RequireACLApproval", "yes");
    if (sError.empty()) {
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      if (!ResetDatabaseTables().IsOk()) sError = "the system's tables could not be made";
      testing::internal::GetCapturedStdout();
      testing::internal::GetCapturedStderr();
    }
  }
  void SetUp() override {
    TestDatabase::SetUp();
    OverrideLogin("tester");
    Listen();
  }
  void TearDown() override {
    mDaemon.reset();
    TestDatabase::TearDown();
  }

  // A fresh daemon that has heard nothing yet.
  FakeStatusDaemon& Listen(std::function<std::string(const std::vector<std::string>&)> observer = nullptr) {
    mDaemon.reset();
    mDaemon = std::make_unique<FakeStatusDaemon>(observer);
    return *mDaemon;
  }
  void StopDaemon() { mDaemon.reset(); }

  static int CountRows(const std::string& table, const std::string& where) {
    return std::stoi(Query("SELECT count(*) FROM " + table + " WHERE " + where));
  }
  // The list's diff form, the text the history works on.
  static std::string DiffForm(AppList& list) {
    cpBuffer text;
    EXPECT_TRUE(list.WriteForDiff(text));
    return std::string(text.c_str(), text.length());
  }
  // The history row ids of the list, oldest first.
  static std::vector<int> LogIds(int listId) {
    cpStringTable rows;
    EXPECT_TRUE(Succeeded(LoadFilteredListLogTable(rows, listId, "", 0, 0, "", true, 0, 0)));
    std::vector<int> ids;
    for (uint32_t row = 0; row < rows.Height(); ++row) ids.push_back(rows.toi(0, row));
    return ids;
  }
  // The list's history holds one row per version in versions (diff forms,
  // oldest first), and the row of each change rebuilds the version before it.
  static void ExpectVersionsRebuild(int listId, const std::vector<std::string>& versions) {
    std::vector<int> logs = LogIds(listId);
    ASSERT_EQ(versions.size(), logs.size());
    for (size_t i = 1; i < logs.size(); ++i) {
      AppList old;
      Result rebuilt = LoadLogACL(old, listId, logs[i]);
      ASSERT_TRUE(rebuilt.IsOk()) << i << ": " << rebuilt.Message();
      EXPECT_EQ(versions[i - 1], DiffForm(old)) << "version " << i - 1;
    }
  }
  // The stored version of the list in its diff form.
  static std::string StoredForm(int listId) {
    AppList stored;
    EXPECT_TRUE(Succeeded(stored.Load(listId)));
    return DiffForm(stored);
  }
  // The files left in the temporary directory.
  static std::vector<std::string> TempFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(TempDir())) names.push_back(entry.path().string());
    return names;
  }

  // A list of the kind with one permit rule per source address.
  std::unique_ptr<FakeStatusDaemon> mDaemon;

  static AppList MakeList(int kind, const char* name, std::initializer_list<const char*> sources) {
    AppList list;
    list.SetListType(kind);
    list.SetComment(name);
    for (const char* source : sources) list.Push(new ACLEntry(Rule(ACLPermit, 6, source, 32, "10.9.9.9", 32, 80, 80)));
    return list;
  }
};

#endif
