#include "records/ListDiff.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/InstallPaths.h"
#include "base/cpBase64.h"
#include "base/cpBuffer.h"
#include "base/cpFile.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/ListDiffText.h"
#include "records/ListLog.h"
#include "tests/acl/RandomLists.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

namespace {

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A file in the temporary directory last changed ageSeconds ago.
std::string MakeFile(const std::string& name, long ageSeconds) {
  std::string path = TempDir() + name;
  std::ofstream(path) << "list contents";
  struct timeval times[2];
  gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= ageSeconds;
  times[1] = times[0];
  utimes(path.c_str(), times);
  return path;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Names nobody can guess: two files of one process share hardly a character
// after the common prefix, and neither carries the process id.
TEST(DiffTempFileTest, NamesComeFromTheRandomSource) {
  TestBaseDir();
  cpBuffer data;
  data = "x";
  DiffTempFile first;
  DiffTempFile second;
  ASSERT_TRUE(Succeeded(first.Write(data)));
  ASSERT_TRUE(Succeeded(second.Write(data)));
  const std::string a = NameOf(first.Path()).substr(8);
  const std::string b = NameOf(second.Path()).substr(8);
  ASSERT_EQ(0u, NameOf(first.Path()).find("difftemp"));
  ASSERT_GE(a.size(), 16u);
  size_t same = 0;
  for (size_t i = 0; i < 16; ++i) same += a[i] == b[i];
  EXPECT_LT(same, 6u) << a << " " << b;
  EXPECT_EQ(std::string::npos, a.substr(0, 16).find(std::to_string(getpid()))) << a;
  struct stat info;
  ASSERT_EQ(0, stat(first.Path().c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
}

// Files of list comparisons left by a process that died are removed; a file
// another process is still using, and files of others, are left alone.
TEST(DiffTempFileTest, LeftoversOfDeadProcessesAreRemoved) {
  TestBaseDir();
  const struct {
    const char* name;
    long age;
    bool removed;
  } cases[] = {
      {"difftempleftover0001", 2 * 3600, true},
      {"difftempinuse000001", 10, false},
      {"otherfile", 2 * 3600, false},
  };
  for (const auto& c : cases) MakeFile(c.name, c.age);
  EXPECT_EQ(1, RemoveLeftoverDiffFiles(time(nullptr) - 3600));
  for (const auto& c : cases) {
    EXPECT_NE(c.removed, Exists(TempDir() + c.name)) << c.name;
    unlink((TempDir() + c.name).c_str());
  }
}

// The host diff program's answer for two texts, the reference of the
// comparison made in this process.
std::string ProgramAnswer(const std::string& after, const std::string& before) {
  DiffTempFile afterFile;
  DiffTempFile beforeFile;
  cpBuffer answer;
  EXPECT_TRUE(Succeeded(afterFile.Write(cpBuffer(after.data(), static_cast<uint32_t>(after.size())))));
  EXPECT_TRUE(Succeeded(beforeFile.Write(cpBuffer(before.data(), static_cast<uint32_t>(before.size())))));
  EXPECT_TRUE(Succeeded(ProgramDiff(answer, afterFile, beforeFile)));
  return std::string(answer.c_str(), answer.length());
}

// A stream that keeps what it is given and the length it was told first.
class KeptStream : public DataStream {
 public:
  Result Start(uint64_t length) override {
    EXPECT_EQ(0u, starts++) << "the length is given once";
    EXPECT_TRUE(text.empty()) << "the length comes before the bytes";
    told = length;
    return Result::Ok();
  }
  Result Write(const char* bytes, size_t count) override {
    text.append(bytes, count);
    return Result::Ok();
  }
  std::string text;
  unsigned starts = 0;
  uint64_t told = 0;
};

// The in-process answer, into a buffer and on to a stream; quick tells
// whether there was one.
struct QuickAnswer {
  bool quick = false;
  std::string plain;
  std::string streamed;
};

QuickAnswer InProcess(const std::string& after, const std::string& before) {
  QuickAnswer answer;
  for (bool toStream : {false, true}) {
    cpBuffer a(after.data(), static_cast<uint32_t>(after.size()));
    cpBuffer b(before.data(), static_cast<uint32_t>(before.size()));
    cpBuffer out;
    KeptStream stream;
    DiffSink sink = toStream ? DiffSink(stream) : DiffSink(out);
    QuickDiff result = SingleHunkDiff(sink, a, b);
    EXPECT_NE(QuickDiff::kFailed, result);
    answer.quick = result == QuickDiff::kWritten;
    if (toStream && answer.quick) {
      EXPECT_EQ(stream.told, stream.text.size());
    }
    if (toStream)
      answer.streamed = stream.text;
    else
      answer.plain.assign(out.c_str(), out.length());
  }
  return answer;
}

void ExpectProgramsAnswer(const std::string& after, const std::string& before, const std::string& what) {
  QuickAnswer answer = InProcess(after, before);
  if (!answer.quick) return;
  std::string expected = ProgramAnswer(after, before);
  EXPECT_EQ(expected, answer.plain) << what;
  EXPECT_EQ(expected, answer.streamed) << what;
}

// Equal texts, one changed block and whole replacements are answered in the
// process, to the program's bytes; changes the program could place more than
// one way (lines common to both changed parts, or a block that could slide
// along an equal line) are left to it.
TEST(SingleHunkDiffTest, AnswersAsTheProgramOrLeavesItToIt) {
  const struct {
    const char* after;
    const char* before;
    bool quick;
  } cases[] = {
      {"a\nb\nc\n", "a\nb\nc\n", true},
      {"a\nb\nc\n", "a\nx\nc\n", true},
      {"", "a\n", true},
      {"a\n", "", true},
      {"a\nb\n", "a\nb\nc\nd\n", true},
      {"c\nd\na\nb\n", "a\nb\n", true},
      {"x\ny\nz\n", "p\nq\n", true},
      {"a\nb\nc\n\n", "a\nd\ne\nc\n\n", true},
      {"\n\n", "\nX\n\n", true},
      {"h\nr1\nr2\nr3\nt\n\n", "h\ns1\ns2\ns3\nu\n\n", true},
      {"a\na\n", "a\n", false},
      {"x\na\nx\n", "x\nb\n", false},
      {"k\nk\nk\n", "k\n", false},
      {"a\nb\nc\n", "c\nb\na\n", false},
      {"a\nb\n", "a\nb", false},
  };
  for (const auto& c : cases) {
    QuickAnswer answer = InProcess(c.after, c.before);
    EXPECT_EQ(c.quick, answer.quick) << c.after << "|" << c.before;
    ExpectProgramsAnswer(c.after, c.before, std::string(c.after) + "|" + c.before);
  }
}

// Random texts of few distinct lines, where repeated lines make the
// program's choices matter: whatever the process answers is the program's.
TEST(SingleHunkDiffTest, RandomTextsMatchTheProgram) {
  std::mt19937 random(96);
  const char* const kLines[] = {"a\n", "b\n", "c\n", "\n", "dd\n"};
  auto text = [&random, &kLines]() {
    std::string out;
    for (size_t n = random() % 7; n > 0; --n) out += kLines[random() % 5];
    return out;
  };
  int quick = 0;
  for (int i = 0; i < 150; ++i) {
    std::string after = text();
    // Half the pairs are one text changed in one place, as lists mostly change.
    std::string before = after;
    if (i % 2 == 0) {
      before = text();
    } else {
      size_t at = before.empty() ? std::string::npos : before.rfind('\n', random() % before.size());
      before.insert(at == std::string::npos ? 0 : at + 1, text());
    }
    quick += InProcess(after, before).quick;
    ExpectProgramsAnswer(after, before, after + "|" + before);
  }
  EXPECT_GT(quick, 25);
}

// A text whose lines hash by their length alone, so that unequal lines of
// one length share a hash.
class LengthHashedText : public DiffText {
 public:
  explicit LengthHashedText(const std::string& text) : mText(text) {}
  void Restart() override { mAt = 0; }
  std::optional<std::string_view> Next() override {
    if (mAt >= mText.size()) return std::nullopt;
    const size_t feed = mText.find('\n', mAt);
    const size_t end = feed == std::string::npos ? mText.size() : feed + 1;
    const std::string_view key = std::string_view(mText).substr(mAt, end - mAt);
    mAt = end;
    return key;
  }
  uint64_t TextLength(std::string_view key) const override { return key.size(); }
  void Append(DiffSink& sink, std::string_view key) override { sink.Append(key.data(), key.size()); }
  size_t Hash(std::string_view key) const override { return key.size(); }

 private:
  const std::string& mText;
  size_t mAt = 0;
};

// Lines that only share a hash are never taken as equal: the answer is the
// program's or is left to it, whichever lines collide.
// The common end is checked from copies of the last lines when it is short
// and by reading the texts again when it is long, so both lengths are here.
TEST(SingleHunkDiffTest, LinesSharingAHashAreCompared) {
  std::string longEnd;
  for (int i = 10; i < 30; ++i) longEnd += "l" + std::to_string(i) + "\n";
  std::string longEndChanged = longEnd;
  longEndChanged[longEnd.size() - 10] = 'm';
  const struct {
    std::string after;
    std::string before;
    bool quick;
  } cases[] = {
      {"a\nb\n", "a\nc\n", false},                          // equal by their hashes only
      {"h\nb\nt\n", "h\nc\nt\n", false},                    // an unequal middle line
      {"x\nyy\nz\n", "q\nyy\nz\n", false},                  // an unequal first line
      {"a\nl1\nl2\n", "bb\nl1\nm2\n", false},               // an unequal line in a short common end
      {"a\n" + longEnd, "bb\n" + longEndChanged, false},    // and in a long one
      {"a\n" + longEnd, "bb\n" + longEnd, true},            // a long common end
      {"ab\ncd\n", "ab\ncd\n", true},                        // equal
      {"a\nbb\n", "a\nccc\n", true},                         // hashes differ where lines do
  };
  for (const auto& c : cases) {
    const std::string& after = c.after;
    const std::string& before = c.before;
    LengthHashedText afterText(after);
    LengthHashedText beforeText(before);
    cpBuffer out;
    DiffSink sink(out);
    const QuickDiff result = SingleHunkDiff(sink, afterText, beforeText);
    EXPECT_EQ(c.quick ? QuickDiff::kWritten : QuickDiff::kAskProgram, result) << after << "|" << before;
    if (result == QuickDiff::kWritten) {
      EXPECT_EQ(ProgramAnswer(after, before), std::string(out.c_str(), out.length())) << after << "|" << before;
    }
  }
}

// The entries of a list by their places in a table of rules; each rule
// differs from the others in its source.
AppList RulesList(const std::vector<int>& picks, unsigned int port = 80) {
  AppList list;
  list.SetComment("diffed");
  for (int pick : picks) {
    std::string source = "10." + std::to_string(pick / 65536) + "." + std::to_string(pick / 256 % 256) + "." +
                         std::to_string(pick % 256);
    Add(list, Rule(ACLPermit, 6, source.c_str(), 32, "192.0.2.1", 32, port, port));
  }
  return list;
}

AppList RandomList(unsigned int seed) {
  AppList list;
  list.SetComment("random");
  ListGenerator(seed).Fill(list);
  return list;
}

std::vector<int> Count(int n, int from = 0) {
  std::vector<int> picks;
  for (int i = from; i < from + n; ++i) picks.push_back(i);
  return picks;
}

// diff run with its output straight into a file: a pipe read a kilobyte at
// a time would make the large case's reference take a minute.
bool DiffIntoFile(const DiffTempFile& after, const DiffTempFile& before, const std::string& output) {
  pid_t child = fork();
  if (child == 0) {
    int file = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || dup2(file, 1) < 0) _exit(127);
    execlp("diff", "diff", "--", after.Path().c_str(), before.Path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

// What the history stored before: the program's diff of the two diff forms, encoded whole.
std::string ProgramRecord(AppList& list, AppList& previous) {
  cpBuffer after, before, plain, encoded;
  EXPECT_TRUE(list.WriteForDiff(after) && previous.WriteForDiff(before));
  DiffTempFile afterFile, beforeFile, output;
  for (auto [file, text] : {std::pair{&afterFile, &after}, {&beforeFile, &before}, {&output, &plain}})
    EXPECT_TRUE(Succeeded(file->Write(*text)));
  EXPECT_TRUE(DiffIntoFile(afterFile, beforeFile, output.Path()));
  std::string text;
  EXPECT_TRUE(cpReadTextFile(text, output.Path()));
  if (text.empty()) return "";
  plain.assign(text.data(), static_cast<uint32_t>(text.size()));
  EXPECT_TRUE(DBConn::EscapeData(encoded, plain).IsOk());
  return std::string(encoded.c_str(), encoded.length());
}

// Changes of a list whose history record must keep its bytes, whichever way
// it is made: entries changed, added, removed, moved or all replaced,
// sub-lists and objects changed, and a list of 200,000 entries replaced
// whole, as an import over a list of expanded groups does.
struct HistoryPair {
  const char* what;
  std::function<AppList()> list;
  std::function<AppList()> previous;
};

std::vector<HistoryPair> HistoryPairs() {
  std::vector<int> changedOne = Count(10);
  changedOne[4] = 50;
  std::vector<int> moved = Count(10);
  std::swap(moved[2], moved[7]);
  std::vector<int> removed = Count(10);
  removed.erase(removed.begin() + 3);
  return {
      {"unchanged", [] { return RulesList(Count(10)); }, [] { return RulesList(Count(10)); }},
      {"one entry changed", [=] { return RulesList(changedOne); }, [] { return RulesList(Count(10)); }},
      {"one entry removed", [=] { return RulesList(removed); }, [] { return RulesList(Count(10)); }},
      {"entries added first", [] { return RulesList(Count(12)); }, [] { return RulesList(Count(10, 2)); }},
      {"entries moved", [=] { return RulesList(moved); }, [] { return RulesList(Count(10)); }},
      {"emptied", [] { return RulesList({}); }, [] { return RulesList(Count(10)); }},
      {"all replaced", [] { return RulesList(Count(10), 443); }, [] { return RulesList(Count(10)); }},
      {"objects and sub-lists", [] { return RandomList(1); }, [] { return RandomList(2); }},
      {"200,000 entries replaced", [] { return RulesList(Count(200000), 443); },
       [] { return RulesList(Count(200000)); }},
  };
}

TEST(ListDiffTest, HistoryRecordKeepsTheProgramsBytes) {
  TestBaseDir();
  for (const HistoryPair& c : HistoryPairs()) {
    AppList list = c.list();
    AppList previous = c.previous();
    std::string expected = ProgramRecord(list, previous);
    KeptStream streamed;
    ASSERT_TRUE(Succeeded(StreamReverseListDiff(streamed, list, previous))) << c.what;
    EXPECT_EQ(streamed.told, streamed.text.size()) << c.what;
    std::string encoded = streamed.text;
    ASSERT_TRUE(encoded.empty() || cpBase64Encode(encoded)) << c.what;
    EXPECT_TRUE(expected == encoded) << c.what;
    if (list.CountList() > 1000) continue;  // the plain form is made by the same code
    cpBuffer plain;
    ASSERT_TRUE(ReverseListDiff(plain, list, previous).IsOk()) << c.what;
    std::string decoded = expected;
    ASSERT_TRUE(cpBase64Decode(decoded));
    EXPECT_TRUE(decoded == std::string(plain.c_str(), plain.length())) << c.what;
  }
}

// A stream that takes a few bytes and then refuses, as a copy whose
// connection is lost does.
class FailingStream : public DataStream {
 public:
  explicit FailingStream(size_t room) : mRoom(room) {}
  Result Start(uint64_t) override { return Result::Ok(); }
  Result Write(const char*, size_t count) override {
    if (count > mRoom) return Result::Failed("connection lost");
    mRoom -= count;
    return Result::Ok();
  }

 private:
  size_t mRoom;
};

// Whether the difference is made here or by the program, a stream that
// fails on the way fails the record: no part of a diff passes for a whole.
TEST(ListDiffTest, StreamThatFailsFailsTheRecord) {
  TestBaseDir();
  for (const HistoryPair& c : HistoryPairs()) {
    AppList list = c.list();
    AppList previous = c.previous();
    if (list.CountList() > 1000) continue;  // fails as the small ones do
    FailingStream stream(16);
    const Result streamed = StreamReverseListDiff(stream, list, previous);
    if (std::string(c.what) == "unchanged") {
      EXPECT_TRUE(Succeeded(streamed)) << "nothing to write";
      continue;
    }
    EXPECT_EQ(Result::Code::kFailed, streamed.GetCode()) << c.what;
    EXPECT_EQ("The list's changes could not be compared: connection lost", streamed.Message()) << c.what;
  }
}

// The history row of each change holds the record's bytes, though it is
// written into the row as it is made; a change that changes nothing leaves
// no row.
class ListDiffStoreTest : public RecordsTest {};

TEST_F(ListDiffStoreTest, StoredRecordKeepsTheProgramsBytes) {
  const int listId = 9601;
  Query("INSERT INTO lists (id, mName) VALUES (" + std::to_string(listId) + ", 'diffed')");
  const std::string ofList = "mList=" + std::to_string(listId);
  for (const HistoryPair& c : HistoryPairs()) {
    AppList list = c.list();
    AppList previous = c.previous();
    list.SetID(listId);
    const std::string expected = ProgramRecord(list, previous);
    const int rows = CountRows("list_log", ofList);
    std::string notice;
    ASSERT_TRUE(Succeeded(WriteListLog(list, &previous, kEventImport, c.what, true, notice))) << c.what;
    ASSERT_EQ(rows + (expected.empty() ? 0 : 1), CountRows("list_log", ofList)) << c.what;
    if (expected.empty()) continue;
    cpStringTable stored;
    ASSERT_TRUE(DatabaseConnObj()->Select(stored, "list_log", "mLast, mNote", ofList, "id DESC", 1, 0).IsOk());
    EXPECT_STREQ(c.what, stored.Get(1, 0));
    EXPECT_TRUE(expected == stored.Get(0, 0)) << c.what;
  }
}

}  // namespace
